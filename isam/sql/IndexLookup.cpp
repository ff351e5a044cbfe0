#include "isam/sql/IndexLookup.h"

#include "isam/base/FilterPrepare.h"
#include "isam/base/ValueStorage.h"
#include "isam/engine/AutoIncField.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/IndexHeader.h"
#include "isam/engine/Record.h"
#include "isam/sql/DataQuery.h"
#include "isam/sql/JoinBatch.h"
#include "isam/sql/SourceTable.h"

#include <array>
#include <cstring>

namespace tarn {

namespace {

using enum TExpTokenKind;
using enum TExpOperator;

// The unique index whose only key field is the field; none when no such
// index exists.
bool FindUniqueIndex(TDataCursor& cursor, uint16_t fieldNo, uint8_t& found)
{
    for (const uint8_t slot : cursor.Keys.KeyedSlots()) {
        const TIndexDescriptor index = cursor.IndexDescriptor(slot);
        if (index.Unique != 0 && index.IndexFieldCount == 1 && index.KeyFieldNumbers[0] == fieldNo) {
            found = slot;
            return true;
        }
    }
    return false;
}

} // namespace

TIndexLookup::TIndexLookup(TDataCursor& cursor, uint8_t slot, uint16_t fieldNo, TEngineDataType type,
                           size_t recordSize)
    : Cursor(cursor), SavedIndex(cursor.IndexNumber), FieldNo(fieldNo), Type(type), KeyRecord(recordSize, 0)
{
    Cursor.SetIndexNumber(slot);
}

TIndexLookup::~TIndexLookup()
{
    // A destructor raises nothing: a cursor closed already keeps its state.
    try {
        Cursor.SetIndexNumber(SavedIndex);
    } catch (...) {
    }
}

std::unique_ptr<TIndexLookup> TIndexLookup::Build(const TTableJoin& link)
{
    const TSourceTable& inner = *link.Other;
    const TExpToken* condition = link.Condition.get();
    if (!inner.DataCursor || inner.DataCursor->IsRemote() || !condition || condition->Kind != xkBinary ||
        condition->Operator != xoEqual || !condition->Left || !condition->Right)
        return nullptr;
    const TExpToken& column = *condition->Right;
    TDataCursor& cursor = *inner.DataCursor;
    if (column.Kind != xkColumn || column.SourceTable != &inner || column.FieldNo == 0 ||
        column.FieldNo > cursor.TableFields().size() || !IsWholeNumberType(column.DataType))
        return nullptr;
    const TFieldDescriptor& field = cursor.TableFields()[column.FieldNo - 1u];
    if (field.Computed != 0 || field.DataType != column.DataType || field.ValueOffset == RecordIdOffset)
        return nullptr;
    if (cursor.HasComputedFields)
        return nullptr;
    for (const auto& filter : cursor.Filters)
        if (filter->Active)
            return nullptr;
    uint8_t slot = 0;
    if (!FindUniqueIndex(cursor, column.FieldNo, slot))
        return nullptr;
    return std::unique_ptr<TIndexLookup>(
        new TIndexLookup(cursor, slot, column.FieldNo, column.DataType, cursor.RecordBufferSize));
}

bool TIndexLookup::Probe(const TTableJoin& link)
{
    TSourceTable& inner = *link.Other;
    // A driving row taken from a batch in the order of this look-up's index
    // comes with its key built, from a value this look-up takes (a whole
    // number the key's type holds): the row's value is not read again. The
    // position a miss leaves is no one's (the next probe seeks afresh): the
    // cursor keeps none to go back to.
    const TJoinBatch* batch = link.Owner->Batch.get();
    const uint8_t* key = batch ? batch->KeyFor(link, Cursor.IndexNumber) : nullptr;
    std::array<uint8_t, KeyBufferSize + 8> built;
    if (!key) {
        const TExpToken* value = OuterSideValue(link, OuterProgram);
        if (!value)
            return false;
        // A whole number of another width that the key's type holds
        // converts exactly, as the filter converts it; one it does not
        // hold, and any other type, are the filter's to compare by its own
        // rules.
        if (!value->IsNull && value->DataType != Type &&
            !(IsWholeNumberType(value->DataType) && WholeFits(Type, ReadWholeNumber(*value))))
            return false;
        // The engine's = finds NULL keys for a NULL, and a unique index
        // holds one at most: a NULL looks up the key of a NULL, as the
        // filter would find it. An auto-increment column, which holds no
        // NULL, has no such key to build; its look-ups leave a NULL to the
        // filter.
        if (value->IsNull && IsAutoIncField(Cursor.TableFields()[FieldNo - 1u]))
            return false;
        const int64_t number = value->IsNull ? 0 : ReadWholeNumber(*value);
        uint8_t bytes[8] = {};
        switch (Type) {
        case TEngineDataType::edtSmallInt: WriteStored(bytes, static_cast<int16_t>(number)); break;
        case TEngineDataType::edtWord: WriteStored(bytes, static_cast<uint16_t>(number)); break;
        case TEngineDataType::edtInteger: WriteStored(bytes, static_cast<int32_t>(number)); break;
        default: WriteStored(bytes, static_cast<int64_t>(number)); break;
        }
        built.fill(0);
        if (!Cursor.BuildKeyOfValue(Cursor.IndexNumber, FieldNo, value->IsNull ? nullptr : bytes, built.data())) {
            Cursor.SetTableFieldValue(FieldNo, KeyRecord.data(), value->IsNull, value->IsNull ? nullptr : bytes);
            Cursor.BuildKey(KeyRecord.data(), Cursor.IndexNumber, built.data());
        }
        key = built.data();
    }
    inner.AllocRecordBuffer();
    // The whole key of a unique index: equal keys are the one row. It is
    // read where the cursor holds it, valid until the cursor moves, which
    // only the next probe does. The statement's first probe looks at the
    // headers on disk; the later ones are steps of the walk, which look
    // where they read from disk.
    RowFound = Cursor.FindKey(key, !Probed);
    Probed = true;
    if (RowFound) {
        inner.HeldRow = Cursor.CurrentRecord->Data();
        return true;
    }
    // A miss leaves the record a former probe found: the null row of an
    // outer join reads NULL in every column, as after a read past the end.
    inner.HeldRow = nullptr;
    std::memset(inner.RecordBuffer.data(), 0, inner.RecordBuffer.size());
    return true;
}

} // namespace tarn
