// Evaluation of the built-in functions, the aggregates (one record's value;
// the SQL engine accumulates) and the predicates LIKE, IN, BETWEEN. Text
// functions that leave an empty text give NULL, as empty texts are NULL
// throughout the engine.
#include "isam/base/EvalSupport.h"

#include "isam/base/CursorServices.h"
#include "isam/base/IsoDates.h"
#include "isam/base/LocaleCompare.h"
#include "isam/base/Operators.h"
#include "isam/base/PatternMatch.h"
#include "isam/base/Rounding.h"
#include "isam/base/StringUtils.h"
#include "isam/base/TextResultLimit.h"
#include "isam/base/ValueConversion.h"
#include "isam/base/ValueStorage.h"
#include "isam/base/StatementServices.h"

#include <algorithm>
#include <cmath>

namespace tarn {

using enum TExpTokenKind;
using enum TExpOperator;
using enum TEngineDataType;

namespace {

void WriteTextOrNull(TExpToken& w, const std::string& text)
{
    WriteTextValue(w, text);
    if (text.empty())
        w.IsNull = 1;
}

void WriteInteger(TExpToken& w, int32_t value)
{
    w.IsNull = 0;
    WriteNodeValue(w, value);
}

// The value of an evaluated argument taken over unchanged when the types
// agree (texts keep their own length), else converted into w's type.
void TakeValue(TExpToken& w, const TExpToken& source)
{
    if (source.IsNull) {
        SetNullValue(w);
        return;
    }
    if (source.DataType == w.DataType && source.SubType == w.SubType) {
        w.SetValueSize(source.Size);
        w.SetBufferSize(static_cast<int32_t>(source.Value.size()));
        std::fill(w.Value.begin(), w.Value.end(), 0);
        std::copy(source.Value.begin(), source.Value.end(), w.Value.begin());
        w.IsNull = 0;
        return;
    }
    w.IsNull = 0;
    AssignConvertedValue(w, source);
}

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

// The cursor that answers for a column: its source table's, else the owner
// itself when it is a cursor.
TCursorServices* CursorFor(const TSourceTable* table, TExpressionOwner* owner)
{
    if (table)
        return SourceTableCursor(table);
    return dynamic_cast<TCursorServices*>(owner);
}

} // namespace

void TExpressionEvaluator::EvaluateFunction(const TExpToken& node, TExpToken& w)
{
    // The functions of one value give NULL for NULL.
    const auto ofFirstArgument = [&](auto&& write) {
        TEvalResult value = EvaluateArgument(node, 0);
        if (value->IsNull)
            SetNullValue(w);
        else
            write(*value);
    };
    if (IsExtractOperator(node.Operator)) {
        ofFirstArgument([&](const TExpToken& value) { WriteInteger(w, ExtractPart(node.Operator, value)); });
        return;
    }
    switch (node.Operator) {
    case xoSum:
    case xoRunSum:
    case xoMin:
    case xoMax:
    case xoAvg: TakeValue(w, *EvaluateArgument(node, 0)); return;
    case xoCount: {
        // COUNT(*) counts every row: there is no value to look at.
        const TExpToken* argument = node.GetArgument(0);
        const bool counted = argument && argument->Kind == xkColumn && argument->ColumnName == "*"
                                 ? true
                                 : !EvaluateArgument(node, 0)->IsNull;
        if (counted)
            WriteInteger(w, 1);
        else
            SetNullValue(w);
        return;
    }
    case xoUpper:
    case xoLower: {
        TEvalResult value = EvaluateArgument(node, 0);
        std::string text = NodeText(*value);
        if (node.Operator == xoUpper)
            UpperCaseWithLocale(Language, Sort, text);
        else
            LowerCaseWithLocale(Language, Sort, text);
        WriteTextValue(w, text);
        w.IsNull = value->IsNull;
        return;
    }
    case xoSubstring: {
        const std::string text = NodeText(*EvaluateArgument(node, 0));
        const int64_t start = std::max<int64_t>(1, ReadWholeNumber(*EvaluateArgument(node, 1)));
        const int64_t length = static_cast<int64_t>(text.size());
        int64_t count = node.GetArgument(2) ? ReadWholeNumber(*EvaluateArgument(node, 2)) : length - start + 1;
        count = std::max<int64_t>(0, count);
        // A start beyond the end has no characters to take, FOR or not.
        std::string part;
        if (start <= length)
            part = text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(std::min(count, length - start + 1)));
        WriteTextOrNull(w, part);
        return;
    }
    case xoReplace: {
        const std::string search = NodeText(*EvaluateArgument(node, 0));
        const std::string replacement = NodeText(*EvaluateArgument(node, 1));
        const std::string text = NodeText(*EvaluateArgument(node, 2));
        std::string result = text;
        if (!search.empty() && search != replacement) {
            // Each nesting level multiplies the length: sized before it is built.
            CheckTextResultLength(ReplacedLength(search, replacement, text), "REPLACE");
            ReplaceAll(search, replacement, text, result);
        }
        WriteTextOrNull(w, result);
        return;
    }
    case xoPos:
    case xoOccurs: {
        TEvalResult search = EvaluateArgument(node, 0);
        TEvalResult text = EvaluateArgument(node, 1);
        if (text->IsNull || search->IsNull) {
            SetNullValue(w);
            return;
        }
        const std::string s = NodeText(*search);
        const std::string t = NodeText(*text);
        WriteInteger(w, static_cast<int32_t>(node.Operator == xoPos ? TextPos(s, t) : CountOccurrences(s, t)));
        return;
    }
    case xoTrimLeading:
    case xoTrimTrailing:
    case xoTrimBoth: {
        const std::string character = NodeText(*node.GetArgument(0));
        std::string text = NodeText(*EvaluateArgument(node, 1));
        if (!character.empty()) {
            if (node.Operator == xoTrimLeading)
                TrimLeadingChar(text, character[0]);
            else if (node.Operator == xoTrimTrailing)
                TrimTrailingChar(text, character[0]);
            else
                TrimChar(text, character[0]);
        }
        WriteTextOrNull(w, text);
        return;
    }
    case xoLength:
        ofFirstArgument(
            [&](const TExpToken& value) { WriteInteger(w, static_cast<int32_t>(NodeText(value).size())); });
        return;
    case xoCast: {
        TEvalResult value = EvaluateArgument(node, 0);
        w.IsNull = 0;
        AssignConvertedValue(w, *value);
        return;
    }
    case xoIf: {
        const bool condition = ReadNodeValue<int16_t>(*EvaluateArgument(node, 0)) != 0;
        w.IsNull = 0;
        AssignConvertedValue(w, *EvaluateArgument(node, condition ? 1 : 2));
        return;
    }
    case xoCoalesce:
        for (size_t i = 0; i < node.Arguments.size(); ++i) {
            TEvalResult value = EvaluateArgument(node, i);
            if (!value->IsNull) {
                w.IsNull = 0;
                AssignConvertedValue(w, *value);
                return;
            }
        }
        SetNullValue(w);
        return;
    case xoIfNull: {
        const bool isNull = EvaluateArgument(node, 0)->IsNull != 0;
        w.IsNull = 0;
        AssignConvertedValue(w, *EvaluateArgument(node, isNull ? 1 : 2));
        return;
    }
    case xoAbs:
        ofFirstArgument([&](const TExpToken& value) { EvaluateAbs(value, w); });
        return;
    case xoRound:
        ofFirstArgument([&](const TExpToken& value) {
            const TExpToken* places = node.GetArgument(1);
            const int32_t count = places ? std::clamp(ReadNodeValue<int32_t>(*places), 0, 32) : 0;
            EvaluateRound(value, static_cast<uint8_t>(count), w);
        });
        return;
    case xoTextSearch:
    case xoTextOccurs: {
        const std::string search = NodeText(*EvaluateArgument(node, 0));
        TEvalResult column = EvaluateArgument(node, 1);
        const std::string text = NodeText(*column);
        const TSourceTable* table = column->SourceTable ? column->SourceTable : node.GetArgument(1)->SourceTable;
        TCursorServices* cursor = CursorFor(table, Owner);
        w.IsNull = 0;
        if (node.Operator == xoTextSearch)
            WriteBooleanValue(w, cursor && cursor->MatchText(column->FieldNo, search.data(), search.size(),
                                                             text.data(), text.size()));
        else
            WriteInteger(w, cursor ? cursor->CountTextOccurrences(column->FieldNo, search.data(), search.size(),
                                                                  text.data(), text.size())
                                   : 0);
        return;
    }
    case xoLastAutoInc:
    case xoIdentCurrent: {
        TCursorServices* cursor = node.SourceTable ? SourceTableCursor(node.SourceTable) : nullptr;
        WriteInteger(w, cursor ? cursor->GetLastAutoIncValue() : 0);
        return;
    }
    default: return;
    }
}

