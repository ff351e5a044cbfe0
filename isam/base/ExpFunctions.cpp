// The keyword forms of the expression grammar: the built-in functions with
// their inner keywords, the literal keywords (TRUE, NULL, CURRENT_DATE, ...)
// and the SQL data types that CAST and column definitions read.
#include "isam/base/ExpParser.h"

#include "isam/base/ExpParserNodes.h"

#include <chrono>
#include <ctime>

namespace tarn {

namespace {

using enum TExpTokenKind;
using enum TExpOperator;
using enum TEngineDataType;

// Dates count days from 1 January of year 1 (day 1); 1 January 1970 is this.
constexpr int32_t UnixEpochDayNumber = 719163;
constexpr int32_t MillisecondsPerDay = 86400000;

struct LocalMoment {
    int32_t DayNumber;
    int32_t Milliseconds;
};

LocalMoment CurrentLocalMoment()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const sys_days day = year_month_day(year(local.tm_year + 1900), month(static_cast<unsigned>(local.tm_mon + 1)),
                                        std::chrono::day(static_cast<unsigned>(local.tm_mday)));
    const auto milliseconds = duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    return {static_cast<int32_t>(day.time_since_epoch().count()) + UnixEpochDayNumber,
            ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + static_cast<int32_t>(milliseconds)};
}

struct FunctionForm {
    const char* Keyword;
    TExpOperator Operator;
    TEngineDataType DataType;
};

// Functions whose one argument is an additive expression.
constexpr FunctionForm SingleArgumentFunctions[] = {
    {"LOWER", xoLower, edtString},
    {"UPPER", xoUpper, edtString},
    {"LENGTH", xoLength, edtInteger},
    {"ABS", xoAbs, edtUnknown},
};

constexpr FunctionForm ExtractParts[] = {
    {"YEAR", xoExtractYear, edtInteger},     {"MONTH", xoExtractMonth, edtInteger},
    {"WEEK", xoExtractWeek, edtInteger},     {"DAY", xoExtractDay, edtInteger},
    {"DAYOFWEEK", xoExtractDayOfWeek, edtInteger}, {"DAYOFYEAR", xoExtractDayOfYear, edtInteger},
    {"HOUR", xoExtractHour, edtInteger},     {"MINUTE", xoExtractMinute, edtInteger},
    {"SECOND", xoExtractSecond, edtInteger},
};

enum class TypeArguments { None, PrecisionScale, Length, Blob };

struct DataTypeForm {
    const char* Keyword;
    TEngineDataType DataType;
    TEngineSubType SubType;
    TypeArguments Arguments;
};

constexpr DataTypeForm DataTypeForms[] = {
    {"SMALLINT", edtSmallInt, TEngineSubType::estNone, TypeArguments::None},
    {"WORD", edtWord, TEngineSubType::estNone, TypeArguments::None},
    {"INTEGER", edtInteger, TEngineSubType::estNone, TypeArguments::None},
    {"INT", edtInteger, TEngineSubType::estNone, TypeArguments::None},
    {"LARGEINT", edtLargeInt, TEngineSubType::estNone, TypeArguments::None},
    {"AUTOINC", edtInteger, TEngineSubType::estAutoInc, TypeArguments::None},
    {"DECIMAL", edtBCD, TEngineSubType::estNone, TypeArguments::PrecisionScale},
    {"NUMERIC", edtBCD, TEngineSubType::estNone, TypeArguments::PrecisionScale},
    {"FLOAT", edtFloat, TEngineSubType::estNone, TypeArguments::PrecisionScale},
    {"MONEY", edtFloat, TEngineSubType::estMoney, TypeArguments::None},
    {"CHARACTER", edtString, TEngineSubType::estNone, TypeArguments::Length},
    {"CHAR", edtString, TEngineSubType::estNone, TypeArguments::Length},
    {"VARCHAR", edtString, TEngineSubType::estNone, TypeArguments::Length},
    {"BYTES", edtBytes, TEngineSubType::estNone, TypeArguments::Length},
    {"VARBYTES", edtBytes, TEngineSubType::estNone, TypeArguments::Length},
    {"BINARY", edtBytes, TEngineSubType::estNone, TypeArguments::Length},
    {"VARBINARY", edtBytes, TEngineSubType::estNone, TypeArguments::Length},
    {"DATE", edtDate, TEngineSubType::estNone, TypeArguments::None},
    {"TIME", edtTime, TEngineSubType::estNone, TypeArguments::None},
    {"TIMESTAMP", edtTimeStamp, TEngineSubType::estNone, TypeArguments::None},
    {"BOOLEAN", edtBoolean, TEngineSubType::estNone, TypeArguments::None},
    {"BOOL", edtBoolean, TEngineSubType::estNone, TypeArguments::None},
    {"BIT", edtBoolean, TEngineSubType::estNone, TypeArguments::None},
    {"BLOB", edtBlob, TEngineSubType::estBinary, TypeArguments::Blob},
    {"LONGVARBINARY", edtBlob, TEngineSubType::estBinary, TypeArguments::None},
    {"LONGVARCHAR", edtBlob, TEngineSubType::estMemo, TypeArguments::None},
    {"MEMO", edtBlob, TEngineSubType::estMemo, TypeArguments::None},
    {"GRAPHIC", edtBlob, TEngineSubType::estGraphic, TypeArguments::None},
};

} // namespace

