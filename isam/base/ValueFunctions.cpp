/*
 * Computes functions from argument values that are already evaluated, through two entrances.
 * EvaluateFunctionOfValues takes nodes: it settles NULL for the one-value functions, then computes
 * EXTRACT, CAST, ABS and ROUND directly and wraps the arguments of text functions into slots.
 * TextFunctionValue works on slots alone, and WriteSlotValue carries its result back into a node.
 * The result node must arrive with its type, size and scale set, because these decide the width
 * and form of what is written. FunctionValueCount and EvaluatesArgument tell the caller which
 * values to supply.
 */
#include "isam/base/ValueFunctions.h"

#include "isam/base/EvalSupport.h"
#include "isam/base/IsoDates.h"
#include "isam/base/Rounding.h"
#include "isam/base/TextFunctions.h"
#include "isam/base/TextResultLimit.h"
#include "isam/base/ValueConversion.h"
#include "isam/base/ValueStorage.h"

#include <algorithm>
#include <cmath>

namespace tarn {

using enum TExpOperator;
using enum TEngineDataType;

namespace {

// Two's-complement absolute values: the most negative value stays itself
// instead of overflowing.
template <typename Signed, typename Unsigned>
Signed WrappingAbs(Signed value)
{
    // Negating in unsigned arithmetic avoids signed overflow. At 16 bits -5 is 65531, and 0 -
    // 65531 keeps the low bits 5; -32768 is 32768, whose negation is 32768 again and reads back as
    // -32768.
    const auto bits = static_cast<Unsigned>(value);
    return static_cast<Signed>(value < 0 ? static_cast<Unsigned>(Unsigned{0} - bits) : bits);
}

// A whole number's bytes at the width of the type (a date or time as its
// 32-bit stored number).
void WriteWholeOfType(TExpToken& w, TEngineDataType type, int64_t value)
{
    switch (type) {
    case edtSmallInt: WriteNodeValue(w, static_cast<int16_t>(value)); break;
    case edtWord: WriteNodeValue(w, static_cast<uint16_t>(value)); break;
    case edtLargeInt: WriteNodeValue(w, value); break;
    default: WriteNodeValue(w, static_cast<int32_t>(value)); break; // INTEGER, a date's day, a time's milliseconds
    }
}

// ABS of a whole number at its type's width.
int64_t WholeAbs(TEngineDataType type, int64_t value)
{
    // Narrowed before the sign is taken, so the wrap happens at the edge of the type: INTEGER
    // -2147483648 stays itself instead of becoming a 2147483648 that INTEGER cannot hold.
    switch (type) {
    case edtSmallInt: return WrappingAbs<int16_t, uint16_t>(static_cast<int16_t>(value));
    case edtInteger: return WrappingAbs<int32_t, uint32_t>(static_cast<int32_t>(value));
    case edtLargeInt: return WrappingAbs<int64_t, uint64_t>(value);
    default: return value; // a WORD has no sign
    }
}

// The argument's type picks the width written, so w must have the same type. A NULL must be
// settled by the caller, and other types leave w as it came.
void EvaluateAbs(const TExpToken& value, TExpToken& w)
{
    switch (value.DataType) {
    case edtSmallInt:
    case edtInteger:
    case edtLargeInt:
    case edtWord: WriteWholeOfType(w, value.DataType, WholeAbs(value.DataType, ReadWholeNumber(value))); break;
    case edtFloat: WriteNodeValue(w, std::fabs(ReadNodeValue<double>(value))); break;
    case edtBCD: {
        const Currency amount = ReadBcdCurrency(value);
        WriteBcdCurrency(w, w.Scale, amount < Currency() ? -amount : amount);
        break;
    }
    default: break;
    }
}

// Only floats and BCD are rounded; for other types w stays as it arrived. More than 4 places count
// as 4 for BCD, and the result is stored with w's own scale.
void EvaluateRound(const TExpToken& value, uint8_t places, TExpToken& w)
{
    if (value.DataType == edtFloat)
        WriteNodeValue(w, static_cast<double>(RoundFloat(places, ReadNodeValue<double>(value))));
    else if (value.DataType == edtBCD)
        WriteBcdCurrency(w, w.Scale, RoundCurrency(std::min<uint8_t>(places, 4), ReadBcdCurrency(value)));
}

// EXTRACT: a date has no time part and a time no date part; asking for the
// missing part gives 0.
int32_t PartOf(TExpOperator part, bool hasDate, bool hasTime, int32_t day, int32_t msecs)
{
    const TDateTime date = DayNumberToDateTime(day);
    int year = 0, month = 0, dayOfMonth = 0;
    // The parts stay 0 when there is no date, which is the answer for a time's year, month and
    // day.
    if (hasDate)
        tavix::sys::DecodeDate(date, year, month, dayOfMonth);
    switch (part) {
    case xoExtractYear: return year;
    case xoExtractMonth: return month;
    case xoExtractDay: return dayOfMonth;
    case xoExtractWeek: return hasDate ? IsoWeekOfYear(date) : 0;
    case xoExtractDayOfWeek: return hasDate ? IsoDayOfWeek(date) : 0;
    case xoExtractDayOfYear: return hasDate ? DayOfYear(date) : 0;
    // 37845678 ms gives 37845678 / 3600000 = 10 hours, 630 minutes % 60 = 30 and 37845 seconds %
    // 60 = 45, that is 10:30:45.
    case xoExtractHour: return hasTime ? msecs / 3600000 : 0;
    case xoExtractMinute: return hasTime ? msecs / 60000 % 60 : 0;
    case xoExtractSecond: return hasTime ? msecs / 1000 % 60 : 0;
    default: return 0;
    }
}

// A date's day number or a time's milliseconds, as stored.
int32_t DayOrTimePart(TExpOperator part, TEngineDataType type, int32_t value)
{
    if (type == edtDate)
        return PartOf(part, true, false, value, 0);
    // Time arithmetic may carry a time past midnight (10:30 + 20 hours);
    // the parts are those of its time of day, as its text shows them.
    constexpr int32_t msecsPerDay = 86400000;
    // 10:30 plus 20 hours is 109800000 ms, and the remainder 23400000 is 6:30. The remainder of a
    // negative value is negative in C++, so a day is added: -3600000 becomes 82800000, or 23:00.
    int32_t msecs = value % msecsPerDay;
    if (msecs < 0)
        msecs += msecsPerDay;
    return PartOf(part, false, true, 0, msecs);
}

int32_t ExtractPart(TExpOperator part, const TExpToken& value)
{
    int32_t day = 0, msecs = 0;
    switch (value.DataType) {
    case edtDate:
    case edtTime: return DayOrTimePart(part, value.DataType, ReadNodeValue<int32_t>(value));
    case edtTimeStamp:
        // A stamp that cannot be split gives 0 for every part, not NULL.
        if (!SplitTimeStamp(ReadNodeValue<double>(value), day, msecs))
            return 0;
        return PartOf(part, true, true, day, msecs);
    default: return 0;
    }
}

} // namespace

// A 0 also means "not one of these functions", and WritesWholeValue relies on that. ROUND counts 2
// even without places; its second value is then nullptr.
size_t FunctionValueCount(const TExpToken& node)
{
    if (node.Kind != TExpTokenKind::xkFunction)
        return 0;
    if (IsExtractOperator(node.Operator))
        return 1;
    switch (node.Operator) {
    case xoUpper:
    case xoLower:
    case xoLength:
    case xoCast:
    case xoAbs: return 1;
    case xoPos:
    case xoOccurs:
    case xoTrimLeading:
    case xoTrimTrailing:
    case xoTrimBoth:
    case xoRound: return 2;
    case xoSubstring:
    case xoReplace: return 3;
    default: return 0;
    }
}

// Expects i below FunctionValueCount. TRIM's unevaluated argument is the first, the character,
// while its text is the second.
bool EvaluatesArgument(const TExpToken& node, size_t i)
{
    switch (node.Operator) {
    case xoTrimLeading:
    case xoTrimTrailing:
    case xoTrimBoth: return i != 0;
    case xoRound: return i == 0;
    case xoSubstring: return i != 2 || node.GetArgument(2) != nullptr;
    default: return true;
    }
}

bool WritesWholeValue(const TExpToken& node)
{
    // CAST, ABS, ROUND and EXTRACT are left out because some of their paths write only part of w:
    // a CAST of NULL, for instance, sets just the flag. The count is asked too because
    // IsTextFunction does not look at the node's Kind.
    return IsTextFunction(node.Operator) && FunctionValueCount(node) != 0;
}

bool IsTextFunction(TExpOperator op)
{
    switch (op) {
    case xoUpper:
    case xoLower:
    case xoSubstring:
    case xoReplace:
    case xoPos:
    case xoOccurs:
    case xoTrimLeading:
    case xoTrimTrailing:
    case xoTrimBoth:
    case xoLength: return true;
    default: return false;
    }
}

bool ReadsWholeArgument(TExpOperator op, size_t i)
{
    return op == xoSubstring && i != 0;
}

namespace {

// A text function's text: NULL when empty, as empty texts are NULL.
void TextResult(const TExpToken& node, std::string_view text, TEvalSlot& out)
{
    CheckTextResultLength(text.size(), node.Text);
    out.SetText(text, text.empty());
}

} // namespace

// values[0] must not be nullptr, nor may the others the operator reads, apart from SUBSTRING's
// third. As the result may view an argument's text, the argument slots must stay alive until it
// has been written.
void TextFunctionValue(const TExpToken& node, const TEvalSlot* const* values, uint16_t language, uint16_t sort,
                       TEvalSlot& out)
{
    const TEvalSlot& first = *values[0];
    const TExpOperator op = node.Operator;
    out.Kind = TEvalSlot::TKind::Text;
    switch (op) {
    case xoUpper:
    case xoLower:
        // The case of a NULL is NULL, of an empty text an empty text.
        CasedText(op, language, sort, first.Text, out.Buffer);
        CheckTextResultLength(out.Buffer.size(), node.Text);
        out.SetText(out.Buffer, first.IsNull);
        return;
    case xoSubstring: {
        // The count is passed by pointer so that a FOR of 0 stays distinct from no FOR at all.
        const int64_t count = values[2] ? values[2]->Whole : 0;
        TextResult(node, SubstringOf(first.Text, values[1]->Whole, values[2] ? &count : nullptr), out);
        return;
    }
    case xoReplace:
        ReplacedText(first.Text, values[1]->Text, values[2]->Text, out.Buffer);
        TextResult(node, out.Buffer, out);
        return;
    case xoTrimLeading:
    case xoTrimTrailing:
    case xoTrimBoth: TextResult(node, TrimmedText(op, first.Text, values[1]->Text), out); return;
    case xoPos:
    case xoOccurs: {
        out.Kind = TEvalSlot::TKind::Whole;
        const bool isNull = first.IsNull || values[1]->IsNull;
        // The search is skipped when either text is NULL; the 0 is only a filler beside the NULL
        // flag.
        out.SetWhole(isNull ? 0 : SearchedText(op, first.Text, values[1]->Text), isNull);
        return;
    }
    case xoLength:
        // A NULL's length is NULL.
        out.Kind = TEvalSlot::TKind::Whole;
        // An empty text that is not NULL has length 0.
        out.SetWhole(static_cast<int32_t>(first.Text.size()), first.IsNull);
        return;
    case xoAbs:
        // ABS and EXTRACT of a whole number, date or time: NULL for NULL.
        out.Kind = TEvalSlot::TKind::Whole;
        // A slot holds 64 bits whatever the type was, so the node's type supplies the width at
        // which the value wraps.
        out.SetWhole(WholeAbs(node.DataType, first.Whole), first.IsNull);
        return;
    default:
        // An operator not handled here leaves out untouched apart from its Kind.
        if (!IsExtractOperator(op))
            return;
        out.Kind = TEvalSlot::TKind::Whole;
        // Everything that is not a date is taken as a time here, so time stamps must not come this
        // way; ExtractPart handles them from the node.
        out.SetWhole(DayOrTimePart(op, node.GetArgument(0)->DataType, static_cast<int32_t>(first.Whole)),
                     first.IsNull);
        return;
    }
}

void WriteSlotValue(const TEvalSlot& slot, TExpToken& w)
{
    if (slot.Kind == TEvalSlot::TKind::Text) {
        // The text is written even for a NULL, so bytes and size are replaced on every call, and
        // the flag is set afterwards.
        PutTextValue(w, slot.Text, slot.Size);
        w.IsNull = slot.IsNull ? 1 : 0;
    } else if (slot.IsNull) {
        SetNullValue(w);
    } else {
        w.IsNull = 0;
        WriteWholeOfType(w, w.DataType, slot.Whole);
    }
}

void EvaluateFunctionOfValues(const TExpToken& node, const TExpToken* const* values, uint16_t language,
                              uint16_t sort, TExpToken& w, std::string& spare)
{
    const TExpToken& first = *values[0];
    const TExpOperator op = node.Operator;
    // The functions of one number or date give NULL for NULL.
    const bool ofOne = IsExtractOperator(op) || op == xoAbs || op == xoRound;
    // Settled before any argument is read. CAST is not included because AssignConvertedValue deals
    // with NULL itself.
    if (ofOne && first.IsNull) {
        SetNullValue(w);
        return;
    }
    if (IsExtractOperator(op)) {
        WriteIntegerValue(w, ExtractPart(op, first));
        return;
    }
    if (IsTextFunction(op)) {
        // The walker's values seen as slots: the one rule in
        // TextFunctionValue serves it and the compiled steps.
        TEvalSlot slots[MaxFunctionValues];
        const TEvalSlot* arguments[MaxFunctionValues] = {};
        // Each argument is filled in both forms, as text and as whole number, so TextFunctionValue
        // can read whichever it needs; ReadWholeNumber gives 0 for a text. Absent arguments remain
        // nullptr.
        for (size_t i = 0; i < FunctionValueCount(node); ++i)
            if (values[i]) {
                slots[i].SetText(TextView(*values[i]), values[i]->IsNull != 0);
                slots[i].Whole = ReadWholeNumber(*values[i]);
                arguments[i] = &slots[i];
            }
        TEvalSlot result;
        // Borrows the caller's string so that its allocation is reused from row to row. It is
        // handed back only after WriteSlotValue, because the result may be a view into this
        // buffer.
        result.Buffer.swap(spare);
        TextFunctionValue(node, arguments, language, sort, result);
        WriteSlotValue(result, w);
        spare.swap(result.Buffer);
        return;
    }
    switch (op) {
    case xoCast:
        // Cleared first, since AssignConvertedValue sets the flag for a NULL but never resets it.
        w.IsNull = 0;
        AssignConvertedValue(w, first);
        return;
    case xoAbs: EvaluateAbs(first, w); return;
    case xoRound: {
        // Missing places mean 0. The clamp turns -3 into 0 and 40 into 32, and also keeps the cast
        // to uint8_t from wrapping.
        const int32_t places = values[1] ? std::clamp(ReadNodeValue<int32_t>(*values[1]), 0, 32) : 0;
        EvaluateRound(first, static_cast<uint8_t>(places), w);
        return;
    }
    default: return;
    }
}

} // namespace tarn