void TExpressionEvaluator::EvaluatePredicate(const TExpToken& node, TExpToken& w)
{
    w.IsNull = 0;
    bool holds = false;
    bool negated = false;
    switch (node.Operator) {
    case xoNotLike: negated = true; [[fallthrough]];
    case xoLike: {
        TEvalResult text = EvaluateArgument(node, 0);
        TEvalResult pattern = EvaluateArgument(node, 1);
        holds = !text->IsNull && !pattern->IsNull &&
                IsLikeMatch(Language, Sort, NodeText(*text), NodeText(*pattern));
        break;
    }
    case xoNotInList: negated = true; [[fallthrough]];
    case xoInList: {
        TEvalResult value = EvaluateArgument(node, 0);
        TEvalResult test = TEvalResult::Fresh();
        for (size_t i = 1; i < node.Arguments.size() && !holds; ++i) {
            TEvalResult item = EvaluateArgument(node, i);
            test->DataType = edtBoolean;
            test->SetValueSize(2);
            WriteBooleanValue(*test, false);
            EvaluateBinary(xoEqual, *value, *item, *test, Language, Sort);
            holds = ReadNodeValue<int16_t>(*test) != 0;
        }
        break;
    }
    case xoNotInSelect: negated = true; [[fallthrough]];
    case xoInSelect: {
        const TExpToken* select = node.GetArgument(1);
        // The sub-select is handed nodes of its own to link into its
        // condition, never the tree's constants.
        TEvalResult value = EvaluateArgument(node, 0, true);
        TEvalResult column = EvaluateArgument(node, 1, true);
        TEvalResult condition = TEvalResult::Fresh();
        condition->Kind = xkBinary;
        condition->Operator = xoEqual;
        condition->DataType = edtBoolean;
        condition->SetValueSize(2);
        condition->Left = value.get();
        condition->Right = column.get();
        TQueryServices* query = select ? select->SubQuery : nullptr;
        if (query && !query->FindSubSelectValue(*condition, holds)) {
            try {
                query->ApplyFilterCondition(*condition);
            } catch (...) {
                condition->Left = condition->Right = nullptr;
                throw;
            }
            TCursorServices* cursor = query->ResultCursor();
            holds = cursor && cursor->GetRecordCount() > 0;
        }
        condition->Left = condition->Right = nullptr;
        break;
    }
    case xoNotBetween: negated = true; [[fallthrough]];
    case xoBetween: {
        TEvalResult value = EvaluateArgument(node, 0);
        TEvalResult test = TEvalResult::Fresh();
        test->DataType = edtBoolean;
        test->SetValueSize(2);
        WriteBooleanValue(*test, false);
        EvaluateBinary(xoGreaterOrEqual, *value, *EvaluateArgument(node, 1), *test, Language, Sort);
        if (ReadNodeValue<int16_t>(*test) != 0) {
            WriteBooleanValue(*test, false);
            EvaluateBinary(xoLessOrEqual, *value, *EvaluateArgument(node, 2), *test, Language, Sort);
            holds = ReadNodeValue<int16_t>(*test) != 0;
        }
        break;
    }
    default: return;
    }
    WriteBooleanValue(w, holds != negated);
}

} // namespace tarn
