#include "isam/base/CompiledExpression.h"

#include "isam/base/Arithmetic.h"
#include "isam/base/Comparisons.h"
#include "isam/base/EngineErrors.h"
#include "isam/base/EvalSupport.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/OperatorTypes.h"
#include "isam/base/Operators.h"
#include "isam/base/SubSelectProbe.h"
#include "isam/base/TextFunctions.h"
#include "isam/base/TextResultLimit.h"
#include "isam/base/ValueConversion.h"
#include "isam/base/ValueStorage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace tarn {

using enum TExpTokenKind;
using enum TExpOperator;
using enum TEngineDataType;

namespace {

bool IsNullConstant(const TExpToken* node) { return IsPlainConstant(node) && node->IsNull; }

bool IsColumn(const TExpToken* node)
{
    return node && node->Kind == xkColumn && !node->Left && !node->Right && node->Arguments.empty();
}

size_t WholeWidth(TEngineDataType type)
{
    switch (type) {
    case edtSmallInt:
    case edtWord: return 2;
    case edtInteger: return 4;
    case edtLargeInt: return 8;
    default: return 0;
    }
}

// A constant the comparison reads as a whole number, never NULL.
bool WholeConstant(const TExpToken* node, int64_t& value)
{
    if (!IsPlainConstant(node) || node->IsNull || ValueClassOf(node->DataType, node->SubType) != TValueClass::vcWhole)
        return false;
    value = ReadWholeNumber(*node);
    return true;
}

// A text constant that is not NULL, its value holding its terminator.
bool TextConstant(const TExpToken* node, const char*& text, size_t& length)
{
    if (!IsPlainConstant(node) || node->IsNull || ValueClassOf(node->DataType, node->SubType) != TValueClass::vcText ||
        node->Value.empty() || !std::memchr(node->Value.data(), 0, node->Value.size()))
        return false;
    text = reinterpret_cast<const char*>(node->Value.data());
    length = std::strlen(text);
    return true;
}

// A column of the record whose stored bytes are its value in the node's
// whole-number type.
bool WholeColumn(const TExpToken* node, const TColumnLocator& locate, TStoredColumn& place)
{
    if (!locate || !IsColumn(node) || !locate(*node, place))
        return false;
    const size_t width = WholeWidth(node->DataType);
    return width != 0 && place.Type == node->DataType && place.StoredSize == width &&
           ValueClassOf(node->DataType, node->SubType) == TValueClass::vcWhole;
}

// A date or time column stored as its 32-bit count of days or
// milliseconds: the walker orders two of a class by that count.
bool DayOrTimeColumn(const TExpToken* node, const TColumnLocator& locate, TStoredColumn& place)
{
    if (!locate || !IsColumn(node) || (node->DataType != edtDate && node->DataType != edtTime) || !locate(*node, place))
        return false;
    return place.Type == node->DataType && place.StoredSize == 4;
}

// A column whose comparisons with a constant are decided as numbers on its
// stored bytes.
bool NumberColumn(const TExpToken* node, const TColumnLocator& locate, TStoredColumn& place)
{
    return WholeColumn(node, locate, place) || DayOrTimeColumn(node, locate, place);
}

// A constant the column compares with as a number: a whole number with a
// whole-number column; a date with a date, a time with a time (a text
// constant compared with either has become one when it was checked).
bool ConstantFor(const TStoredColumn& column, const TExpToken* node, int64_t& value)
{
    if (column.Type != edtDate && column.Type != edtTime)
        return WholeConstant(node, value);
    if (!IsPlainConstant(node) || node->IsNull || node->DataType != column.Type || node->Size != 4)
        return false;
    value = ReadNodeValue<int32_t>(*node);
    return true;
}

// A constant text pattern, not NULL.
bool PatternConstant(const TExpToken* node, std::string& pattern)
{
    const char* text = nullptr;
    size_t length = 0;
    if (!TextConstant(node, text, length))
        return false;
    pattern.assign(text, length);
    return true;
}

bool IsWholeArithmetic(const TExpToken& node)
{
    const TExpOperator op = BaseOperator(node.Operator);
    return node.Kind == xkBinary && node.Left && node.Right && (op == xoAdd || op == xoSubtract || op == xoMultiply);
}

// + - * whose operands are whole-number columns of the record, constants or
// such arithmetic in turn: the walker takes the whole-number rule for every
// such pair, so one step does its work without a node between.
bool FusesWhole(const TExpToken& node, const TColumnLocator& locate)
{
    if (!IsWholeArithmetic(node))
        return false;
    const auto operand = [&](const TExpToken* side) {
        int64_t constant = 0;
        TStoredColumn place;
        return WholeConstant(side, constant) || WholeColumn(side, locate, place) || FusesWhole(*side, locate);
    };
    return operand(node.Left) && operand(node.Right);
}

bool TextColumn(const TExpToken* node, const TColumnLocator& locate, TStoredColumn& place)
{
    return locate && IsColumn(node) && locate(*node, place) && place.Type == edtString && place.Nullable &&
           node->DataType == edtString && ValueClassOf(node->DataType, node->SubType) == TValueClass::vcText;
}

// A Boolean into a slot whose buffer holds it: the bytes WriteBooleanValue
// writes, without asking the buffer's size for every record.
void PutBoolean(TExpToken& out, bool value)
{
    if (out.Value.size() < sizeof(int16_t)) {
        WriteBooleanValue(out, value);
        return;
    }
    WriteStored(out.Value.data(), static_cast<int16_t>(value ? 1 : 0));
}

bool IsNullAt(const TStoredColumn& column, const uint8_t* record)
{
    return column.Nullable && record[column.ValueOffset - 1] == 0;
}


// A join of two texts by +.
bool IsTextJoin(const TExpToken& node)
{
    return node.Kind == xkBinary && node.Left && node.Right && BaseOperator(node.Operator) == xoAdd;
}

// The type a value slot's node carries when written: a join's as the walker
// types it from its operands, any other node's its own.
TEngineDataType SlotDataType(const TExpToken& node)
{
    return IsTextJoin(node) ? BinaryResultType(node.Operator, SlotDataType(*node.Left), SlotDataType(*node.Right))
                            : node.DataType;
}

TEngineSubType SlotSubType(const TExpToken& node)
{
    return IsTextJoin(node) ? BinaryResultSubType(node.Operator, SlotDataType(*node.Left), SlotSubType(*node.Left),
                                                  SlotDataType(*node.Right), SlotSubType(*node.Right))
                            : node.SubType;
}

// A value + joins as texts: both a string or memo holding text.
bool JoinsAsText(const TExpToken& node)
{
    const TEngineDataType type = SlotDataType(node);
    return (type == edtString || type == edtBlob) && ValueClassOf(type, SlotSubType(node)) == TValueClass::vcText;
}

TEvalSlot::TKind SlotKindOf(const TExpToken& node)
{
    // An IF takes a slot only with whole branches of its own type; ABS and
    // EXTRACT only of whole numbers, dates and times.
    const TExpOperator op = node.Operator;
    const bool whole = node.Kind == xkFunction && (op == xoPos || op == xoOccurs || op == xoLength || op == xoIf ||
                                                   op == xoAbs || IsExtractOperator(op));
    return whole ? TEvalSlot::TKind::Whole : TEvalSlot::TKind::Text;
}

// A whole number written by a Whole step (four bytes, eight when wide) as
// its node of the type reads it back.
int64_t ReadBackWhole(TEngineDataType type, int64_t value)
{
    switch (type) {
    case edtSmallInt: return static_cast<int16_t>(value);
    case edtWord: return static_cast<uint16_t>(value);
    case edtInteger: return static_cast<int32_t>(value);
    default: return value;
    }
}

// A type a whole slot holds: a whole number, or a date's or time's 32-bit
// stored number.
bool HeldWhole(TEngineDataType type)
{
    return WholeWidth(type) != 0 || type == edtDate || type == edtTime;
}

// A number, date or time's stored bytes (zeros when null) and its null
// flag, into a slot that already has the stored size.
void PutStoredBytes(TExpToken& out, const TStoredColumn& column, const uint8_t* value, bool isNull)
{
    if (isNull)
        std::memset(out.Value.data(), 0, column.StoredSize);
    else
        std::memcpy(out.Value.data(), value, column.StoredSize);
    out.IsNull = isNull ? 1 : 0;
}

// The items of an IN list when each is a constant the column compares
// with as a number, or NULL: the numbers, and whether a NULL is among them.
bool NumberListItems(const TExpToken& node, const TStoredColumn& column, std::vector<int64_t>& numbers,
                     bool& hasNull)
{
    hasNull = false;
    for (size_t i = 1; i < node.Arguments.size(); ++i) {
        const TExpToken* item = node.Arguments[i];
        int64_t number = 0;
        if (IsPlainConstant(item) && item->IsNull)
            hasNull = true;
        else if (ConstantFor(column, item, number))
            numbers.push_back(number);
        else
            return false;
    }
    return true;
}

// A text column's load into a slot that, as only this step writes it, is
// the node's copy but for the previous record's text: the text is written
// and the node's bytes put back where that text reached beyond it, which
// leaves the bytes, size and flag that copying the node first would, without
// copying its buffer for every record. False when the slot is not in that
// state (the first record, or a text that outgrew the node's buffer).
bool LoadTextInPlace(TExpToken& out, const TExpToken& node, const TStoredColumn& column, const uint8_t* value,
                     bool isNull)
{
    const size_t buffer = node.Value.size();
    if (out.Value.size() != buffer || out.DataType != node.DataType || out.SubType != node.SubType ||
        out.Size < 1 || static_cast<size_t>(out.Size) > buffer)
        return false;
    // A null text reads as the empty text, as the comparisons expect.
    const size_t length = isNull ? 0 : strnlen(reinterpret_cast<const char*>(value), column.StoredSize);
    if (length + 1 > buffer)
        return false;
    const size_t reached = static_cast<size_t>(out.Size);
    std::memcpy(out.Value.data(), value, length);
    out.Value[length] = 0;
    if (reached > length + 1)
        std::memcpy(out.Value.data() + length + 1, node.Value.data() + length + 1, reached - length - 1);
    out.Size = static_cast<int32_t>(length + 1);
    out.IsNull = isNull ? 1 : 0;
    return true;
}

// Whether a range step holds for the record's column of stored type T.
template <typename T, typename TStep>
bool InRange(const TStep& step, const uint8_t* record)
{
    if (IsNullAt(step.Column, record))
        return step.NullHolds;
    const int64_t value = ReadStored<T>(record + step.Column.ValueOffset, sizeof(T));
    return (value >= step.Low && value <= step.High) != step.Negated;
}

// Whether a LIKE step holds for the record's text column: its stored
// text up to its terminator.
template <typename TStep> bool LikeHolds(const TStep& step, const uint8_t* record)
{
    if (IsNullAt(step.Column, record))
        return step.NullHolds;
    const char* stored = reinterpret_cast<const char*>(record + step.Column.ValueOffset);
    return step.Pattern->Matches(stored, strnlen(stored, step.Column.StoredSize)) != step.Negated;
}

// Whether an IN-set step holds for the record's whole-number, date or time column.
template <typename TStep> bool InSetHolds(const TStep& step, const uint8_t* record)
{
    int64_t value = 0;
    if (!ReadStoredNumber(step.Column, record, value))
        return step.NullHolds;
    return step.Set->Contains(value) != step.Negated;
}

} // namespace

