// Keeps a cursor's current index over a piece of work that selects others:
// the optimiser's ratings and scans look at the index of each column and
// leave the cursor on the index it had.
#pragma once

#include "isam/engine/DataCursor.h"

#include <string>

namespace tarn {

class TIndexKeeper {
public:
    explicit TIndexKeeper(TDataCursor& cursor) : cursor_(cursor), number_(cursor.IndexNumber), name_(cursor.IndexName)
    {
    }
    ~TIndexKeeper()
    {
        cursor_.IndexNumber = number_;
        cursor_.IndexName = name_;
    }
    TIndexKeeper(const TIndexKeeper&) = delete;
    TIndexKeeper& operator=(const TIndexKeeper&) = delete;

private:
    TDataCursor& cursor_;
    uint8_t number_;
    std::string name_;
};

} // namespace tarn
