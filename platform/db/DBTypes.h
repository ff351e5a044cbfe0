// The enumerations and small value types of the dataset framework: states,
// field types and kinds, fetch modes, bookmarks and the option sets. The
// enumerations keep the library's order because tables elsewhere are indexed
// by their ordinals.
#pragma once

#include "platform/sys/Variant.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tavix::db {

using tavix::sys::Variant;
using TVariantArray = std::vector<Variant>;

// A set of enumeration values, bit n standing for ordinal n.
template <class E>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> values)
    {
        for (E value : values)
            bits_ |= Bit(value);
    }
    constexpr bool Contains(E value) const { return (bits_ & Bit(value)) != 0; }
    constexpr TSet& Include(E value)
    {
        bits_ |= Bit(value);
        return *this;
    }
    constexpr TSet& Exclude(E value)
    {
        bits_ &= ~Bit(value);
        return *this;
    }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr uint64_t Bits() const { return bits_; }
    friend constexpr bool operator==(TSet a, TSet b) { return a.bits_ == b.bits_; }

private:
    static constexpr uint64_t Bit(E value) { return uint64_t(1) << static_cast<unsigned>(value); }
    uint64_t bits_ = 0;
};

enum class TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening,
};

enum class TFieldType {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
};
constexpr int FieldTypeCount = 36;

// The enumeration's own name ("ftString"), for messages and tests.
const char* FieldTypeEnumName(TFieldType type);

enum class TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

enum class TGetMode { gmCurrent, gmNext, gmPrior };
enum class TGetResult { grOK, grBOF, grEOF, grError };

// Where a record buffer stands: on a record, before the first, after the
// last, or a new record not yet posted.
enum class TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };

enum class TDataEvent {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    dePropertyChange,
    deFieldListChange,
    deFocusControl,
    deParentScroll,
};

enum class TResyncModeFlag { rmExact, rmCenter };
using TResyncMode = TSet<TResyncModeFlag>;

enum class TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSet<TLocateOption>;

enum class TFilterOption { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TSet<TFilterOption>;

// The answer of OnPostError, OnEditError and OnDeleteError.
enum class TDataAction { daFail, daAbort, daRetry };

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

enum class TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

// Opaque bytes that find a record again; empty stands for no bookmark.
using TBookmark = std::vector<uint8_t>;

// A record buffer is raw memory whose layout belongs to the concrete dataset.
using TRecordBuffer = uint8_t*;

} // namespace tavix::db
