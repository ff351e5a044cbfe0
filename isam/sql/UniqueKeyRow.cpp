// A statement whose WHERE pins one row of a unique index needs no result
// table on disk: at most one row comes.
#include "isam/sql/UniqueKeyRow.h"

#include "isam/base/ExpToken.h"
#include "isam/base/ValueStorage.h"
#include "isam/engine/DataCursor.h"
#include "isam/engine/IndexHeader.h"
#include "isam/sql/SourceTable.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarn {

namespace {

using enum TExpTokenKind;
using enum TExpOperator;

bool IsValue(const TExpToken* node)
{
    return node && node->Kind == xkConstant;
}

// Whole numbers only: text may compare equal under a collation the index
// keeps apart, and floating zeros of either sign are equal yet two keys.
uint16_t TableColumn(const TExpToken* node, const TSourceTable& table)
{
    return node && node->Kind == xkColumn && node->SourceTable == &table && IsWholeNumberType(node->DataType)
               ? node->FieldNo
               : 0;
}

// The fields the AND terms compare equal with a value.
void CollectPinned(const TExpToken* node, const TSourceTable& table, std::vector<uint16_t>& fields)
{
    if (!node || node->Kind != xkBinary)
        return;
    if (node->Operator == xoAnd) {
        CollectPinned(node->Left, table, fields);
        CollectPinned(node->Right, table, fields);
        return;
    }
    if (node->Operator != xoEqual)
        return;
    if (const uint16_t field = TableColumn(node->Left, table); field != 0 && IsValue(node->Right))
        fields.push_back(field);
    else if (const uint16_t mirrored = TableColumn(node->Right, table); mirrored != 0 && IsValue(node->Left))
        fields.push_back(mirrored);
}

} // namespace

bool ConditionPinsUniqueKey(const TExpToken* condition, TSourceTable& table)
{
    TDataCursor* cursor = table.DataCursor.get();
    if (!condition || !cursor || cursor->IsRemote())
        return false;
    std::vector<uint16_t> pinned;
    CollectPinned(condition, table, pinned);
    if (pinned.empty())
        return false;
    for (const uint8_t slot : cursor->Keys.KeyedSlots()) {
        const TIndexDescriptor index = cursor->IndexDescriptor(slot);
        if (index.Unique == 0 || index.IndexFieldCount == 0)
            continue;
        const bool covered = std::all_of(index.KeyFieldNumbers, index.KeyFieldNumbers + index.IndexFieldCount,
                                         [&](int16_t field) {
                                             return field > 0 && std::find(pinned.begin(), pinned.end(),
                                                                           static_cast<uint16_t>(field)) != pinned.end();
                                         });
        if (covered)
            return true;
    }
    return false;
}

} // namespace tarn