void TExpressionParser::RequireLeftParenthesis(const std::string& keyword)
{
    NextToken();
    if (!TokenIs('('))
        RaiseExpected("Left parentheses expected after " + keyword + " keyword, instead found '");
    NextToken();
}

void TExpressionParser::RequireRightParenthesis(const std::string& fixedText)
{
    if (!TokenIs(')'))
        RaiseExpected(fixedText);
    NextToken();
}

TExpToken* TExpressionParser::ParseFunction(const std::string& name, TExpParseFlags flags)
{
    auto newFunction = [&](TExpOperator op, TEngineDataType type) {
        return NewExpNode(xkFunction, op, name, type);
    };
    auto requireKeyword = [this](const char* keyword, const std::string& fixedText) {
        if (!IsKeyword(keyword))
            RaiseExpected(fixedText);
        NextToken();
    };
    auto pluralEnd = [](const std::string& keyword) {
        return "Right parentheses expected after " + keyword + " function arguments, instead found '";
    };
    auto singularEnd = [](const std::string& keyword) {
        return "Right parentheses expected after " + keyword + " function argument, instead found '";
    };

    for (const FunctionForm& form : SingleArgumentFunctions) {
        if (!IsKeyword(form.Keyword))
            continue;
        TExpTreePtr node = newFunction(form.Operator, form.DataType);
        RequireLeftParenthesis(form.Keyword);
        node->SetArgument(0, ParseAdditive(flags));
        RequireRightParenthesis(singularEnd(form.Keyword));
        return node.release();
    }

    if (IsKeyword("SUBSTRING")) {
        TExpTreePtr node = newFunction(xoSubstring, edtString);
        RequireLeftParenthesis("SUBSTRING");
        node->SetArgument(0, ParseAdditive(flags));
        requireKeyword("FROM", "FROM keyword expected after first SUBSTRING function argument, instead found '");
        node->SetArgument(1, ParseAdditive(flags));
        if (IsKeyword("FOR")) {
            NextToken();
            node->SetArgument(2, ParseAdditive(flags));
        }
        RequireRightParenthesis(pluralEnd("SUBSTRING"));
        return node.release();
    }
    if (IsKeyword("REPLACE")) {
        TExpTreePtr node = newFunction(xoReplace, edtString);
        RequireLeftParenthesis("REPLACE");
        node->SetArgument(0, ParseAdditive(flags));
        requireKeyword("WITH", "WITH keyword expected after first REPLACE function argument, instead found '");
        node->SetArgument(1, ParseAdditive(flags));
        requireKeyword("IN", "IN keyword expected after second REPLACE function argument, instead found '");
        node->SetArgument(2, ParseAdditive(flags));
        RequireRightParenthesis(pluralEnd("REPLACE"));
        return node.release();
    }
    for (const auto& [keyword, op] : {std::pair{"POS", xoPos}, std::pair{"OCCURS", xoOccurs}}) {
        if (!IsKeyword(keyword))
            continue;
        TExpTreePtr node = newFunction(op, edtInteger);
        RequireLeftParenthesis(keyword);
        node->SetArgument(0, ParseAdditive(flags));
        requireKeyword("IN", "IN keyword expected after first " + std::string(keyword) +
                                 " function argument, instead found '");
        node->SetArgument(1, ParseAdditive(flags));
        RequireRightParenthesis(pluralEnd(keyword));
        return node.release();
    }
    if (IsKeyword("CAST")) {
        TExpTreePtr node = newFunction(xoCast, edtUnknown);
        RequireLeftParenthesis("CAST");
        node->SetArgument(0, ParseAdditive(flags));
        requireKeyword("AS", "AS keyword expected after first CAST function argument, instead found '");
        ParseDataType(node.get(), flags, false);
        RequireRightParenthesis(pluralEnd("CAST"));
        return node.release();
    }
    if (IsKeyword("TRIM")) {
        TExpTreePtr node = newFunction(xoTrimBoth, edtString);
        RequireLeftParenthesis("TRIM");
        if (IsKeyword("LEADING"))
            node->Operator = xoTrimLeading;
        else if (IsKeyword("TRAILING"))
            node->Operator = xoTrimTrailing;
        else if (!IsKeyword("BOTH"))
            RaiseExpected("LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found '");
        NextToken();
        node->SetArgument(0, ParsePrimary(flags));
        requireKeyword("FROM", "FROM keyword expected after second TRIM function argument, instead found '");
        node->SetArgument(1, ParseAdditive(flags));
        RequireRightParenthesis(pluralEnd("TRIM"));
        return node.release();
    }
    if (IsKeyword("EXTRACT")) {
        TExpTreePtr node = newFunction(xoNone, edtInteger);
        RequireLeftParenthesis("EXTRACT");
        for (const FunctionForm& part : ExtractParts)
            if (IsKeyword(part.Keyword))
                node->Operator = part.Operator;
        if (node->Operator == xoNone)
            RaiseExpected("YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, or SECOND keyword expected "
                          "after EXTRACT keyword, instead found '");
        NextToken();
        requireKeyword("FROM", "FROM keyword expected after second EXTRACT function argument, instead found '");
        node->SetArgument(0, ParseAdditive(flags));
        RequireRightParenthesis(pluralEnd("EXTRACT"));
        return node.release();
    }
    if (IsKeyword("ROUND")) {
        TExpTreePtr node = newFunction(xoRound, edtUnknown);
        RequireLeftParenthesis("ROUND");
        node->SetArgument(0, ParseAdditive(flags));
        const TExpToken& value = *node->Arguments[0];
        node->DataType = value.DataType;
        node->SetValueSize(value.Size);
        node->Scale = value.Scale;
        if (IsKeyword("TO")) {
            NextToken();
            node->SetArgument(1, ParsePrimary(flags));
        }
        RequireRightParenthesis(pluralEnd("ROUND"));
        return node.release();
    }
    for (const auto& [keyword, op] : {std::pair{"IF", xoIf}, std::pair{"IFNULL", xoIfNull}}) {
        if (!IsKeyword(keyword))
            continue;
        const std::string word = keyword;
        TExpTreePtr node = newFunction(op, edtUnknown);
        RequireLeftParenthesis(word);
        node->SetArgument(0, ParseExpression(op == xoIf ? flags | pxPredicates : flags));
        // THEN and ELSE may each be written as a comma.
        if (!IsKeyword("THEN") && !TokenIs(','))
            RaiseExpected("THEN keyword or comma expected after first " + word + " function argument, instead found '");
        NextToken();
        node->SetArgument(1, ParseAdditive(flags));
        if (!IsKeyword("ELSE") && !TokenIs(','))
            RaiseExpected("ELSE keyword or comma expected after second " + word +
                          " function argument, instead found '");
        NextToken();
        node->SetArgument(2, ParseAdditive(flags));
        RequireRightParenthesis(pluralEnd(word));
        return node.release();
    }
    if (IsKeyword("COALESCE")) {
        TExpTreePtr node = newFunction(xoCoalesce, edtUnknown);
        RequireLeftParenthesis("COALESCE");
        node->SetArgument(0, ParseAdditive(flags));
        while (TokenIs(',')) {
            NextToken();
            node->SetArgument(node->Arguments.size(), ParseAdditive(flags));
        }
        RequireRightParenthesis("Expected right parentheses after COALESCE expression arguments, instead found '");
        return node.release();
    }
    for (const auto& [keyword, op, type] : {std::tuple{"TEXTSEARCH", xoTextSearch, edtBoolean},
                                            std::tuple{"TEXTOCCURS", xoTextOccurs, edtWord}}) {
        if (!IsKeyword(keyword))
            continue;
        TExpTreePtr node = newFunction(op, type);
        RequireLeftParenthesis(keyword);
        node->SetArgument(0, ParseAdditive(flags));
        requireKeyword("IN", "IN keyword expected after first " + std::string(keyword) +
                                 " function argument, instead found '");
        node->SetArgument(1, ParsePrimary(flags));
        RequireRightParenthesis(singularEnd(keyword));
        return node.release();
    }
    for (const auto& [keyword, op] :
         {std::pair{"LASTAUTOINC", xoLastAutoInc}, std::pair{"IDENT_CURRENT", xoIdentCurrent}}) {
        if (!IsKeyword(keyword))
            continue;
        TExpTreePtr node = newFunction(op, edtInteger);
        RequireLeftParenthesis(keyword);
        node->SetArgument(0, ParsePrimary(flags));
        RequireRightParenthesis(singularEnd(keyword));
        return node.release();
    }
    return nullptr;
}