TCompiledExpression::TCompiledExpression(const TExpToken* tree, const TColumnLocator& locate, uint16_t language,
                                         uint16_t sort, TCompiledUse use)
    : condition_(use == TCompiledUse::Condition), tree_(tree), language_(language), sort_(sort)
{
    if (!tree)
        return;
    if (condition_)
        AddTest(*tree, locate);
    else
        result_ = Add(*tree, locate);
    // A condition that is one comparison, range, list or pattern decided
    // on the bytes is that step's answer: no walk of the steps.
    if (condition_ && tests_.size() == 1 && DecidedOnBytes(tests_.front().Kind))
        decidedTest_ = &tests_.front();
    const auto reachesOut = [](const TStep& step) {
        return step.Kind == TStepKind::Walk || step.Kind == TStepKind::Provide ||
               step.Kind == TStepKind::ProbeSubSelect;
    };
    readsRecordOnly_ = std::none_of(steps_.begin(), steps_.end(), reachesOut) &&
                       std::none_of(tests_.begin(), tests_.end(), reachesOut) &&
                       std::none_of(decided_.begin(), decided_.end(), reachesOut);
}

TExpToken* TCompiledExpression::Slot(const TExpToken& node)
{
    // The node's texts and references come once; each record then resets
    // only its value and typing, as the walker's copy of the node would.
    slots_.push_back(std::make_unique<TExpToken>());
    TExpToken* slot = slots_.back().get();
    slot->CopyFrom(node);
    slot->Left = slot->Right = nullptr;
    slot->Arguments.clear();
    return slot;
}

const TExpToken* TCompiledExpression::Add(const TExpToken& node, const TColumnLocator& locate)
{
    if (IsPlainConstant(&node))
        return &node;
    if (AddOnBytes(node, locate) || AddWhole(node, locate) || AddIf(node, locate) || AddSlotValue(node, locate) ||
        AddFunction(node, locate))
        return steps_.back().Out;
    TStep step{.Operator = node.Operator, .Node = &node};
    if (node.Kind == xkBinary && (node.Operator == xoAnd || node.Operator == xoOr) && node.Left && node.Right) {
        // The right operand first: when it decides, the left one is never
        // evaluated.
        TStep decide = step;
        decide.Kind = TStepKind::Decide;
        decide.Right = Add(*node.Right, locate);
        decide.Out = Slot(node);
        const size_t at = steps_.size();
        steps_.push_back(decide);
        step.Kind = TStepKind::Binary;
        step.Left = Add(*node.Left, locate);
        step.Right = decide.Right;
        step.Out = decide.Out;
        steps_.push_back(step);
        steps_[at].Skip = steps_.size() - at - 1;
        return step.Out;
    }
    if ((node.Kind == xkBinary || node.Kind == xkStringCompare) && node.Left && node.Right) {
        step.Kind = node.Kind == xkBinary ? TStepKind::Binary : TStepKind::StringCompare;
        step.Left = Add(*node.Left, locate);
        step.Right = Add(*node.Right, locate);
    } else if (node.Kind == xkUnary && node.Left) {
        step.Kind = TStepKind::Unary;
        step.Left = Add(*node.Left, locate);
    } else if (IsColumn(&node)) {
        step.Kind = locate && node.FieldNo != 0 && locate(node, step.Column) ? TStepKind::Load : TStepKind::Provide;
    } else {
        // The walker takes the node; the arguments it asks for are worked
        // out by steps of their own, which the main run skips.
        step.Kind = TStepKind::Walk;
        const size_t at = steps_.size();
        steps_.push_back(TStep{.Kind = TStepKind::Skip});
        std::vector<TArgument> arguments;
        for (const TExpToken* argument : node.Arguments)
            if (argument) {
                TArgument entry;
                entry.Node = argument;
                entry.Begin = steps_.size();
                entry.Value = Add(*argument, locate);
                entry.End = steps_.size();
                arguments.push_back(entry);
            }
        steps_[at].Skip = steps_.size() - at - 1;
        step.ArgumentsBegin = arguments_.size();
        arguments_.insert(arguments_.end(), arguments.begin(), arguments.end());
        step.ArgumentsEnd = arguments_.size();
    }
    step.Out = Slot(node);
    steps_.push_back(step);
    return step.Out;
}

bool TCompiledExpression::WholeItems(const TExpToken& node, TStep& step)
{
    std::vector<int64_t> numbers;
    bool hasNull = false;
    if (!NumberListItems(node, step.Column, numbers, hasNull))
        return false;
    step.Set = std::make_shared<const TWholeNumberSet>(numbers);
    step.NullHolds = hasNull;
    return true;
}

