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
// 24 * 60 * 60 * 1000. A timestamp is the day number times this plus the milliseconds of the day.
constexpr int32_t MillisecondsPerDay = 86400000;

// A local date and time of day taken from a single clock reading, so the two halves cannot fall on
// different sides of midnight.
struct LocalMoment {
    int32_t DayNumber;
    // Counted from local midnight.
    int32_t Milliseconds;
};

// Splits the clock into a calendar day and a time of day, both in the local time zone. A local
// time of 00:00:01.250 on 2 January 1970 gives day 719164 and 1250 milliseconds.
LocalMoment CurrentLocalMoment()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    // Fills the caller's structure rather than a shared static one, so threads parsing at the same
    // time do not overwrite each other's result.
    localtime_r(&seconds, &local);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become January 2024. sys_days
    // serves only as a day counter for the local date; no time zone is applied to it.
    const sys_days day = year_month_day(year(local.tm_year + 1900), month(static_cast<unsigned>(local.tm_mon + 1)),
                                        std::chrono::day(static_cast<unsigned>(local.tm_mday)));
    // std::tm stops at whole seconds, so the fraction is taken from the clock reading itself.
    const auto milliseconds = duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    // For 13:05:07.250 the time part is ((13 * 60 + 5) * 60 + 7) * 1000 + 250 = 47107250.
    return {static_cast<int32_t>(day.time_since_epoch().count()) + UnixEpochDayNumber,
            ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + static_cast<int32_t>(milliseconds)};
}

// Ties a keyword to the operator and result type its node receives. edtUnknown means that the
// keyword alone does not settle the type, as with ABS.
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

// What may follow a type's keyword: nothing; an optional precision with an optional scale; a
// required length; or an optional list that, once opened, needs two arguments.
enum class TypeArguments { None, PrecisionScale, Length, Blob };

// One accepted type keyword with the type and subtype it writes into the node and the argument
// form ParseDataType then reads.
struct DataTypeForm {
    const char* Keyword;
    TEngineDataType DataType;
    TEngineSubType SubType;
    TypeArguments Arguments;
};

// Synonyms are separate rows with the same codes, so nothing in the node's type tells BOOL from
// BIT or CHAR from VARCHAR. A new keyword needs only a row here unless it takes its arguments in a
// new form.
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

// Expects the current token to be the keyword itself and leaves the first token inside the
// parentheses current.
void TExpressionParser::RequireLeftParenthesis(const std::string& keyword)
{
    NextToken();
    if (!TokenIs('('))
        RaiseExpected("Left parentheses expected after " + keyword + " keyword, instead found '");
    NextToken();
}

// Expects the closing parenthesis to be current already and moves past it, so a finished call
// leaves the parser on the token that follows.
void TExpressionParser::RequireRightParenthesis(const std::string& fixedText)
{
    if (!TokenIs(')'))
        RaiseExpected(fixedText);
    NextToken();
}