TExpToken* TExpressionParser::ParseLiteralKeyword(const std::string& name)
{
    TExpTreePtr node;
    if (IsKeyword("TRUE") || IsKeyword("FALSE")) {
        node = NewExpConstant(name, edtBoolean, static_cast<int16_t>(IsKeyword("TRUE") ? 1 : 0));
    } else if (IsKeyword("NULL")) {
        node = NewExpNode(xkConstant, xoNone, name);
        node->IsNull = 1;
    } else if (IsKeyword("CURRENT_DATE") || IsKeyword("CURRENT_TIME") || IsKeyword("CURRENT_TIMESTAMP")) {
        const LocalMoment now = CurrentLocalMoment();
        std::string keyword = "CURRENT_DATE";
        if (IsKeyword("CURRENT_DATE")) {
            node = NewExpConstant(name, edtDate, now.DayNumber);
        } else if (IsKeyword("CURRENT_TIME")) {
            keyword = "CURRENT_TIME";
            node = NewExpConstant(name, edtTime, now.Milliseconds);
        } else {
            keyword = "CURRENT_TIMESTAMP";
            node = NewExpConstant(name, edtTimeStamp,
                                  static_cast<double>(now.DayNumber) * MillisecondsPerDay + now.Milliseconds);
        }
        NextToken();
        if (TokenIs('(')) {
            NextToken();
            RequireRightParenthesis("Right parentheses expected after first " + keyword +
                                    " function parentheses, instead found '");
        }
        return node.release();
    } else {
        return nullptr;
    }
    NextToken();
    return node.release();
}