bool TCompiledExpression::OnBytes(const TExpToken& node, const TColumnLocator& locate, TStep& step) const
{
    step.Node = &node;
    step.Operator = node.Operator;
    int64_t constant = 0;
    std::string pattern;
    if (node.Kind == xkBinary && IsComparison(node.Operator) && NumberColumn(node.Left, locate, step.Column) &&
        ConstantFor(step.Column, node.Right, constant)) {
        SetRange(step, BaseOperator(node.Operator), constant);
    } else if (node.Kind == xkBinary && IsComparison(node.Operator) && NumberColumn(node.Right, locate, step.Column) &&
               ConstantFor(step.Column, node.Left, constant)) {
        // The constant on the left: the column's order is mirrored, and the
        // NULL rules read alike from either side.
        SetRange(step, MirroredOperator(BaseOperator(node.Operator)), constant);
    } else if (node.Kind == xkBinary && (BaseOperator(node.Operator) == xoEqual ||
                                         BaseOperator(node.Operator) == xoNotEqual) &&
               ((NumberColumn(node.Left, locate, step.Column) && IsNullConstant(node.Right)) ||
                (NumberColumn(node.Right, locate, step.Column) && IsNullConstant(node.Left)))) {
        // IS NULL and IS NOT NULL as = and <> NULL (an outer join's rows
        // without a partner): = holds for a NULL column alone, <> for every
        // value; no value lies in an empty range.
        step.Low = std::numeric_limits<int64_t>::max();
        step.High = std::numeric_limits<int64_t>::min();
        step.Negated = BaseOperator(node.Operator) == xoNotEqual;
        step.NullHolds = !step.Negated;
    } else if (node.Kind == xkPredicate && (node.Operator == xoBetween || node.Operator == xoNotBetween) &&
               node.Arguments.size() == 3 && NumberColumn(node.Arguments[0], locate, step.Column) &&
               ConstantFor(step.Column, node.Arguments[1], step.Low) &&
               ConstantFor(step.Column, node.Arguments[2], step.High)) {
        // NULL is below no bound: BETWEEN fails, NOT BETWEEN holds.
        step.Negated = node.Operator == xoNotBetween;
        step.NullHolds = step.Negated;
    } else if (node.Kind == xkPredicate && (node.Operator == xoInList || node.Operator == xoNotInList) &&
               node.Arguments.size() >= 2 && NumberColumn(node.Arguments[0], locate, step.Column) &&
               WholeItems(node, step)) {
        // A NULL column equals a NULL item and nothing else.
        step.Kind = TStepKind::InSet;
        step.Negated = node.Operator == xoNotInList;
        step.NullHolds = step.NullHolds != step.Negated;
    } else if (node.Kind == xkBinary && IsComparison(node.Operator) && TextColumn(node.Left, locate, step.Column) &&
               TextConstant(node.Right, step.Text, step.TextLength)) {
        step.Kind = TStepKind::CompareText;
    } else if (node.Kind == xkStringCompare && (node.Operator == xoEqual || node.Operator == xoNotEqual) &&
               TextColumn(node.Left, locate, step.Column) && TextConstant(node.Right, step.Text, step.TextLength)) {
        step.Kind = TStepKind::MatchText;
    } else if (node.Kind == xkPredicate && (node.Operator == xoLike || node.Operator == xoNotLike) &&
               node.Arguments.size() == 2 && TextColumn(node.Arguments[0], locate, step.Column) &&
               PatternConstant(node.Arguments[1], pattern)) {
        // A NULL text is LIKE no pattern.
        step.Kind = TStepKind::LikeText;
        step.Negated = node.Operator == xoNotLike;
        step.NullHolds = step.Negated;
        step.Pattern = std::make_shared<const TLikePattern>(language_, sort_, std::move(pattern));
    } else {
        return false;
    }
    if (step.Kind != TStepKind::CompareText && step.Kind != TStepKind::MatchText && step.Kind != TStepKind::InSet &&
        step.Kind != TStepKind::LikeText) {
        switch (step.Column.Type) {
        case edtSmallInt: step.Kind = TStepKind::RangeSmallInt; break;
        case edtWord: step.Kind = TStepKind::RangeWord; break;
        case edtDate:
        case edtTime:
        case edtInteger: step.Kind = TStepKind::RangeInteger; break;
        default: step.Kind = TStepKind::RangeLargeInt; break;
        }
    }
    // The NULL rules decide a NULL column the same way on every record.
    step.Operator = BaseOperator(step.Operator);
    if (step.Kind == TStepKind::CompareText)
        ComparisonNullRule(step.Operator, true, false, true, step.NullHolds);
    // The value's NULL flag as the walker's copy of the tree node keeps it:
    // a comparison's the node's own, a predicate's never set.
    step.ResultNull = node.Kind != xkPredicate && node.IsNull != 0;
    return true;
}

void TCompiledExpression::SetRange(TStep& step, TExpOperator op, int64_t constant)
{
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    constexpr int64_t highest = std::numeric_limits<int64_t>::max();
    step.Operator = op;
    step.Low = constant;
    step.High = constant;
    switch (op) {
    case xoEqual: break;
    case xoNotEqual: step.Negated = true; break;
    case xoLess:
        step.Low = constant == lowest ? highest : lowest;
        step.High = constant == lowest ? lowest : constant - 1;
        break;
    case xoLessOrEqual: step.Low = lowest; break;
    case xoGreater:
        step.Low = constant == highest ? highest : constant + 1;
        step.High = constant == highest ? lowest : highest;
        break;
    case xoGreaterOrEqual: step.High = highest; break;
    default: // no other operator orders two numbers
        step.Low = highest;
        step.High = lowest;
        break;
    }
    ComparisonNullRule(op, true, false, false, step.NullHolds);
}

bool TCompiledExpression::AddOnBytes(const TExpToken& node, const TColumnLocator& locate)
{
    TStep step;
    if (!OnBytes(node, locate, step))
        return false;
    // The result node as the walker's copy of the tree node ends up typed:
    // a comparison's by its operands, a predicate's never NULL.
    step.Out = Slot(node);
    if (node.Kind == xkBinary)
        SetBinaryResultType(*step.Out, *node.Left, *node.Right);
    if (node.Kind == xkPredicate)
        step.Out->IsNull = 0;
    steps_.push_back(step);
    return true;
}

bool TCompiledExpression::AddIf(const TExpToken& node, const TColumnLocator& locate)
{
    if (node.Kind != xkFunction || node.Operator != xoIf || node.Arguments.size() != 3 ||
        std::find(node.Arguments.begin(), node.Arguments.end(), nullptr) != node.Arguments.end())
        return false;
    // The condition, then only the branch it chooses, as the walker asks
    // for them; both branches' Pick steps write the one slot.
    TExpToken* out = Slot(node);
    const size_t testAt = AddIfNot(node, locate);
    const std::vector<size_t> thenJumps = AddBranch(node, *node.Arguments[1], locate, out);
    steps_[testAt].Skip = steps_.size() - testAt - 1;
    const std::vector<size_t> elseJumps = AddBranch(node, *node.Arguments[2], locate, out);
    for (const std::vector<size_t>* jumps : {&thenJumps, &elseJumps})
        for (const size_t at : *jumps)
            steps_[at].Skip = steps_.size() - at - 1;
    return true;
}

size_t TCompiledExpression::AddIfNot(const TExpToken& node, const TColumnLocator& locate)
{
    TStep test{.Kind = TStepKind::IfNot, .Node = &node, .Left = Add(*node.Arguments[0], locate)};
    // A condition decided on the record's bytes wrote only the Boolean
    // the jump reads: the jump asks it instead.
    if (!steps_.empty() && steps_.back().Out == test.Left) {
        if (DecidedOnBytes(steps_.back().Kind)) {
            decided_.push_back(steps_.back());
            steps_.pop_back();
            test.Kind = TStepKind::IfNotHolds;
            test.Begin = decided_.size() - 1;
        }
    }
    steps_.push_back(test);
    return steps_.size() - 1;
}

std::vector<size_t> TCompiledExpression::AddBranch(const TExpToken& node, const TExpToken& branch,
                                                   const TColumnLocator& locate, TExpToken* out)
{
    std::vector<size_t> jumps;
    // A number, date or time column of the IF's own typing: its stored
    // bytes are the bytes Pick would take from its Load.
    TStoredColumn place;
    if (IsColumn(&branch) && locate && branch.FieldNo != 0 && locate(branch, place) && HeldWhole(branch.DataType) &&
        place.Type == branch.DataType && branch.DataType == node.DataType && branch.SubType == node.SubType &&
        branch.Scale == node.Scale && place.StoredSize == node.Size) {
        jumps.push_back(steps_.size());
        steps_.push_back(TStep{.Kind = TStepKind::PickStored, .Node = &node, .Out = out, .Column = place});
    }
    TStep pick{.Kind = TStepKind::Pick, .Node = &node, .Out = out, .Left = Add(branch, locate)};
    if (!jumps.empty() && (steps_.size() != jumps.front() + 2 || steps_.back().Kind != TStepKind::Load)) {
        // Not the one Load assumed: the branch's own steps alone.
        steps_[jumps.front()].Kind = TStepKind::Skip;
        jumps.clear();
    }
    jumps.push_back(steps_.size());
    steps_.push_back(pick);
    return jumps;
}

