/*
 * Turns a filter's expression tree into a flat list of parts, so that simple comparisons of a
 * column with a constant can be decided on a record's stored bytes. The constructor walks the tree
 * once through Add, which checks each node's shape and types and notes offsets, bounds and
 * operator; CompareHolds and TextHolds then use these for each record without checking them again.
 * A node of another shape is kept as a part holding just its node. Parts point into the tree, at
 * nodes and constant texts, so the tree must outlive the condition.
 */
#include "isam/engine/RecordCondition.h"

#include "isam/base/LocaleCompare.h"
#include "isam/base/ValueStorage.h"
#include "isam/engine/Record.h"

#include <algorithm>
#include <cstring>

namespace tarn {

using enum TExpTokenKind;
using enum TExpOperator;
using enum TEngineDataType;

namespace {

bool IsPlainConstant(const TExpToken* node)
{
    return node && node->Kind == xkConstant && !node->Left && !node->Right && node->Arguments.empty();
}

// A constant the comparison reads as a whole number, never NULL.
bool WholeConstant(const TExpToken* node, int64_t& value)
{
    // The class is checked before the value is read, so ReadWholeNumber runs only for constants of
    // a whole type.
    if (!IsPlainConstant(node) || node->IsNull || ValueClassOf(node->DataType, node->SubType) != TValueClass::vcWhole)
        return false;
    value = ReadWholeNumber(*node);
    return true;
}

size_t WholeWidth(TEngineDataType type)
{
    // Width 0 marks a type that is not read as a whole number; ReadColumn refuses such a column.
    switch (type) {
    case edtSmallInt:
    case edtWord: return 2;
    case edtInteger: return 4;
    case edtLargeInt: return 8;
    default: return 0;
    }
}

bool IsOrdering(TExpOperator op)
{
    return op == xoEqual || op == xoNotEqual || op == xoLess || op == xoGreater || op == xoLessOrEqual ||
           op == xoGreaterOrEqual;
}

int64_t ReadWhole(TEngineDataType type, const uint8_t* bytes)
{
    // The default branch reads eight bytes, so only types that WholeWidth accepts may come here.
    // Signedness matters: the bytes FF FF are -1 as edtSmallInt but 65535 as edtWord.
    switch (type) {
    case edtSmallInt: return ReadStored<int16_t>(bytes, 2);
    case edtWord: return ReadStored<uint16_t>(bytes, 2);
    case edtInteger: return ReadStored<int32_t>(bytes, 4);
    default: return ReadStored<int64_t>(bytes, 8);
    }
}

// The stored table field a bound column node reads; nullptr for any other node.
const TFieldDescriptor* StoredField(const std::vector<TFieldDescriptor>& fields, const TExpToken* node)
{
    // FieldNo counts from 1, so 1 reads fields[0], and 0 names no field. A computed field is
    // refused below because the record holds no bytes to read for it.
    if (!node || node->Kind != xkColumn || node->Left || node->Right || !node->Arguments.empty() ||
        node->FieldNo == 0 || node->FieldNo > fields.size())
        return nullptr;
    const TFieldDescriptor& field = fields[node->FieldNo - 1u];
    return field.Computed ? nullptr : &field;
}

bool Ordered(TExpOperator op, int64_t a, int64_t b)
{
    switch (op) {
    case xoEqual: return a == b;
    case xoNotEqual: return a != b;
    case xoLess: return a < b;
    case xoGreater: return a > b;
    case xoLessOrEqual: return a <= b;
    default: return a >= b;
    }
}

} // namespace

TRecordCondition::TRecordCondition(const std::vector<TFieldDescriptor>& fields, const TExpToken* tree,
                                   uint16_t language, uint16_t sort)
    : language_(language), sort_(sort)
{
    // Children are added before their parent, so the root is the last part in the list.
    if (tree)
        root_ = Add(fields, tree);
}

bool TRecordCondition::ReadColumn(const std::vector<TFieldDescriptor>& fields, const TExpToken* node,
                                  TPart& part) const
{
    // The column's value as the filter's value provider hands it over: the
    // field's stored bytes, read in the node's type.
    const TFieldDescriptor* stored = StoredField(fields, node);
    if (!stored)
        return false;
    const TFieldDescriptor& field = *stored;
    const size_t width = WholeWidth(node->DataType);
    // The node and the field must have the same type, since the bytes are compared with no
    // conversion between them. The part is filled only once all checks have passed.
    if (width == 0 || field.DataType != node->DataType ||
        ValueClassOf(node->DataType, node->SubType) != TValueClass::vcWhole)
        return false;
    if (field.ValueOffset == RecordIdOffset) {
        // The record id, four bytes, never null.
        if (width != 4)
            return false;
        part.Nullable = false;
        part.ValueOffset = RecordIdOffset;
    } else {
        if (field.StoredSize != width)
            return false;
        part.Nullable = true;
        // A field starts with its flag byte and the value follows: a field at offset 9 has its
        // flag at 9 and its value at 10. CompareHolds and TextHolds find the flag again at
        // ValueOffset - 1.
        part.ValueOffset = static_cast<uint16_t>(field.ValueOffset + 1);
    }
    part.Type = node->DataType;
    return true;
}

bool TRecordCondition::ReadTextColumn(const std::vector<TFieldDescriptor>& fields, const TExpToken* node,
                                      TPart& part) const
{
    const TFieldDescriptor* stored = StoredField(fields, node);
    if (!stored)
        return false;
    const TFieldDescriptor& field = *stored;
    // The record id has no flag byte in front of it, and TextHolds reads that byte for every part,
    // so a text column at that offset is refused.
    if (field.DataType != edtString || node->DataType != edtString ||
        field.ValueOffset == RecordIdOffset || ValueClassOf(node->DataType, node->SubType) != TValueClass::vcText)
        return false;
    part.Nullable = true;
    part.ValueOffset = static_cast<uint16_t>(field.ValueOffset + 1);
    part.StoredSize = field.StoredSize;
    part.Type = edtString;
    return true;
}

namespace {

// A text constant that is not NULL, its value holding its terminator.
bool TextConstant(const TExpToken* node, const char*& text)
{
    // The terminator is required because the text is later measured with strlen and handed on as a
    // plain C string.
    if (!IsPlainConstant(node) || node->IsNull || ValueClassOf(node->DataType, node->SubType) != TValueClass::vcText ||
        node->Value.empty() || !std::memchr(node->Value.data(), 0, node->Value.size()))
        return false;
    text = reinterpret_cast<const char*>(node->Value.data());
    return true;
}

} // namespace

int32_t TRecordCondition::Add(const std::vector<TFieldDescriptor>& fields, const TExpToken* node)
{
    TPart part;
    part.Node = node;
    if (node->Kind == xkBinary && (node->Operator == xoAnd || node->Operator == xoOr) && node->Left &&
        node->Right) {
        // Children are named by their index, not by address, because parts_ may move as it grows.
        // For a < 5 AND b = 3 the comparisons become parts 0 and 1 and the AND becomes part 2.
        const int32_t left = Add(fields, node->Left);
        const int32_t right = Add(fields, node->Right);
        part.Kind = node->Operator == xoAnd ? TKind::And : TKind::Or;
        part.Left = left;
        part.Right = right;
    } else if (node->Kind == xkBinary && IsOrdering(node->Operator) && ReadColumn(fields, node->Left, part) &&
               WholeConstant(node->Right, part.Low)) {
        part.Kind = TKind::Compare;
        // Only a column on the left matches; 5 < a goes to the last branch, as the operator is not
        // turned round.
        part.Operator = node->Operator;
        usable_ = true;
    } else if (node->Kind == xkPredicate && (node->Operator == xoBetween || node->Operator == xoNotBetween) &&
               node->Arguments.size() == 3 && ReadColumn(fields, node->Arguments[0], part) &&
               WholeConstant(node->Arguments[1], part.Low) && WholeConstant(node->Arguments[2], part.High)) {
        part.Kind = TKind::Between;
        part.Negated = node->Operator == xoNotBetween;
        usable_ = true;
    } else if (node->Kind == xkBinary && IsOrdering(node->Operator) && ReadTextColumn(fields, node->Left, part) &&
               TextConstant(node->Right, part.Text)) {
        part.Kind = TKind::TextCompare;
        part.Operator = node->Operator;
        // Measured once here rather than for each record.
        part.TextLength = std::strlen(part.Text);
        usable_ = true;
    } else if (node->Kind == xkStringCompare && (node->Operator == xoEqual || node->Operator == xoNotEqual) &&
               ReadTextColumn(fields, node->Left, part) && TextConstant(node->Right, part.Text)) {
        part.Kind = TKind::TextMatch;
        part.Operator = node->Operator;
        // Clamped before narrowing to 16 bits, so -1 becomes 0 and 70000 becomes 65535 instead of
        // wrapping to 4464.
        part.CompareLength = static_cast<uint16_t>(std::clamp(node->CompareLength, 0, 65535));
        part.CaseInsensitive = node->CaseInsensitive != 0;
        usable_ = true;
    } else {
        // A branch above may have filled in the column and then failed on the constant, so its
        // leftovers are dropped.
        part = TPart{};
        part.Node = node;
    }
    parts_.push_back(part);
    return static_cast<int32_t>(parts_.size() - 1);
}

bool TRecordCondition::CompareHolds(const TPart& part, const uint8_t* record) const
{
    const bool isNull = part.Nullable && record[part.ValueOffset - 1] == 0;
    if (part.Kind == TKind::Between) {
        // NULL is below no bound: BETWEEN fails, NOT BETWEEN holds.
        const bool holds = !isNull && ReadWhole(part.Type, record + part.ValueOffset) >= part.Low &&
                           ReadWhole(part.Type, record + part.ValueOffset) <= part.High;
        // Both bounds are included: with 3 and 7, a value of 7 passes BETWEEN, while 9 passes only
        // NOT BETWEEN. With the bounds swapped, no value passes BETWEEN.
        return holds != part.Negated;
    }
    // Against a constant that is not NULL: NULL equals nothing, differs from
    // it, and orders with nothing.
    if (isNull)
        return part.Operator == xoNotEqual;
    return Ordered(part.Operator, ReadWhole(part.Type, record + part.ValueOffset), part.Low);
}

bool TRecordCondition::TextHolds(const TPart& part, const uint8_t* record) const
{
    const bool isNull = record[part.ValueOffset - 1] == 0;
    // Equality and matching settle NULL here; the orderings go on with it. So without a language a
    // NULL text is less than 'a', whereas a NULL number in CompareHolds orders with nothing.
    if (isNull && (part.Kind == TKind::TextMatch || part.Operator == xoEqual || part.Operator == xoNotEqual))
        return part.Operator == xoNotEqual;
    // The stored text up to its terminator, or all its bytes; a NULL reads
    // as the empty text, which the orderings compare.
    const char* stored = reinterpret_cast<const char*>(record + part.ValueOffset);
    const size_t length = isNull ? 0 : strnlen(stored, part.StoredSize);
    TCompareResult order = TCompareResult::cmpEqual;
    if (part.Kind == TKind::TextCompare && language_ == 0) {
        // Without a language whole texts order by their unsigned bytes, so
        // the stored bytes are compared where they lie.
        const int bytes = std::memcmp(stored, part.Text, std::min(length, part.TextLength));
        // When the shared bytes are equal the length decides: 'ab' against 'abc' compares two
        // bytes as equal, then 2 < 3 makes it less.
        const size_t other = part.TextLength;
        order = bytes < 0 || (bytes == 0 && length < other)   ? TCompareResult::cmpLess
                : bytes > 0 || (bytes == 0 && length > other) ? TCompareResult::cmpGreater
                                                              : TCompareResult::cmpEqual;
    } else {
        char text[256];
        std::memcpy(text, stored, length);
        text[length] = 0;
        if (part.Kind == TKind::TextMatch) {
            const bool same = CompareTextWithLocale(language_, sort_, text, part.Text, part.CompareLength,
                                                    part.CaseInsensitive) == TCompareResult::cmpEqual;
            // For xoNotEqual the left side is false, so the part holds exactly when the texts
            // differ.
            return (part.Operator == xoEqual) == same;
        }
        order = CompareTextWithLocale(language_, sort_, text, part.Text, 0, false);
    }
    switch (part.Operator) {
    case xoEqual: return order == TCompareResult::cmpEqual;
    case xoNotEqual: return order != TCompareResult::cmpEqual;
    case xoLess: return order == TCompareResult::cmpLess;
    case xoGreater: return order == TCompareResult::cmpGreater;
    case xoLessOrEqual: return order != TCompareResult::cmpGreater;
    // Left for xoGreaterOrEqual, the one operator IsOrdering lets through that has no case above.
    default: return order != TCompareResult::cmpLess;
    }
}

} // namespace tarn
