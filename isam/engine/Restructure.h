// What a table restructure tells its caller: the data-lost handler that may
// stop it, the way it chose, and the losses it counted by kind and text, so
// that a caller without a handler still learns what the new definition cost.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

// Kinds of lost data, as offered to the data-lost handler.
enum class TDataLossKind : int32_t {
    dlkEngineError = 0,  // a record was refused for another engine error
    dlkKeyViolation = 1, // a record repeated a key of a unique index
    dlkConstraint = 2,   // a record broke a minimum, maximum or required value
    dlkDroppedField = 3, // a field's value has no field in the new table
    dlkConversion = 4,   // a value could not be carried into its new type or size
};

// Offered a loss: continueRun false stops the restructure (the table stays
// as it was); stopAsking true accepts this and every further loss unseen.
struct TDataLostHandler {
    void* Owner = nullptr;
    void (*Code)(void* owner, TDataLossKind kind, const std::string& text, bool& continueRun,
                 bool& stopAsking) = nullptr;
};

enum class TRestructureWay { rwDescriptors, rwIndexes, rwFullRebuild };

// Losses of one kind and text, with how often they occurred.
struct TDataLoss {
    TDataLossKind Kind = TDataLossKind::dlkEngineError;
    std::string Text;
    int32_t Count = 0;
};

struct TRestructureReport {
    TRestructureWay Way = TRestructureWay::rwDescriptors;
    // The data-lost handler stopped the run: nothing was changed.
    bool Stopped = false;
    std::vector<TDataLoss> Losses;

    int32_t CountOf(TDataLossKind kind) const
    {
        int32_t count = 0;
        for (const TDataLoss& loss : Losses)
            if (loss.Kind == kind)
                count += loss.Count;
        return count;
    }
};

} // namespace tarn