bool TCompiledExpression::PickStored(const TStep& step, const uint8_t* record)
{
    TExpToken& out = *step.Out;
    const TExpToken& node = *step.Node;
    // The slot as Pick finds it before its copy: of the IF's typing.
    if (IsNullAt(step.Column, record) || out.DataType != node.DataType || out.Size != node.Size ||
        out.Value.size() < static_cast<size_t>(node.Size))
        return false;
    const uint8_t* value = record + step.Column.ValueOffset;
    // A copy of the width at hand, not a call for a few bytes.
    switch (node.Size) {
    case 2: std::memcpy(out.Value.data(), value, 2); break;
    case 4: std::memcpy(out.Value.data(), value, 4); break;
    case 8: std::memcpy(out.Value.data(), value, 8); break;
    default: std::memcpy(out.Value.data(), value, static_cast<size_t>(node.Size)); break;
    }
    out.IsNull = 0;
    return true;
}

bool TCompiledExpression::AddFunction(const TExpToken& node, const TColumnLocator& locate)
{
    const size_t count = FunctionValueCount(node);
    // A missing argument that would be evaluated is the walker's error to
    // raise.
    for (size_t i = 0; i < count; ++i)
        if (EvaluatesArgument(node, i) && !node.GetArgument(i))
            return false;
    if (count == 0)
        return false;
    TStep step{.Kind = TStepKind::Function, .Operator = node.Operator, .Node = &node};
    for (size_t i = 0; i < count; ++i)
        step.Values[i] = EvaluatesArgument(node, i) ? Add(*node.GetArgument(i), locate) : node.GetArgument(i);
    step.Out = Slot(node);
    // The slot is a copy of the node from the start.
    step.SlotKept = WritesWholeValue(node);
    steps_.push_back(step);
    return true;
}

bool TCompiledExpression::SlotOnly(const TExpToken& node, const TColumnLocator& locate) const
{
    using enum TEvalSlot::TKind;
    const auto wholeOf = [&](const TExpToken* argument, TEngineDataType type) {
        return argument && TakesSlot(*argument, locate, Whole) && SlotDataType(*argument) == type;
    };
    if (node.Kind == xkFunction && node.Operator == xoIf && node.Arguments.size() == 3 && node.Arguments[0]) {
        // Branches of the IF's own type convert to themselves: the chosen
        // one's number is the IF's.
        const auto branch = [&](const TExpToken* argument) {
            return wholeOf(argument, node.DataType) && argument->SubType == node.SubType;
        };
        return HeldWhole(node.DataType) && branch(node.Arguments[1]) && branch(node.Arguments[2]);
    }
    if (node.Kind == xkFunction && node.Operator == xoAbs)
        return WholeWidth(node.DataType) != 0 && wholeOf(node.GetArgument(0), node.DataType);
    if (node.Kind == xkFunction && IsExtractOperator(node.Operator))
        return node.DataType == edtInteger &&
               (wholeOf(node.GetArgument(0), edtDate) || wholeOf(node.GetArgument(0), edtTime));
    if (node.Kind == xkFunction && IsTextFunction(node.Operator)) {
        for (size_t i = 0; i < FunctionValueCount(node); ++i) {
            const TExpToken* argument = node.GetArgument(i);
            if (!EvaluatesArgument(node, i)) {
                // Read from the tree as it stands; only SUBSTRING's count
                // may be absent.
                if (!argument && !(node.Operator == xoSubstring && i == 2))
                    return false;
            } else if (!argument ||
                       !TakesSlot(*argument, locate, ReadsWholeArgument(node.Operator, i) ? Whole : Text)) {
                return false;
            }
        }
        return true;
    }
    return IsTextJoin(node) && TakesSlot(*node.Left, locate, Text) && TakesSlot(*node.Right, locate, Text) &&
           JoinsAsText(*node.Left) && JoinsAsText(*node.Right);
}

bool TCompiledExpression::TakesSlot(const TExpToken& node, const TColumnLocator& locate, TEvalSlot::TKind kind) const
{
    const bool text = kind == TEvalSlot::TKind::Text;
    TStoredColumn place;
    if (IsPlainConstant(&node)) {
        const char* characters = nullptr;
        size_t length = 0;
        int64_t number = 0;
        return text ? TextConstant(&node, characters, length) : WholeConstant(&node, number);
    }
    if (IsColumn(&node))
        return text ? TextColumn(&node, locate, place) : NumberColumn(&node, locate, place);
    return SlotOnly(node, locate) && SlotKindOf(node) == kind;
}

TEvalSlot* TCompiledExpression::AddSlot(const TExpToken& node, const TColumnLocator& locate)
{
    values_.push_back(std::make_unique<TEvalSlot>());
    TEvalSlot* slot = values_.back().get();
    slot->Kind = SlotKindOf(node);
    if (IsPlainConstant(&node) || (!IsColumn(&node) && !SlotOnly(node, locate))) {
        // A constant, or an argument read from the tree as it stands, is
        // its node's text and number once for all records.
        slot->SetText(TextView(node), node.IsNull != 0);
        slot->Size = node.Size;
        slot->Whole = ReadWholeNumber(node);
        return slot;
    }
    TStep step{.Operator = node.Operator, .Node = &node, .Slot = slot};
    if (IsColumn(&node)) {
        locate(node, step.Column);
        const bool text = step.Column.Type == edtString;
        step.Kind = text ? TStepKind::SlotText : TStepKind::SlotWhole;
        slot->Kind = text ? TEvalSlot::TKind::Text : TEvalSlot::TKind::Whole;
    } else if (node.Kind == xkFunction && node.Operator == xoIf) {
        // The condition's value, then only the branch it chooses, whose
        // slot's number a Pick step takes as the IF's, as AddIf's steps take
        // a node's.
        size_t jumpAt = AddIfNot(node, locate);
        step.Kind = TStepKind::Pick;
        for (const TExpToken* branch : {node.Arguments[1], node.Arguments[2]}) {
            step.Slots[0] = AddSlot(*branch, locate);
            steps_.push_back(step);
            steps_[jumpAt].Skip = steps_.size() - jumpAt - 1;
            jumpAt = steps_.size() - 1;
        }
        return slot;
    } else if (node.Kind == xkFunction) {
        step.Kind = TStepKind::SlotFunction;
        for (size_t i = 0; i < FunctionValueCount(node); ++i)
            if (const TExpToken* argument = node.GetArgument(i))
                step.Slots[i] = AddSlot(*argument, locate);
    } else {
        step.Kind = TStepKind::SlotJoin;
        step.Slots[0] = AddSlot(*node.Left, locate);
        step.Slots[1] = AddSlot(*node.Right, locate);
        step.ResultNull = node.IsNull != 0;
    }
    steps_.push_back(step);
    return slot;
}

TExpToken* TCompiledExpression::AddPut(const TExpToken& node, TEvalSlot* slot)
{
    TStep put{.Kind = TStepKind::SlotPut, .Node = &node, .Out = Slot(node), .Slot = slot};
    if (IsTextJoin(node)) {
        // Typed once as the walker types the joined node on every record.
        put.Out->DataType = SlotDataType(node);
        put.Out->SubType = SlotSubType(node);
        put.Out->Scale = 0;
    }
    steps_.push_back(put);
    return put.Out;
}

bool TCompiledExpression::AddSlotValue(const TExpToken& node, const TColumnLocator& locate)
{
    // An IF, ABS or EXTRACT whose value goes to its node keeps the node's
    // own steps, which write it with less work than a slot and its put; its
    // slot serves the slot steps that read it.
    if (!SlotOnly(node, locate) || (SlotKindOf(node) == TEvalSlot::TKind::Whole && !IsTextFunction(node.Operator)))
        return false;
    AddPut(node, AddSlot(node, locate));
    return true;
}

void TCompiledExpression::RunSlot(const TStep& step, const uint8_t* record)
{
    TEvalSlot& slot = *step.Slot;
    switch (step.Kind) {
    case TStepKind::SlotText: {
        // A NULL text reads as the empty text.
        const bool isNull = IsNullAt(step.Column, record);
        const char* text = reinterpret_cast<const char*>(record + step.Column.ValueOffset);
        slot.SetText({text, isNull ? 0 : strnlen(text, step.Column.StoredSize)}, isNull);
        return;
    }
    case TStepKind::SlotWhole: {
        int64_t value = 0;
        const bool isNull = !ReadStoredNumber(step.Column, record, value);
        slot.SetWhole(value, isNull);
        return;
    }
    case TStepKind::SlotFunction: TextFunctionValue(*step.Node, step.Slots.data(), language_, sort_, slot); return;
    case TStepKind::SlotJoin: {
        const TEvalSlot& left = *step.Slots[0];
        const TEvalSlot& right = *step.Slots[1];
        // Checked as the walker sizes the joined node by its operands'
        // sizes, then as it joins their texts.
        const int64_t length = std::max<int64_t>(0, int64_t{left.Size} + right.Size - 2);
        CheckTextResultLength(static_cast<uint64_t>(length), "+");
        CheckTextResultLength(uint64_t{left.Text.size()} + right.Text.size(), "+");
        slot.Buffer.assign(left.Text).append(right.Text);
        slot.Text = slot.Buffer;
        slot.IsNull = step.ResultNull;
        slot.Size = static_cast<int32_t>(length + 1);
        return;
    }
    case TStepKind::SlotPut: WriteSlotValue(slot, *step.Out); return;
    default: return;
    }
}

