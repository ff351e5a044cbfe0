#include "isam/base/ValueFunctions.h"

#include "isam/base/EvalSupport.h"
#include "isam/base/IsoDates.h"
#include "isam/base/Rounding.h"
#include "isam/base/TextFunctions.h"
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
    const auto bits = static_cast<Unsigned>(value);
    return static_cast<Signed>(value < 0 ? static_cast<Unsigned>(Unsigned{0} - bits) : bits);
}

void EvaluateAbs(const TExpToken& value, TExpToken& w)
{
    switch (value.DataType) {
    case edtSmallInt: WriteNodeValue(w, WrappingAbs<int16_t, uint16_t>(ReadNodeValue<int16_t>(value))); break;
    case edtInteger: WriteNodeValue(w, WrappingAbs<int32_t, uint32_t>(ReadNodeValue<int32_t>(value))); break;
    case edtLargeInt: WriteNodeValue(w, WrappingAbs<int64_t, uint64_t>(ReadNodeValue<int64_t>(value))); break;
    case edtWord: WriteNodeValue(w, ReadNodeValue<uint16_t>(value)); break;
    case edtFloat: WriteNodeValue(w, std::fabs(ReadNodeValue<double>(value))); break;
    case edtBCD: {
        const Currency amount = ReadBcdCurrency(value);
        WriteBcdCurrency(w, w.Scale, amount < Currency() ? -amount : amount);
        break;
    }
    default: break;
    }
}

void EvaluateRound(const TExpToken& value, uint8_t places, TExpToken& w)
{
    if (value.DataType == edtFloat)
        WriteNodeValue(w, static_cast<double>(RoundFloat(places, ReadNodeValue<double>(value))));
    else if (value.DataType == edtBCD)
        WriteBcdCurrency(w, w.Scale, RoundCurrency(std::min<uint8_t>(places, 4), ReadBcdCurrency(value)));
}

// EXTRACT: a date has no time part and a time no date part; asking for the
// missing part gives 0.
int32_t ExtractPart(TExpOperator part, const TExpToken& value)
{
    bool hasDate = true, hasTime = true;
    int32_t day = 0, msecs = 0;
    switch (value.DataType) {
    case edtDate:
        day = ReadNodeValue<int32_t>(value);
        hasTime = false;
        break;
    case edtTime: {
        // Time arithmetic may carry a time past midnight (10:30 + 20 hours);
        // the parts are those of its time of day, as its text shows them.
        constexpr int32_t msecsPerDay = 86400000;
        msecs = ReadNodeValue<int32_t>(value) % msecsPerDay;
        if (msecs < 0)
            msecs += msecsPerDay;
        hasDate = false;
        break;
    }
    case edtTimeStamp:
        if (!SplitTimeStamp(ReadNodeValue<double>(value), day, msecs))
            return 0;
        break;
    default: return 0;
    }
    const TDateTime date = DayNumberToDateTime(day);
    int year = 0, month = 0, dayOfMonth = 0;
    if (hasDate)
        tavix::sys::DecodeDate(date, year, month, dayOfMonth);
    switch (part) {
    case xoExtractYear: return year;
    case xoExtractMonth: return month;
    case xoExtractDay: return dayOfMonth;
    case xoExtractWeek: return hasDate ? IsoWeekOfYear(date) : 0;
    case xoExtractDayOfWeek: return hasDate ? IsoDayOfWeek(date) : 0;
    case xoExtractDayOfYear: return hasDate ? DayOfYear(date) : 0;
    case xoExtractHour: return hasTime ? msecs / 3600000 : 0;
    case xoExtractMinute: return hasTime ? msecs / 60000 % 60 : 0;
    case xoExtractSecond: return hasTime ? msecs / 1000 % 60 : 0;
    default: return 0;
    }
}

} // namespace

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
    switch (node.Operator) {
    case xoUpper:
    case xoLower:
    case xoSubstring:
    case xoReplace:
    case xoPos:
    case xoOccurs:
    case xoTrimLeading:
    case xoTrimTrailing:
    case xoTrimBoth:
    case xoLength: return FunctionValueCount(node) != 0;
    default: return false;
    }
}

void EvaluateFunctionOfValues(const TExpToken& node, const TExpToken* const* values, uint16_t language,
                              uint16_t sort, TExpToken& w, std::string& spare)
{
    const TExpToken& first = *values[0];
    const TExpOperator op = node.Operator;
    // The functions of one number, date or text give NULL for NULL.
    const bool ofOne = IsExtractOperator(op) || op == xoLength || op == xoAbs || op == xoRound;
    if (ofOne && first.IsNull) {
        SetNullValue(w);
        return;
    }
    if (IsExtractOperator(op)) {
        WriteIntegerValue(w, ExtractPart(op, first));
        return;
    }
    switch (op) {
    case xoUpper:
    case xoLower:
        // The case of a NULL is NULL, of an empty text an empty text.
        CasedText(op, language, sort, TextView(first), spare);
        WriteTextValue(w, spare);
        w.IsNull = first.IsNull;
        return;
    case xoSubstring: {
        const int64_t count = values[2] ? ReadWholeNumber(*values[2]) : 0;
        WriteTextOrNull(w, SubstringOf(TextView(first), ReadWholeNumber(*values[1]), values[2] ? &count : nullptr));
        return;
    }
    case xoReplace:
        ReplacedText(TextView(first), TextView(*values[1]), TextView(*values[2]), spare);
        WriteTextOrNull(w, spare);
        return;
    case xoPos:
    case xoOccurs:
        if (first.IsNull || values[1]->IsNull)
            SetNullValue(w);
        else
            WriteIntegerValue(w, SearchedText(op, TextView(first), TextView(*values[1])));
        return;
    case xoTrimLeading:
    case xoTrimTrailing:
    case xoTrimBoth: WriteTextOrNull(w, TrimmedText(op, TextView(first), TextView(*values[1]))); return;
    case xoLength: WriteIntegerValue(w, static_cast<int32_t>(TextView(first).size())); return;
    case xoCast:
        w.IsNull = 0;
        AssignConvertedValue(w, first);
        return;
    case xoAbs: EvaluateAbs(first, w); return;
    case xoRound: {
        const int32_t places = values[1] ? std::clamp(ReadNodeValue<int32_t>(*values[1]), 0, 32) : 0;
        EvaluateRound(first, static_cast<uint8_t>(places), w);
        return;
    }
    default: return;
    }
}

} // namespace tarn
