// The values an IN (SELECT ...) compares its operand with, offered to a
// cursor's filter so that an index can look them up (a semi-join) instead of
// every record being read and probed: each value once, as a constant of the
// outer column's type. The SQL layer implements it over a sub-select's
// result; the filter asks for it only through the sub-select's query.
#pragma once

#include "isam/base/ExpToken.h"

#include <cstddef>
#include <cstdint>

namespace tarn {

class TInValues {
public:
    virtual ~TInValues() = default;
    // Whether every value has a constant of the column's type (the bound
    // column node, stored in storedSize bytes) that equals by "=" exactly
    // the stored values the value itself equals.
    virtual bool ConvertibleTo(const TExpToken& column, uint16_t storedSize) const = 0;
    // The values, a NULL among them counted once.
    virtual size_t Count() const = 0;
    // Value i as that constant in `into` (a NULL as a NULL constant); false
    // for a value that equals no value of the type (a whole number beyond
    // its range).
    virtual bool ConstantFor(size_t i, const TExpToken& column, TExpToken& into) const = 0;
    // Whether a stored number of the outer column's type (a whole number,
    // a date's day or a time's milliseconds) equals some value, decided
    // without a converted probe; false where the values are not of a kind
    // that compares so, and the caller probes as the walker does.
    virtual bool HoldsNumber(TEngineDataType /*outer*/, bool /*isNull*/, int64_t /*value*/, bool& /*found*/) const
    {
        return false;
    }
};

} // namespace tarn