void TCompiledExpression::RunPick(const TStep& step)
{
    TExpToken& out = *step.Out;
    const TExpToken& value = *step.Left;
    const TExpToken& node = *step.Node;
    // A number, date or time of the IF's own typing converts to itself: its
    // bytes are taken as they are. The slot keeps the node's typing, which
    // only this step writes.
    const bool fixed = value.DataType != edtString && value.DataType != edtBlob && value.DataType != edtBCD &&
                       value.DataType != edtBytes && value.DataType != edtVarBytes && value.DataType != edtBoolean;
    if (fixed && !value.IsNull && value.DataType == node.DataType && value.SubType == node.SubType &&
        value.Size == node.Size && value.Scale == node.Scale && out.DataType == node.DataType &&
        out.Size == node.Size && out.Value.size() >= static_cast<size_t>(node.Size) &&
        value.Value.size() >= static_cast<size_t>(node.Size)) {
        std::memcpy(out.Value.data(), value.Value.data(), static_cast<size_t>(node.Size));
        out.IsNull = 0;
        return;
    }
    CopyNodeValue(out, node);
    out.IsNull = 0;
    AssignConvertedValue(out, value);
}

size_t TCompiledExpression::WalkedNodes() const
{
    return static_cast<size_t>(std::count_if(steps_.begin(), steps_.end(), [](const TStep& step) {
        return step.Kind == TStepKind::Walk;
    }));
}

size_t TCompiledExpression::BytesJumps() const
{
    return static_cast<size_t>(std::count_if(steps_.begin(), steps_.end(), [](const TStep& step) {
        return step.Kind == TStepKind::IfNotHolds || step.Kind == TStepKind::PickStored;
    }));
}

bool TCompiledExpression::AddWhole(const TExpToken& node, const TColumnLocator& locate)
{
    if (!FusesWhole(node, locate))
        return false;
    TStep step{.Kind = TStepKind::Whole, .Operator = BaseOperator(node.Operator), .Node = &node};
    // An operand that is arithmetic in turn comes first, as the walker
    // evaluates it before its parent.
    WholeOperand(node.Left, locate, step.Operands[0]);
    WholeOperand(node.Right, locate, step.Operands[1]);
    // Typed once as the walker's copy of the node is typed on every record,
    // by the operands' own typing; the buffer takes any value, so that a
    // store reads it where it stands.
    const auto typed = [](const TWholeOperand& operand, const TExpToken* side) -> const TExpToken& {
        return operand.Source == TWholeOperand::TSource::Step ? *operand.Value : *side;
    };
    const TExpToken& left = typed(step.Operands[0], node.Left);
    const TExpToken& right = typed(step.Operands[1], node.Right);
    step.Wide = left.DataType == edtLargeInt || right.DataType == edtLargeInt;
    step.Out = Slot(node);
    SetBinaryResultType(*step.Out, left, right);
    step.Out->SetBufferSize(static_cast<int32_t>(ValueBufferSize));
    step.ResultNull = node.IsNull != 0;
    steps_.push_back(step);
    return true;
}

void TCompiledExpression::WholeOperand(const TExpToken* node, const TColumnLocator& locate, TWholeOperand& operand)
{
    using enum TWholeOperand::TSource;
    if (WholeConstant(node, operand.Constant)) {
        operand.Source = Constant;
    } else if (WholeColumn(node, locate, operand.Column)) {
        operand.Source = Column;
    } else {
        // FusesWhole has found this operand to be arithmetic of its own.
        operand.Source = Step;
        AddWhole(*node, locate);
        operand.Value = steps_.back().Out;
        operand.Index = steps_.size() - 1;
    }
}

// Inlined into its callers: a Whole step reads two operands for each record.
[[gnu::always_inline]] inline bool TCompiledExpression::ReadOperand(const TWholeOperand& operand,
                                                                   const uint8_t* record, int64_t& value)
{
    switch (operand.Source) {
    case TWholeOperand::TSource::Constant: value = operand.Constant; return true;
    case TWholeOperand::TSource::Step:
        value = ReadWholeNumber(*operand.Value);
        return operand.Value->IsNull == 0;
    case TWholeOperand::TSource::Column: break;
    }
    return ReadStoredNumber(operand.Column, record, value);
}

void TCompiledExpression::RunWhole(const TStep& step, const uint8_t* record)
{
    TExpToken& out = *step.Out;
    int64_t left = 0;
    int64_t right = 0;
    if (!ReadOperand(step.Operands[0], record, left) || !ReadOperand(step.Operands[1], record, right)) {
        // The NULL rule's result: zero bytes over the value's size.
        out.IsNull = 1;
        std::memset(out.Value.data(), 0, static_cast<size_t>(out.Size));
        return;
    }
    const int64_t value = WholeArithmetic(step.Operator, left, right, step.Wide);
    if (step.Wide)
        WriteStored(out.Value.data(), value);
    else
        WriteStored(out.Value.data(), static_cast<int32_t>(value));
    out.IsNull = step.ResultNull ? 1 : 0;
}

bool TCompiledExpression::AddTest(const TExpToken& node, const TColumnLocator& locate)
{
    TStep step{.Operator = node.Operator, .Node = &node};
    if (node.Kind == xkBinary && (node.Operator == xoAnd || node.Operator == xoOr) && node.Left && node.Right) {
        // The right operand first; when it decides, its truth and NULL flag
        // are the node's and the left one is never evaluated. Otherwise the
        // left one's truth is the node's, and its flag the node's own.
        const bool rightMayBeNull = AddTest(*node.Right, locate);
        step.Kind = node.Operator == xoAnd ? TStepKind::IfFalse : TStepKind::IfTrue;
        const size_t at = tests_.size();
        tests_.push_back(step);
        if (AddTest(*node.Left, locate) || node.IsNull != 0) {
            tests_.push_back(TStep{.Kind = TStepKind::Settle, .Node = &node, .ResultNull = node.IsNull != 0});
        }
        tests_[at].Skip = tests_.size() - at - 1;
        return rightMayBeNull || node.IsNull != 0;
    }
    if (OnBytes(node, locate, step)) {
        tests_.push_back(step);
        return step.ResultNull;
    }
    if (AddWholeComparison(node, locate) || AddConstantComparison(node, locate) || AddSubSelectProbe(node, locate))
        return tests_.back().ResultNull;
    // Any other node: its value by the value steps, then its truth.
    step.Kind = TStepKind::Truth;
    step.Begin = steps_.size();
    step.Right = Add(node, locate);
    step.End = steps_.size();
    tests_.push_back(step);
    return true;
}

bool TCompiledExpression::AddSubSelectProbe(const TExpToken& node, const TColumnLocator& locate)
{
    TStep step;
    if (!IsSubSelectProbe(node) || !NumberColumn(node.Arguments[0], locate, step.Column))
        return false;
    step.Kind = TStepKind::ProbeSubSelect;
    step.Node = &node;
    step.Operator = node.Operator;
    step.Begin = steps_.size();
    step.Right = Add(node, locate);
    step.End = steps_.size();
    // A predicate's value is never NULL, however it is decided.
    step.ResultNull = false;
    tests_.push_back(step);
    return true;
}

bool TCompiledExpression::AddWholeComparison(const TExpToken& node, const TColumnLocator& locate)
{
    if (node.Kind != xkBinary || !IsComparison(node.Operator) || !node.Left || !node.Right)
        return false;
    const auto operand = [&](const TExpToken* side) {
        int64_t constant = 0;
        TStoredColumn place;
        return WholeConstant(side, constant) || WholeColumn(side, locate, place) || FusesWhole(*side, locate);
    };
    // Two constants, or a column and a constant, have steps of their own.
    if (!operand(node.Left) || !operand(node.Right) || (!FusesWhole(*node.Left, locate) && !FusesWhole(*node.Right, locate)))
        return false;
    TStep step{.Kind = TStepKind::CompareWhole,
               .Operator = BaseOperator(node.Operator),
               .Node = &node,
               .ResultNull = node.IsNull != 0,
               .Begin = steps_.size()};
    WholeOperand(node.Left, locate, step.Operands[0]);
    WholeOperand(node.Right, locate, step.Operands[1]);
    step.End = steps_.size();
    step.InRegisters = FitsRegisters(step);
    tests_.push_back(step);
    return true;
}

