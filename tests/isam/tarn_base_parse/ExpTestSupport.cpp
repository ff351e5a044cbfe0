// Tree dumps and the SQL-engine double used by the expression tests.
#include "ExpTestSupport.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/ETarnEngineError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

namespace tarn::test {

namespace {

// Turns expression trees into short text and drives the parser, so that a test can compare strings
// instead of walking nodes. ParseSql and ParseFilter each set a parser's error code and context
// and pass it to Parse, which returns the dump of the tree or the message and code of the error.
// DumpTree recurses through links and arguments, taking names from OperatorName and constants from
// DumpConstant; an operator number outside the name table shows as ?op. For a sub-select,
// FakeQuery::ParseStatement advances the same parser that is reading the outer expression.
const char* OperatorName(TExpOperator op)
{
    static const std::map<int, const char*> names = {
        {1, "IsNull"}, {2, "IsNotNull"}, {3, "Equal"}, {4, "NotEqual"}, {5, "Greater"}, {6, "Less"},
        {7, "GreaterOrEqual"}, {8, "LessOrEqual"}, {9, "Not"}, {10, "And"}, {11, "Or"}, {15, "Negate"},
        {16, "Plus"}, {17, "Add"}, {18, "Subtract"}, {19, "Multiply"}, {20, "Divide"}, {23, "Sum"},
        {24, "RunSum"}, {25, "Count"}, {26, "Min"}, {27, "Max"}, {28, "Avg"}, {32, "Like"}, {33, "InList"},
        {34, "InSelect"}, {36, "Upper"}, {37, "Lower"}, {41, "Between"}, {42, "NotBetween"}, {43, "NotLike"},
        {44, "NotInList"}, {45, "NotInSelect"}, {46, "Substring"}, {47, "Replace"}, {48, "Pos"}, {49, "Occurs"},
        {50, "TrimLeading"}, {51, "TrimTrailing"}, {52, "TrimBoth"}, {53, "Length"}, {54, "Cast"},
        {55, "ExtractYear"}, {56, "ExtractMonth"}, {57, "ExtractWeek"}, {58, "ExtractDay"},
        {59, "ExtractDayOfWeek"}, {60, "ExtractDayOfYear"}, {61, "ExtractHour"}, {62, "ExtractMinute"},
        {63, "ExtractSecond"}, {64, "If"}, {65, "Coalesce"}, {66, "IfNull"}, {67, "Abs"}, {68, "Round"},
        {69, "TextSearch"}, {70, "TextOccurs"}, {71, "LastAutoInc"}, {72, "IdentCurrent"},
    };
    auto it = names.find(static_cast<int>(op));
    return it == names.end() ? "?op" : it->second;
}

// Copies the bytes out instead of casting the pointer, since a byte buffer guarantees neither the
// alignment nor the type of T. The buffer must hold at least sizeof(T) bytes.
template <typename T>
T ValueAs(const TExpToken& node)
{
    T value{};
    std::memcpy(&value, node.Value.data(), sizeof value);
    return value;
}

std::string DumpConstant(const TExpToken& node)
{
    // Tested before IsNull, so a parameter that is also flagged null still shows as ?.
    if (node.IsParameter)
        return "?";
    if (node.IsNull)
        return "null";
    std::ostringstream out;
    switch (node.DataType) {
    case TEngineDataType::edtInteger: out << "int:" << ValueAs<int32_t>(node); break;
    case TEngineDataType::edtLargeInt: out << "big:" << ValueAs<int64_t>(node); break;
    case TEngineDataType::edtFloat: out << "float:" << ValueAs<double>(node); break;
    case TEngineDataType::edtBoolean: out << "bool:" << ValueAs<int16_t>(node); break;
    case TEngineDataType::edtString:
        // The text is read up to its first zero byte, whatever Size says, so the value must be
        // stored with a terminator.
        out << "str:'" << reinterpret_cast<const char*>(node.Value.data()) << "'";
        break;
    // Only the type is shown for these three, so two different dates give the same dump.
    case TEngineDataType::edtDate: out << "date"; break;
    case TEngineDataType::edtTime: out << "time"; break;
    case TEngineDataType::edtTimeStamp: out << "timestamp"; break;
    default: out << "const:" << static_cast<int>(node.DataType); break;
    }
    return out.str();
}

} // namespace

std::string DumpTree(const TExpToken* node)
{
    if (!node)
        return "nil";
    std::string leaf;
    switch (node->Kind) {
    case TExpTokenKind::xkColumn:
        leaf = "col:" + (node->TableName.empty() ? "" : node->TableName + ".") + node->ColumnName;
        break;
    case TExpTokenKind::xkConstant:
        leaf = DumpConstant(*node);
        break;
    case TExpTokenKind::xkSubSelect:
        leaf = "select";
        break;
    default:
        break;
    }
    // Only the three leaf kinds fill this text; any other kind falls through to the operator form
    // below. A constant 1 whose Next is a constant 2 comes out as [int:1 int:2].
    if (!leaf.empty()) {
        // Trees converted for the legacy stream chain values through leaves.
        if (!node->Left && !node->Right && !node->Next)
            return leaf;
        for (const TExpToken* link : {node->Left, node->Right, node->Next})
            if (link)
                leaf += " " + DumpTree(link);
        return "[" + leaf + "]";
    }
    std::string text = "(" + std::string(OperatorName(node->Operator));
    if (node->DataType != TEngineDataType::edtUnknown) {
        text += ":" + std::to_string(static_cast<int>(node->DataType));
        if (node->SubType != TEngineSubType::estNone)
            text += "/" + std::to_string(static_cast<int>(node->SubType));
    }
    // Absent links are skipped, so a lone operand looks the same in Left and in Right. The
    // arguments below print nil instead, which keeps their positions readable.
    for (const TExpToken* operand : {node->Left, node->Right, node->Next})
        if (operand)
            text += " " + DumpTree(operand);
    for (const TExpToken* argument : node->Arguments)
        text += " " + DumpTree(argument);
    return text + ")";
}

void FakeQuery::ParseStatement(int subQuery, int reserved, TDataQuery* query)
{
    // The call's inputs are recorded for the tests to check. A failed EXPECT reports the mismatch
    // but lets the parse go on.
    ++ParseCalls;
    SubQueryArgument = subQuery;
    LiveWhenParsed = RequestLive;
    EXPECT_EQ(reserved, 0);
    EXPECT_EQ(query, nullptr);
    TExpressionParser& parser = Statement.Parser;
    EXPECT_TRUE(parser.IsKeyword("SELECT"));
    int depth = 0;
    // Stops on the ")" that closes the sub-select and leaves it as the current token for the outer
    // parser. In "SELECT COUNT(x) FROM t)" the inner pair takes depth to 1 and back to 0, so the
    // loop ends at the last one. The end of the text stops it too, or an unclosed sub-select would
    // loop forever.
    while (!parser.TokenIs(TLexTokenKind::lxEnd) && !(depth == 0 && parser.TokenIs(')'))) {
        depth += parser.TokenIs('(') ? 1 : parser.TokenIs(')') ? -1 : 0;
        ConsumedText += (ConsumedText.empty() ? "" : " ") + parser.TokenText();
        parser.NextToken();
    }
}

namespace {

ParseOutcome Parse(TExpressionParser& parser, const std::string& text, TExpParseFlags flags)
{
    ParseOutcome outcome;
    try {
        parser.SetText(text);
        parser.NextToken();
        // The tree is freed when the try block ends. The outcome holds only text and a number, so
        // it can outlive the parser and its statement.
        TExpTreePtr tree(parser.ParseExpression(flags));
        outcome.Dump = DumpTree(tree.get());
        if (!parser.TokenIs(TLexTokenKind::lxEnd))
            outcome.Dump += " ~ " + parser.TokenText();
    } catch (const ETarnEngineError& error) {
        // When parsing throws, Dump is still empty; on success ErrorCode keeps its 0.
        outcome.Message = error.ExtraText;
        outcome.ErrorCode = error.ErrorCode;
    }
    return outcome;
}

} // namespace

ParseOutcome ParseSql(const std::string& text, TExpParseFlags flags)
{
    FakeStatement statement;
    statement.Parser.ErrorCode = TARN_SQLPARSE;
    statement.Parser.ContextName = "SQL statement";
    return Parse(statement.Parser, text, flags);
}

TExpTreePtr ParseTree(const std::string& text, TExpParseFlags flags)
{
    FakeStatement statement;
    statement.Parser.ErrorCode = TARN_SQLPARSE;
    statement.Parser.ContextName = "SQL statement";
    statement.Parser.SetText(text);
    // Nothing is caught here, so a parse error leaves as an exception and fails the calling test.
    statement.Parser.NextToken();
    TExpTreePtr tree(statement.Parser.ParseExpression(flags));
    EXPECT_TRUE(statement.Parser.TokenIs(TLexTokenKind::lxEnd)) << text;
    // Sub-select nodes would refer to the statement's queries, which end here.
    for (const auto& query : statement.Queries)
        EXPECT_EQ(query, nullptr) << "sub-selects cannot outlive the statement";
    return tree;
}

ParseOutcome ParseFilter(const std::string& text)
{
    TExpressionParser parser;
    parser.ErrorCode = TARN_INVALIDFILTER;
    parser.ErrorTable = "Orders";
    parser.ContextName = "filter expression";
    return Parse(parser, text, pxPredicates);
}

} // namespace tarn::test