// Tries the current token against each function form in turn. A match reads the whole call through
// its right parenthesis and returns a node the caller owns; until then a TExpTreePtr holds it, so
// an error raised halfway frees the partial tree. Arguments are stored by fixed position, and
// these positions are what the evaluator asks for.
TExpToken* TExpressionParser::ParseFunction(const std::string& name, TExpParseFlags flags)
{
    // The call's node with its left parenthesis read.
    auto openCall = [&](const std::string& keyword, TExpOperator op, TEngineDataType type) {
        // The node is created with the caller's name, while the keyword serves only the error
        // message.
        TExpTreePtr node = NewExpNode(xkFunction, op, name, type);
        RequireLeftParenthesis(keyword);
        return node;
    };
    // Most calls begin with an additive expression.
    auto openCallWithOperand = [&](const std::string& keyword, TExpOperator op, TEngineDataType type) {
        TExpTreePtr node = openCall(keyword, op, type);
        node->SetArgument(0, ParseAdditive(flags));
        return node;
    };
    // The inner keyword that introduces the next argument.
    auto requireKeyword = [this](const char* keyword, const char* ordinal, const std::string& function) {
        // The ordinal only words the message; it does not choose an argument position.
        if (!IsKeyword(keyword))
            RaiseExpected(std::string(keyword) + " keyword expected after " + ordinal + " " + function +
                          " function argument, instead found '");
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
        TExpTreePtr node = openCallWithOperand(form.Keyword, form.Operator, form.DataType);
        RequireRightParenthesis(singularEnd(form.Keyword));
        return node.release();
    }

    if (IsKeyword("SUBSTRING")) {
        TExpTreePtr node = openCallWithOperand("SUBSTRING", xoSubstring, edtString);
        requireKeyword("FROM", "first", "SUBSTRING");
        node->SetArgument(1, ParseAdditive(flags));
        // The length is optional. Without FOR, argument 2 is never set, so SUBSTRING(a FROM 2) has
        // two arguments and SUBSTRING(a FROM 2 FOR 3) has three.
        if (IsKeyword("FOR")) {
            NextToken();
            node->SetArgument(2, ParseAdditive(flags));
        }
        RequireRightParenthesis(pluralEnd("SUBSTRING"));
        return node.release();
    }
    // The arguments keep their written order, which puts the text to work on last: in REPLACE('a'
    // WITH 'b' IN c), 'a' is argument 0, 'b' is 1 and c is 2.
    if (IsKeyword("REPLACE")) {
        TExpTreePtr node = openCallWithOperand("REPLACE", xoReplace, edtString);
        requireKeyword("WITH", "first", "REPLACE");
        node->SetArgument(1, ParseAdditive(flags));
        requireKeyword("IN", "second", "REPLACE");
        node->SetArgument(2, ParseAdditive(flags));
        RequireRightParenthesis(pluralEnd("REPLACE"));
        return node.release();
    }
    // "keyword(search IN text)": the position functions search any text
    // expression, the text searches one column, read as a primary.
    struct InFunctionForm {
        const char* Keyword;
        TExpOperator Operator;
        TEngineDataType DataType;
        bool TextSearch;
    };
    // The four forms differ only in operator, result type and the TextSearch flag, which selects
    // both how argument 1 is read and how the closing message is worded.
    for (const InFunctionForm& form : {InFunctionForm{"POS", xoPos, edtInteger, false},
                                       InFunctionForm{"OCCURS", xoOccurs, edtInteger, false},
                                       InFunctionForm{"TEXTSEARCH", xoTextSearch, edtBoolean, true},
                                       InFunctionForm{"TEXTOCCURS", xoTextOccurs, edtWord, true}}) {
        if (!IsKeyword(form.Keyword))
            continue;
        TExpTreePtr node = openCallWithOperand(form.Keyword, form.Operator, form.DataType);
        requireKeyword("IN", "first", form.Keyword);
        node->SetArgument(1, form.TextSearch ? ParsePrimary(flags) : ParseAdditive(flags));
        RequireRightParenthesis(form.TextSearch ? singularEnd(form.Keyword) : pluralEnd(form.Keyword));
        return node.release();
    }
    if (IsKeyword("CAST")) {
        TExpTreePtr node = openCallWithOperand("CAST", xoCast, edtUnknown);
        requireKeyword("AS", "first", "CAST");
        // The target type is written onto the CAST node itself, and its length, precision or scale
        // go to arguments 1 and 2, behind the value. CAST(x AS DECIMAL(10, 2)) therefore holds x,
        // 10 and 2.
        ParseDataType(node.get(), flags, false);
        RequireRightParenthesis(pluralEnd("CAST"));
        return node.release();
    }
    if (IsKeyword("TRIM")) {
        // The node starts as xoTrimBoth, so BOTH only has to be recognised while the other two
        // words replace the operator. One of the three must be written; there is no default.
        TExpTreePtr node = openCall("TRIM", xoTrimBoth, edtString);
        if (IsKeyword("LEADING"))
            node->Operator = xoTrimLeading;
        else if (IsKeyword("TRAILING"))
            node->Operator = xoTrimTrailing;
        else if (!IsKeyword("BOTH"))
            RaiseExpected("LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found '");
        NextToken();
        // Argument 0 is what stands before FROM, and argument 1 is the text to trim.
        node->SetArgument(0, ParsePrimary(flags));
        requireKeyword("FROM", "second", "TRIM");
        node->SetArgument(1, ParseAdditive(flags));
        RequireRightParenthesis(pluralEnd("TRIM"));
        return node.release();
    }
    if (IsKeyword("EXTRACT")) {
        // xoNone marks that no part has been recognised yet. The part ends up in the operator and
        // not in an argument, which is why the value after FROM becomes argument 0.
        TExpTreePtr node = openCall("EXTRACT", xoNone, edtInteger);
        for (const FunctionForm& part : ExtractParts)
            if (IsKeyword(part.Keyword))
                node->Operator = part.Operator;
        if (node->Operator == xoNone)
            RaiseExpected("YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, or SECOND keyword expected "
                          "after EXTRACT keyword, instead found '");
        NextToken();
        requireKeyword("FROM", "second", "EXTRACT");
        node->SetArgument(0, ParseAdditive(flags));
        RequireRightParenthesis(pluralEnd("EXTRACT"));
        return node.release();
    }
    if (IsKeyword("ROUND")) {
        TExpTreePtr node = openCallWithOperand("ROUND", xoRound, edtUnknown);
        // ROUND takes over the type, size and scale its operand has at this point of parsing. The
        // reference points into argument 0, so that argument must already be set.
        const TExpToken& value = *node->Arguments[0];
        node->DataType = value.DataType;
        node->SetValueSize(value.Size);
        node->Scale = value.Scale;
        // TO is optional; without it the node has only argument 0.
        if (IsKeyword("TO")) {
            NextToken();
            node->SetArgument(1, ParsePrimary(flags));
        }
        RequireRightParenthesis(pluralEnd("ROUND"));
        return node.release();
    }
    // IF and IFNULL share one shape of three required arguments. IF(a > 1, b, c) and IF(a > 1 THEN
    // b ELSE c) are read alike, and the two separators may be mixed.
    for (const auto& [keyword, op] : {std::pair{"IF", xoIf}, std::pair{"IFNULL", xoIfNull}}) {
        if (!IsKeyword(keyword))
            continue;
        const std::string word = keyword;
        TExpTreePtr node = openCall(word, op, edtUnknown);
        // Only IF adds pxPredicates for its first argument, since that is a condition; IFNULL
        // reads a value under the caller's flags. The later arguments use the unchanged flags in
        // both cases.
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
        TExpTreePtr node = openCallWithOperand("COALESCE", xoCoalesce, edtUnknown);
        while (TokenIs(',')) {
            NextToken();
            // The current argument count is the next free position, so COALESCE(a, b, c) fills 0,
            // 1 and 2. A single argument is accepted as well.
            node->SetArgument(node->Arguments.size(), ParseAdditive(flags));
        }
        RequireRightParenthesis("Expected right parentheses after COALESCE expression arguments, instead found '");
        return node.release();
    }
    // Both take one primary and are typed INTEGER at once.
    for (const auto& [keyword, op] :
         {std::pair{"LASTAUTOINC", xoLastAutoInc}, std::pair{"IDENT_CURRENT", xoIdentCurrent}}) {
        if (!IsKeyword(keyword))
            continue;
        TExpTreePtr node = openCall(keyword, op, edtInteger);
        node->SetArgument(0, ParsePrimary(flags));
        RequireRightParenthesis(singularEnd(keyword));
        return node.release();
    }
    // No token has been read at this point, because the keyword tests only look at the current
    // one; the caller can go on to try another form.
    return nullptr;
}