bool TCompiledExpression::FitsRegisters(const TStep& step) const
{
    if (step.End - step.Begin > WholeRegisters)
        return false;
    for (size_t i = step.Begin; i < step.End; ++i) {
        const TStep& whole = steps_[i];
        if (whole.Kind != TStepKind::Whole)
            return false;
        switch (whole.Out->DataType) {
        case edtSmallInt:
        case edtWord:
        case edtInteger: break;
        case edtLargeInt:
            if (!whole.Wide)
                return false;
            break;
        default: return false;
        }
    }
    return true;
}

bool TCompiledExpression::AddConstantComparison(const TExpToken& node, const TColumnLocator& locate)
{
    if (node.Kind != xkBinary || !IsComparison(node.Operator) || !node.Left || !node.Right)
        return false;
    TStep step;
    step.ConstantFirst = IsPlainConstant(node.Left);
    const TExpToken* constant = step.ConstantFirst ? node.Left : node.Right;
    const TExpToken* value = step.ConstantFirst ? node.Right : node.Left;
    // Two constants are the walker's to fold.
    if (IsPlainConstant(value))
        return false;
    if (TextConstant(constant, step.Text, step.TextLength))
        step.TextConstant = true;
    else if (!WholeConstant(constant, step.Low))
        return false;
    step.Kind = TStepKind::CompareConstant;
    step.Node = &node;
    step.Operator = BaseOperator(node.Operator);
    step.Begin = steps_.size();
    if (SlotOnly(*value, locate)) {
        // Decided on the value's slot; its node is written only for the
        // comparison's own step.
        step.Slot = AddSlot(*value, locate);
        step.SlotClass = ValueClassOf(SlotDataType(*value), SlotSubType(*value));
        step.Fallback = steps_.size();
        step.Left = AddPut(*value, step.Slot);
    } else {
        step.Left = Add(*value, locate);
        step.Fallback = steps_.size();
    }
    const TStep compare{.Kind = TStepKind::Binary,
                        .Operator = node.Operator,
                        .Node = &node,
                        .Out = Slot(node),
                        .Left = step.ConstantFirst ? constant : step.Left,
                        .Right = step.ConstantFirst ? step.Left : constant};
    steps_.push_back(compare);
    step.Right = compare.Out;
    step.End = steps_.size();
    // A comparison leaves its node's NULL flag as it stands.
    step.ResultNull = node.IsNull != 0;
    tests_.push_back(step);
    return true;
}

bool TCompiledExpression::ConstantComparisonHolds(const TStep& step, const uint8_t* record, TExpressionOwner* owner,
                                                  TColumnValueProvider provider, bool& isNull)
{
    RunSteps(step.Begin, step.Fallback, record, owner, provider);
    if (const TEvalSlot* slot = step.Slot) {
        if (!slot->IsNull && step.TextConstant && slot->Kind == TEvalSlot::TKind::Text &&
            step.SlotClass == TValueClass::vcText) {
            // The comparison reads its texts up to their terminators.
            const bool terminated = slot->Text.data() == slot->Buffer.data() && slot->Text.size() == slot->Buffer.size();
            const char* text = terminated ? slot->Buffer.c_str() : textSpare_.assign(slot->Text).c_str();
            isNull = step.ResultNull;
            return OrderHolds(step.Operator,
                              step.ConstantFirst ? CompareTextWithLocale(language_, sort_, step.Text, text, 0, false)
                                                 : CompareTextWithLocale(language_, sort_, text, step.Text, 0, false));
        }
        if (!slot->IsNull && !step.TextConstant && slot->Kind == TEvalSlot::TKind::Whole &&
            step.SlotClass == TValueClass::vcWhole) {
            isNull = step.ResultNull;
            return step.ConstantFirst ? WholeOrderHolds(step.Operator, step.Low, slot->Whole)
                                      : WholeOrderHolds(step.Operator, slot->Whole, step.Low);
        }
    }
    const TExpToken& value = *step.Left;
    if (!step.Slot && !value.IsNull) {
        // Neither side NULL: the walker orders two texts in the language,
        // two whole numbers as numbers; any other pair takes its step.
        const TValueClass valueClass = ValueClassOf(value.DataType, value.SubType);
        if (step.TextConstant && valueClass == TValueClass::vcText) {
            const char* text = NodeTextPointer(value, textSpare_);
            isNull = step.ResultNull;
            return OrderHolds(step.Operator,
                              step.ConstantFirst ? CompareTextWithLocale(language_, sort_, step.Text, text, 0, false)
                                                 : CompareTextWithLocale(language_, sort_, text, step.Text, 0, false));
        }
        if (!step.TextConstant && valueClass == TValueClass::vcWhole) {
            const int64_t number = ReadWholeNumber(value);
            isNull = step.ResultNull;
            return step.ConstantFirst ? WholeOrderHolds(step.Operator, step.Low, number)
                                      : WholeOrderHolds(step.Operator, number, step.Low);
        }
    }
    RunSteps(step.Fallback, step.End, record, owner, provider);
    isNull = step.Right->IsNull != 0;
    return ReadNodeValue<int16_t>(*step.Right) != 0;
}

bool TCompiledExpression::WholeComparisonHolds(const TStep& step, const uint8_t* record) const
{
    int64_t left = 0;
    int64_t right = 0;
    bool leftNull = false;
    bool rightNull = false;
    if (step.InRegisters) {
        // Each Whole step's value as its node would read it back, and
        // whether it is not NULL, without a node written between.
        std::array<int64_t, WholeRegisters> values;
        std::array<bool, WholeRegisters> known;
        const auto read = [&](const TWholeOperand& operand, int64_t& value) {
            if (operand.Source == TWholeOperand::TSource::Column)
                return ReadStoredNumber(operand.Column, record, value);
            if (operand.Source == TWholeOperand::TSource::Constant) {
                value = operand.Constant;
                return true;
            }
            value = values[operand.Index - step.Begin];
            return known[operand.Index - step.Begin];
        };
        for (size_t i = step.Begin; i < step.End; ++i) {
            const TStep& whole = steps_[i];
            const size_t at = i - step.Begin;
            int64_t l = 0;
            int64_t r = 0;
            known[at] = read(whole.Operands[0], l) && read(whole.Operands[1], r) && !whole.ResultNull;
            values[at] = known[at] ? ReadBackWhole(whole.Out->DataType,
                                                   WholeArithmetic(whole.Operator, l, r, whole.Wide))
                                   : 0;
        }
        leftNull = !read(step.Operands[0], left);
        rightNull = !read(step.Operands[1], right);
    } else {
        for (size_t i = step.Begin; i < step.End; ++i)
            RunWhole(steps_[i], record);
        leftNull = !ReadOperand(step.Operands[0], record, left);
        rightNull = !ReadOperand(step.Operands[1], record, right);
    }
    bool holds = false;
    if ((leftNull || rightNull) && ComparisonNullRule(step.Operator, leftNull, rightNull, false, holds))
        return holds;
    return WholeOrderHolds(step.Operator, left, right);
}

bool TCompiledExpression::DecidedOnBytes(TStepKind kind)
{
    switch (kind) {
    case TStepKind::RangeSmallInt:
    case TStepKind::RangeWord:
    case TStepKind::RangeInteger:
    case TStepKind::RangeLargeInt:
    case TStepKind::InSet:
    case TStepKind::LikeText:
    case TStepKind::CompareText:
    case TStepKind::MatchText: return true;
    default: return false;
    }
}

bool TCompiledExpression::BytesHold(const TStep& step, const uint8_t* record) const
{
    switch (step.Kind) {
    case TStepKind::RangeSmallInt: return InRange<int16_t>(step, record);
    case TStepKind::RangeWord: return InRange<uint16_t>(step, record);
    case TStepKind::RangeInteger: return InRange<int32_t>(step, record);
    case TStepKind::RangeLargeInt: return InRange<int64_t>(step, record);
    case TStepKind::InSet: return InSetHolds(step, record);
    case TStepKind::LikeText: return LikeHolds(step, record);
    default: return TextHolds(step, record);
    }
}