void TExpressionParser::ParseDataType(TExpToken* node, TExpParseFlags flags, bool typeOptional)
{
    const DataTypeForm* form = nullptr;
    for (const DataTypeForm& candidate : DataTypeForms)
        if (IsKeyword(candidate.Keyword)) {
            form = &candidate;
            break;
        }
    if (!form) {
        if (typeOptional)
            return;
        RaiseExpected("SQL data type keyword expected, instead found '");
    }
    // Messages name the type as listed, whatever the case of the text.
    const std::string typeName = form->Keyword;
    node->DataType = form->DataType;
    node->SubType = form->SubType;
    NextToken();
    switch (form->Arguments) {
    case TypeArguments::None:
        return;
    case TypeArguments::PrecisionScale:
        if (!TokenIs('('))
            return;
        NextToken();
        node->SetArgument(1, ParsePrimary(flags));
        if (TokenIs(')')) {
            NextToken();
            return;
        }
        if (!TokenIs(','))
            RaiseExpected("Comma expected after first " + typeName + " argument, instead found '");
        NextToken();
        node->SetArgument(2, ParsePrimary(flags));
        RequireRightParenthesis("Right parentheses expected after " + typeName + " data type arguments, instead found '");
        return;
    case TypeArguments::Length:
        if (!TokenIs('('))
            RaiseExpected("Left parentheses expected after " + typeName + " data type, instead found '");
        NextToken();
        node->SetArgument(1, ParsePrimary(flags));
        RequireRightParenthesis("Right parentheses expected after " + typeName + " data type arguments, instead found '");
        return;
    case TypeArguments::Blob:
        if (!TokenIs('('))
            return;
        node->SubType = TEngineSubType::estNone;
        NextToken();
        node->SetArgument(1, ParsePrimary(flags));
        if (!TokenIs(','))
            RaiseExpected("Comma expected after first " + typeName + " argument, instead found '");
        NextToken();
        node->SetArgument(2, ParsePrimary(flags));
        RequireRightParenthesis("Right parentheses expected after " + typeName + " data type arguments, instead found '");
        return;
    }
}

} // namespace tarn