// Returns a constant the caller owns, or nullptr with nothing read if the token is none of these
// words. The CURRENT_ keywords are resolved here, during parsing, so all records evaluated with
// one tree see the same moment, and a tree kept for later still holds the moment it was parsed.
TExpToken* TExpressionParser::ParseLiteralKeyword(const std::string& name)
{
    TExpTreePtr node;
    if (IsKeyword("TRUE") || IsKeyword("FALSE")) {
        // The cast matters: evaluation reads Booleans as 16-bit values, and a plain int would be
        // passed in another width.
        node = NewExpConstant(name, edtBoolean, static_cast<int16_t>(IsKeyword("TRUE") ? 1 : 0));
    } else if (IsKeyword("NULL")) {
        // No type is given, as the word alone does not tell one; the null flag carries the
        // meaning.
        node = NewExpNode(xkConstant, xoNone, name);
        node->IsNull = 1;
    } else if (IsKeyword("CURRENT_DATE") || IsKeyword("CURRENT_TIME") || IsKeyword("CURRENT_TIMESTAMP")) {
        const LocalMoment now = CurrentLocalMoment();
        // Used only in the message below. It is settled now because the keyword will no longer be
        // the current token once the parentheses are checked.
        std::string keyword = "CURRENT_DATE";
        if (IsKeyword("CURRENT_DATE")) {
            node = NewExpConstant(name, edtDate, now.DayNumber);
        } else if (IsKeyword("CURRENT_TIME")) {
            keyword = "CURRENT_TIME";
            node = NewExpConstant(name, edtTime, now.Milliseconds);
        } else {
            keyword = "CURRENT_TIMESTAMP";
            // The day number becomes a double before the multiplication, as the product is far
            // beyond 32 bits: day 719163 at midnight is 62135683200000 milliseconds.
            node = NewExpConstant(name, edtTimeStamp,
                                  static_cast<double>(now.DayNumber) * MillisecondsPerDay + now.Milliseconds);
        }
        NextToken();
        // Empty parentheses are optional, but once opened they must close at once. This branch
        // returns by itself because its keyword has already been passed; the shared NextToken at
        // the end would swallow the following token.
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

// Writes the type and subtype into the node and stores the type's own arguments from position 1
// on, leaving position 0 to the value of a CAST. With typeOptional, a token that is no type
// keyword leaves both the node and the parser untouched.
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
    // Each case either returns, when the type is complete without arguments, or breaks with the
    // left parenthesis as the current token.
    switch (form->Arguments) {
    case TypeArguments::None:
        return;
    case TypeArguments::Length:
        // Types with a length have no default: CHAR without parentheses is an error, whereas
        // DECIMAL and BLOB may stand alone.
        if (!TokenIs('('))
            RaiseExpected("Left parentheses expected after " + typeName + " data type, instead found '");
        break;
    case TypeArguments::PrecisionScale:
        if (!TokenIs('('))
            return;
        break;
    case TypeArguments::Blob:
        if (!TokenIs('('))
            return;
        // A plain BLOB keeps the binary subtype from the table; with an argument list the subtype
        // is cleared and the arguments stay on the node as 1 and 2.
        node->SubType = TEngineSubType::estNone;
        break;
    }
    NextToken();
    // The argument is kept as a node; its value is not looked at here.
    node->SetArgument(1, ParsePrimary(flags));
    // A length stands alone, a scale may be left out, a BLOB's second
    // argument may not.
    const bool secondArgument = form->Arguments == TypeArguments::Blob ||
                                (form->Arguments == TypeArguments::PrecisionScale && !TokenIs(')'));
    // DECIMAL(10) ends after argument 1 and DECIMAL(10, 2) sets argument 2 as well. BLOB(1) fails
    // for want of a comma, and CHAR(5, 2) fails at the comma, where the right parenthesis is due.
    if (secondArgument) {
        if (!TokenIs(','))
            RaiseExpected("Comma expected after first " + typeName + " argument, instead found '");
        NextToken();
        node->SetArgument(2, ParsePrimary(flags));
    }
    RequireRightParenthesis("Right parentheses expected after " + typeName + " data type arguments, instead found '");
}

} // namespace tarn