bool TCompiledExpression::TextHolds(const TStep& step, const uint8_t* record) const
{
    const bool isNull = IsNullAt(step.Column, record);
    const TExpOperator op = step.Operator;
    // A NULL text orders as the empty text; = and <> take the NULL rules.
    if (isNull && (step.Kind == TStepKind::MatchText || op == xoEqual || op == xoNotEqual))
        return step.Kind == TStepKind::MatchText ? op == xoNotEqual : step.NullHolds;
    // The stored text up to its terminator, or all its bytes; a NULL reads
    // as the empty text, which the orderings compare.
    const char* stored = reinterpret_cast<const char*>(record + step.Column.ValueOffset);
    const size_t length = isNull ? 0 : strnlen(stored, step.Column.StoredSize);
    TCompareResult order = TCompareResult::cmpEqual;
    if (step.Kind == TStepKind::CompareText && language_ == 0) {
        // Without a language whole texts order by their unsigned bytes, so
        // the stored bytes are compared where they lie.
        const int bytes = std::memcmp(stored, step.Text, std::min(length, step.TextLength));
        order = bytes < 0 || (bytes == 0 && length < step.TextLength)   ? TCompareResult::cmpLess
                : bytes > 0 || (bytes == 0 && length > step.TextLength) ? TCompareResult::cmpGreater
                                                                        : TCompareResult::cmpEqual;
    } else {
        char text[256];
        std::memcpy(text, stored, length);
        text[length] = 0;
        if (step.Kind == TStepKind::MatchText) {
            const bool same = CompareTextWithLocale(language_, sort_, text, step.Text,
                                                    static_cast<uint16_t>(std::clamp(step.Node->CompareLength, 0, 65535)),
                                                    step.Node->CaseInsensitive != 0) == TCompareResult::cmpEqual;
            return (op == xoEqual) == same;
        }
        order = CompareTextWithLocale(language_, sort_, text, step.Text, 0, false);
    }
    return OrderHolds(op, order);
}

void TCompiledExpression::Run(const TStep& step, const void* record, TExpressionOwner* owner,
                              TColumnValueProvider provider, size_t& next)
{
    TExpToken& out = *step.Out;
    const auto* bytes = static_cast<const uint8_t*>(record);
    switch (step.Kind) {
    case TStepKind::Load: {
        const TStoredColumn& column = step.Column;
        const bool isNull = IsNullAt(column, bytes);
        const uint8_t* value = bytes + column.ValueOffset;
        if (column.Type == edtString && LoadTextInPlace(out, *step.Node, column, value, isNull))
            return;
        // The stored bytes as the filter's value provider hands them over.
        // The node's own bytes first, as the walker's copy of it has them
        // beyond the value.
        CopyNodeValue(out, *step.Node);
        if (column.Type == edtString) {
            // A null text reads as the empty text, as the comparisons expect.
            const size_t length = isNull ? 0 : strnlen(reinterpret_cast<const char*>(value), column.StoredSize);
            out.SetBufferSize(static_cast<int32_t>(length + 1));
            out.SetValueSize(static_cast<int32_t>(length + 1));
            std::memcpy(out.Value.data(), value, length);
            out.Value[length] = 0;
        } else {
            out.SetBufferSize(column.StoredSize);
            out.SetValueSize(column.StoredSize);
            PutStoredBytes(out, column, value, isNull);
            return;
        }
        out.IsNull = isNull ? 1 : 0;
        return;
    }
    case TStepKind::Provide:
        CopyNodeValue(out, *step.Node);
        if (provider)
            provider(owner, record, out);
        else if (!step.Node->BoundFromString)
            RaiseEngineError(TARN_SQLPARSE, "", "", "", "", "", "",
                             "Internal error: Column '" + step.Node->ColumnName + "'" + " specified illegally");
        return;
    case TStepKind::Unary:
        CopyNodeValue(out, *step.Node);
        EvaluateUnary(step.Operator, *step.Left, out);
        return;
    case TStepKind::Decide: {
        const bool rightTrue = ReadNodeValue<int16_t>(*step.Right) != 0;
        if ((step.Operator == xoAnd && !rightTrue) || (step.Operator == xoOr && rightTrue)) {
            CopyNodeValue(out, *step.Right);
            next += step.Skip;
        }
        return;
    }
    case TStepKind::Binary:
        if (step.Operator != xoAnd && step.Operator != xoOr) {
            CopyNodeValue(out, *step.Node);
            SetBinaryResultType(out, *step.Left, *step.Right);
            EvaluateBinary(step.Operator, *step.Left, *step.Right, out, language_, sort_);
            return;
        }
        // AND and OR write their Boolean alone: the node's typing is taken
        // again only after a deciding right operand's replaced it.
        if (out.DataType != step.Node->DataType || out.SubType != step.Node->SubType ||
            out.Size != step.Node->Size || out.Scale != step.Node->Scale || out.IsNull != step.Node->IsNull)
            CopyNodeValue(out, *step.Node);
        if (out.DataType == edtBoolean)
            PutBoolean(out, LogicalHolds(step.Operator, *step.Left, *step.Right));
        else
            EvaluateBinary(step.Operator, *step.Left, *step.Right, out, language_, sort_);
        return;
    case TStepKind::StringCompare:
        CopyNodeValue(out, *step.Node);
        if (step.Left->DataType == edtString || step.Left->DataType == edtBlob)
            EvaluateStringCompare(step.Operator, static_cast<uint16_t>(std::clamp(step.Node->CompareLength, 0, 65535)),
                                  step.Node->CaseInsensitive != 0, *step.Left, *step.Right, out, language_, sort_);
        else
            EvaluateBinary(step.Operator, *step.Left, *step.Right, out, language_, sort_);
        return;
    case TStepKind::Walk: {
        class TStepArguments final : public TArgumentValues {
        public:
            TStepArguments(TCompiledExpression& program, const TStep& step, const void* record,
                           TExpressionOwner* owner, TColumnValueProvider provider)
                : program_(program), step_(step), record_(record), owner_(owner), provider_(provider)
            {
            }
            const TExpToken* Value(const TExpToken& argument) override
            {
                for (size_t i = step_.ArgumentsBegin; i < step_.ArgumentsEnd; ++i) {
                    const TArgument& entry = program_.arguments_[i];
                    if (entry.Node == &argument) {
                        program_.RunSteps(entry.Begin, entry.End, record_, owner_, provider_);
                        return entry.Value;
                    }
                }
                return nullptr;
            }

        private:
            TCompiledExpression& program_;
            const TStep& step_;
            const void* record_;
            TExpressionOwner* owner_;
            TColumnValueProvider provider_;
        } arguments(*this, step, record, owner, provider);
        CopyNodeValue(out, *step.Node);
        TExpressionEvaluator evaluator(record, owner, provider, language_, sort_);
        evaluator.Arguments = &arguments;
        evaluator.EvaluateInto(*step.Node, out);
        return;
    }
    case TStepKind::InSet:
    case TStepKind::LikeText:
    case TStepKind::CompareText:
    case TStepKind::MatchText: PutBoolean(out, BytesHold(step, bytes)); return;
    case TStepKind::Function:
        if (!step.SlotKept)
            CopyNodeValue(out, *step.Node);
        EvaluateFunctionOfValues(*step.Node, step.Values.data(), language_, sort_, out, spare_);
        return;
    case TStepKind::Skip: // taken by RunSteps
    case TStepKind::IfNot:
    case TStepKind::IfNotHolds:
    case TStepKind::Pick:
    case TStepKind::PickStored:
    case TStepKind::Whole:
    case TStepKind::RangeSmallInt:
    case TStepKind::RangeWord:
    case TStepKind::RangeInteger:
    case TStepKind::RangeLargeInt:
    case TStepKind::Truth:
    case TStepKind::IfFalse:
    case TStepKind::IfTrue:
    case TStepKind::CompareWhole:
    case TStepKind::CompareConstant:
    case TStepKind::SlotText:
    case TStepKind::SlotWhole:
    case TStepKind::SlotFunction:
    case TStepKind::SlotJoin:
    case TStepKind::SlotPut:
    case TStepKind::ProbeSubSelect:
    case TStepKind::Settle: return; // taken by RunSteps, or a condition's steps only
    }
}

