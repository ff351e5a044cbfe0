// The arithmetic and order of the aggregates on stored values: a group's
// running value and a row's value of one result type, both in their stored
// form. SUM, RUNSUM and AVG add here; MIN and MAX compare here; the fold of
// a group and its in-place fast path both call these, so a type's rule
// exists once.
#pragma once

#include "isam/base/ExpDataTypes.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/Rounding.h"
#include "isam/base/ValueStorage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarn {

// sum += value. Whole numbers wrap at their own width (dates and times as
// 32-bit integers), floats and timestamps add as doubles, BCD through the
// currency form with the column's scale; other types are left alone.
inline void AddStoredValue(TEngineDataType type, uint8_t scale, uint8_t* sum, const uint8_t* value)
{
    using enum TEngineDataType;
    switch (type) {
    case edtDate:
    case edtTime:
    case edtInteger:
        WriteStored<int32_t>(sum, static_cast<int32_t>(static_cast<uint32_t>(ReadStored<int32_t>(sum, 4)) +
                                                       static_cast<uint32_t>(ReadStored<int32_t>(value, 4))));
        break;
    case edtWord:
        WriteStored<uint16_t>(sum, static_cast<uint16_t>(ReadStored<uint16_t>(sum, 2) + ReadStored<uint16_t>(value, 2)));
        break;
    case edtSmallInt:
        WriteStored<int16_t>(sum, static_cast<int16_t>(ReadStored<int16_t>(sum, 2) + ReadStored<int16_t>(value, 2)));
        break;
    case edtLargeInt:
        WriteStored<int64_t>(sum, static_cast<int64_t>(static_cast<uint64_t>(ReadStored<int64_t>(sum, 8)) +
                                                       static_cast<uint64_t>(ReadStored<int64_t>(value, 8))));
        break;
    case edtFloat:
    case edtTimeStamp: WriteStored<double>(sum, ReadStored<double>(sum, 8) + ReadStored<double>(value, 8)); break;
    case edtBCD: {
        const Currency total = Currency::FromRaw(BcdToCurrency(ReadStored<TBcd>(sum, sizeof(TBcd))).Raw() +
                                                 BcdToCurrency(ReadStored<TBcd>(value, sizeof(TBcd))).Raw());
        WriteStored<TBcd>(sum, CurrencyToBcd(scale, total));
        break;
    }
    default: break;
    }
}

// The order of a against b (-1, 0, 1) as MIN and MAX keep them: numbers by
// value, Booleans by truth, bytes by their bytes over size, texts (stored
// in size bytes, terminated only when shorter) in the language's collation.
inline int OrderOfStoredValues(TEngineDataType type, size_t size, uint16_t language, uint16_t sort, const uint8_t* a,
                               const uint8_t* b)
{
    using enum TEngineDataType;
    const auto order = [](auto x, auto y) { return (x > y) - (x < y); };
    switch (type) {
    case edtDate:
    case edtTime:
    case edtInteger: return order(ReadStored<int32_t>(a, 4), ReadStored<int32_t>(b, 4));
    case edtSmallInt: return order(ReadStored<int16_t>(a, 2), ReadStored<int16_t>(b, 2));
    case edtWord: return order(ReadStored<uint16_t>(a, 2), ReadStored<uint16_t>(b, 2));
    case edtLargeInt: return order(ReadStored<int64_t>(a, 8), ReadStored<int64_t>(b, 8));
    case edtFloat:
    case edtTimeStamp: return order(ReadStored<double>(a, 8), ReadStored<double>(b, 8));
    case edtBCD:
        return order(BcdToCurrency(ReadStored<TBcd>(a, sizeof(TBcd))).Raw(),
                     BcdToCurrency(ReadStored<TBcd>(b, sizeof(TBcd))).Raw());
    case edtBoolean:
        return order(NormalizeBoolean(ReadStored<int16_t>(a, 2)), NormalizeBoolean(ReadStored<int16_t>(b, 2)));
    case edtString: {
        char first[ValueBufferSize + 1] = {};
        char second[ValueBufferSize + 1] = {};
        std::memcpy(first, a, std::min(size, ValueBufferSize));
        std::memcpy(second, b, std::min(size, ValueBufferSize));
        return static_cast<int>(CompareTextWithLocale(language, sort, first, second, 0, false));
    }
    case edtBytes:
    case edtVarBytes: return std::memcmp(a, b, size);
    default: return 0;
    }
}

} // namespace tarn
