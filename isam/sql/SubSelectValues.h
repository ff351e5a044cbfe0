// The values of a sub-select's one column, read once from its finished
// result and kept sorted, so that IN and NOT IN decide each outer row by a
// binary search instead of filtering and counting the sub-select's result
// again. A sub-select binds to its own tables only and never to the outer
// row, so one reading serves every row of a statement's run.
#pragma once

#include "isam/base/ExpToken.h"
#include "isam/base/InValues.h"
#include "isam/base/WholeNumberSet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarn {

class TDataCursor;
class TDataQuery;

class TSubSelectValues final : public TInValues {
public:
    // Reads `column` (the bound sub-select node: its field number and type)
    // from every record the query's finished result shows; texts compare in
    // the given language and sort order, as that cursor's filters compare.
    TSubSelectValues(TDataQuery& query, const TExpToken& column, uint16_t language, uint16_t sort);
    ~TSubSelectValues() override;
    TSubSelectValues(const TSubSelectValues&) = delete;
    TSubSelectValues& operator=(const TSubSelectValues&) = delete;

    // Whether some value equals `probe` by the evaluator's "=", NULL rules
    // included (NULL equals NULL and nothing else). `probe` is the outer
    // value converted to the column's type as a filter constant is.
    bool Contains(const TExpToken& probe) const;

    // The values, each once and in their order, a NULL last, for the
    // outer column's index to look up.
    bool ConvertibleTo(const TExpToken& column, uint16_t storedSize) const override;
    size_t Count() const override { return numbers_.size() + values_.size() + (hasNull_ ? 1 : 0); }
    bool ConstantFor(size_t i, const TExpToken& column, TExpToken& into) const override;
    bool HoldsNumber(TEngineDataType outer, bool isNull, int64_t value, bool& found) const override;

private:
    // Records handed over per read section of the scan.
    static constexpr int32_t ScanBlock = 256;
    // Reads a whole-number column straight from the result's stored
    // records; false (nothing read) where the result cannot be read so.
    bool ScanWholeNumbers(TDataCursor& result, const TExpToken& column);
    void Load(TExpToken& into, const std::string& bytes) const;
    bool Less(const std::string& a, const std::string& b) const;
    bool Equal(const TExpToken& value, const TExpToken& probe) const;

    uint16_t language_;
    uint16_t sort_;
    TEngineDataType dataType_;
    TEngineSubType subType_;
    uint8_t scale_;
    bool hasNull_ = false;
    // Whole-number columns keep their numbers; every other type its stored
    // bytes, ordered and matched by the evaluator's comparison.
    bool wholeNumbers_ = false;
    std::vector<int64_t> numbers_;
    TWholeNumberSet hashed_; // numbers_, probed by every row
    // Dates or times: their stored numbers (days, milliseconds), which
    // equal exactly where the values do, hashed for a column of the type.
    bool dayNumbers_ = false;
    TWholeNumberSet days_;
    std::vector<std::string> values_;
    // The column's type with a value slot each, for the comparisons.
    std::unique_ptr<TExpToken> left_;
    std::unique_ptr<TExpToken> right_;
};

} // namespace tarn