void TCompiledExpression::RunSteps(size_t begin, size_t end, const void* record, TExpressionOwner* owner,
                                   TColumnValueProvider provider)
{
    // Every record passes here for each value: the jumps and the steps
    // decided on the record's bytes, which write only a Boolean, are taken
    // in the loop; the others through Run.
    const auto* bytes = static_cast<const uint8_t*>(record);
    for (size_t next = begin; next < end;) {
        const TStep& step = steps_[next++];
        switch (step.Kind) {
        case TStepKind::Skip: next += step.Skip; break;
        case TStepKind::IfNot:
            if (ReadNodeValue<int16_t>(*step.Left) == 0)
                next += step.Skip;
            break;
        case TStepKind::IfNotHolds:
            if (!BytesHold(decided_[step.Begin], bytes))
                next += step.Skip;
            break;
        case TStepKind::PickStored:
            if (PickStored(step, bytes))
                next += step.Skip;
            break;
        case TStepKind::RangeSmallInt: PutBoolean(*step.Out, InRange<int16_t>(step, bytes)); break;
        case TStepKind::RangeWord: PutBoolean(*step.Out, InRange<uint16_t>(step, bytes)); break;
        case TStepKind::RangeInteger: PutBoolean(*step.Out, InRange<int32_t>(step, bytes)); break;
        case TStepKind::RangeLargeInt: PutBoolean(*step.Out, InRange<int64_t>(step, bytes)); break;
        case TStepKind::Whole: RunWhole(step, bytes); break;
        case TStepKind::SlotText:
        case TStepKind::SlotWhole:
        case TStepKind::SlotFunction:
        case TStepKind::SlotJoin:
        case TStepKind::SlotPut: RunSlot(step, bytes); break;
        case TStepKind::Pick:
            if (step.Slot)
                step.Slot->SetWhole(step.Slots[0]->Whole, step.Slots[0]->IsNull);
            else
                RunPick(step);
            next += step.Skip;
            break;
        case TStepKind::Load:
            // A number, date or time fills its stored size, which the slot
            // has once a record has been loaded: its typing and the node's
            // bytes beyond the value stay as they are, as only this step
            // writes it. Texts and first records take Run's way.
            if (step.Column.Type != edtString && step.Out->Size == step.Column.StoredSize &&
                step.Out->Value.size() >= step.Column.StoredSize) {
                PutStoredBytes(*step.Out, step.Column, bytes + step.Column.ValueOffset, IsNullAt(step.Column, bytes));
                break;
            }
            Run(step, record, owner, provider, next);
            break;
        default: Run(step, record, owner, provider, next); break;
        }
    }
}

bool TCompiledExpression::RunTests(const uint8_t* record, TExpressionOwner* owner, TColumnValueProvider provider,
                                   bool& resultNull)
{
    // Every record of a walk comes through here: the steps are walked by
    // pointer and a range step's read is chosen by its kind alone.
    bool truth = false;
    bool isNull = false;
    const TStep* const last = tests_.data() + tests_.size();
    for (const TStep* step = tests_.data(); step < last; ++step) {
        switch (step->Kind) {
        case TStepKind::IfFalse:
            if (!truth)
                step += step->Skip;
            break;
        case TStepKind::IfTrue:
            if (truth)
                step += step->Skip;
            break;
        case TStepKind::Settle: isNull = step->ResultNull; break;
        case TStepKind::Truth:
            RunSteps(step->Begin, step->End, record, owner, provider);
            truth = ReadNodeValue<int16_t>(*step->Right) != 0;
            isNull = step->Right->IsNull != 0;
            break;
        case TStepKind::RangeSmallInt:
            truth = InRange<int16_t>(*step, record);
            isNull = step->ResultNull;
            break;
        case TStepKind::RangeWord:
            truth = InRange<uint16_t>(*step, record);
            isNull = step->ResultNull;
            break;
        case TStepKind::RangeInteger:
            truth = InRange<int32_t>(*step, record);
            isNull = step->ResultNull;
            break;
        case TStepKind::RangeLargeInt:
            truth = InRange<int64_t>(*step, record);
            isNull = step->ResultNull;
            break;
        case TStepKind::InSet:
            truth = InSetHolds(*step, record);
            isNull = step->ResultNull;
            break;
        case TStepKind::LikeText:
            truth = LikeHolds(*step, record);
            isNull = step->ResultNull;
            break;
        case TStepKind::CompareConstant: truth = ConstantComparisonHolds(*step, record, owner, provider, isNull); break;
        case TStepKind::ProbeSubSelect:
            if (ProbeSubSelect(*step->Node, step->Column, record, truth)) {
                isNull = false;
                break;
            }
            RunSteps(step->Begin, step->End, record, owner, provider);
            truth = ReadNodeValue<int16_t>(*step->Right) != 0;
            isNull = step->Right->IsNull != 0;
            break;
        case TStepKind::CompareWhole:
            truth = WholeComparisonHolds(*step, record);
            isNull = step->ResultNull;
            break;
        default:
            truth = TextHolds(*step, record);
            isNull = step->ResultNull;
            break;
        }
    }
    resultNull = isNull;
    return truth;
}

namespace {

// Clears in `members` the bits of the records, `stride` apart from
// `first`, that `holds` refuses: the records are stepped through in order,
// each bit cleared as its record is refused.
template <typename THolds>
void KeepWhere(const uint8_t* first, size_t stride, uint32_t& members, THolds holds)
{
    if (members == 0)
        return;
    const int low = std::countr_zero(members);
    const int high = 32 - std::countl_zero(members);
    const uint32_t given = members;
    const uint8_t* record = first + static_cast<size_t>(low) * stride;
    for (int bit = low; bit < high; ++bit, record += stride)
        if ((given >> bit & 1u) != 0 && !holds(record))
            members &= ~(1u << bit);
}

} // namespace

void TCompiledExpression::KeepHolding(const uint8_t* first, size_t stride, uint32_t& members)
{
    if (!readsRecordOnly_)
        RaiseEngineError(TARN_SQLPARSE, "", "", "", "", "", "",
                         "Internal error: a program that reads beyond the record decides one record at a time");
    // A condition of one step is that step's answer, its kind chosen here
    // once for all the records.
    const TStep* step = decidedTest_ ? decidedTest_ : condition_ && tests_.size() == 1 ? &tests_.front() : nullptr;
    switch (step ? step->Kind : TStepKind::Walk) {
    case TStepKind::RangeSmallInt:
        return KeepWhere(first, stride, members, [step](const uint8_t* r) { return InRange<int16_t>(*step, r); });
    case TStepKind::RangeWord:
        return KeepWhere(first, stride, members, [step](const uint8_t* r) { return InRange<uint16_t>(*step, r); });
    case TStepKind::RangeInteger:
        return KeepWhere(first, stride, members, [step](const uint8_t* r) { return InRange<int32_t>(*step, r); });
    case TStepKind::RangeLargeInt:
        return KeepWhere(first, stride, members, [step](const uint8_t* r) { return InRange<int64_t>(*step, r); });
    case TStepKind::InSet:
        return KeepWhere(first, stride, members, [step](const uint8_t* r) { return InSetHolds(*step, r); });
    case TStepKind::LikeText:
        return KeepWhere(first, stride, members, [step](const uint8_t* r) { return LikeHolds(*step, r); });
    case TStepKind::CompareText:
    case TStepKind::MatchText:
        return KeepWhere(first, stride, members, [this, step](const uint8_t* r) { return TextHolds(*step, r); });
    case TStepKind::CompareWhole:
        return KeepWhere(first, stride, members,
                         [this, step](const uint8_t* r) { return WholeComparisonHolds(*step, r); });
    default:
        return KeepWhere(first, stride, members, [this](const uint8_t* r) { return Holds(r, nullptr, nullptr); });
    }
}

const TExpToken* TCompiledExpression::Evaluate(const void* record, TExpressionOwner* owner,
                                               TColumnValueProvider provider)
{
    if (condition_)
        RaiseEngineError(TARN_SQLPARSE, "", "", "", "", "", "", "Internal error: a condition program has no value");
    RunSteps(0, steps_.size(), record, owner, provider);
    return result_;
}

bool TCompiledExpression::Holds(const void* record, TExpressionOwner* owner, TColumnValueProvider provider,
                                bool* resultNull)
{
    if (condition_) {
        bool isNull = false;
        bool holds = false;
        if (decidedTest_) {
            holds = BytesHold(*decidedTest_, static_cast<const uint8_t*>(record));
            isNull = decidedTest_->ResultNull;
        } else {
            holds = tree_ && RunTests(static_cast<const uint8_t*>(record), owner, provider, isNull);
        }
        if (resultNull)
            *resultNull = isNull;
        return holds;
    }
    const TExpToken* result = Evaluate(record, owner, provider);
    if (resultNull)
        *resultNull = result && result->IsNull != 0;
    return result && NormalizeBoolean(ReadNodeValue<int16_t>(*result)) != 0;
}

} // namespace tarn
