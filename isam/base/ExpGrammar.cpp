// The grammar levels of the expression parser, from OR down to the primary:
// operators, predicates, numbers, strings, names and sub-selects. Functions,
// literal keywords and data types are in ExpFunctions.cpp.
#include "isam/base/ExpParser.h"

#include "isam/base/ExpParserNodes.h"
#include "isam/base/PathUtils.h"
#include "isam/base/StringUtils.h"
#include "isam/base/StatementServices.h"

#include <charconv>

namespace tarn {

namespace {

using enum TExpTokenKind;
using enum TExpOperator;

// A correlation name may be written as the table's file name.
const std::string DataFileExtension = ".DAT";

// Accepts the text only if the whole of it is one value of type T: "12x" stops at the x and fails,
// as do an empty text and a number outside T's range. ParseNumber relies on the range failure to
// try its next wider type.
template <typename T>
bool ParseWhole(const std::string& text, T& value)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// Restores the nesting counts when a grammar level returns or fails.
class NestingScope {
public:
    NestingScope(int& nesting, int& links) : Nesting(nesting), Links(links), SavedNesting(nesting), SavedLinks(links) {}
    // Runs on a thrown parse error as well as on a normal return, so links counted inside one
    // operand do not carry over to the operand beside it.
    ~NestingScope()
    {
        Nesting = SavedNesting;
        Links = SavedLinks;
    }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;

private:
    int& Nesting;
    int& Links;
    int SavedNesting, SavedLinks;
};

} // namespace

// Counts one more operator on the chains now being parsed: the 1000th is accepted, the 1001st
// refused. The count is taken back by the NestingScope of the calling level, not here.
void TExpressionParser::EnterChainLink()
{
    if (++ChainLinks > ExpParserMaxChainLinks)
        RaiseTooDeep();
}

void TExpressionParser::RaiseTooDeep() const
{
    RaiseParseError("Expression nested too deeply in " + ContextName);
}

// Makes chains left-associative: for a - b - c the first call turns left into (a - b), the second
// into ((a - b) - c). The operand parser is the next tighter level, so the right side stops before
// the next operator of the same chain.
void TExpressionParser::AppendChainLink(TExpTreePtr& left, TExpOperator op, const std::string& text,
                                        TEngineDataType type, TOperandParser operand, TExpParseFlags flags)
{
    EnterChainLink();
    TExpTreePtr node = NewExpNode(xkBinary, op, text, type);
    NextToken();
    // The new node takes over the left tree before the operand is parsed, so a parse error in the
    // operand releases both through node. Until the last line refills it, left is empty.
    node->Left = left.release();
    node->Right = (this->*operand)(flags);
    left = std::move(node);
}

// Each operand is a complete ParseAnd result, so a OR b AND c comes out as OR(a, AND(b, c)).
TExpToken* TExpressionParser::ParseExpression(TExpParseFlags flags)
{
    NestingScope scope(Nesting, ChainLinks);
    TExpTreePtr left(ParseAnd(flags));
    while (IsKeyword("OR"))
        AppendChainLink(left, xoOr, TokenText(), TEngineDataType::edtBoolean, &TExpressionParser::ParseAnd, flags);
    return left.release();
}

TExpToken* TExpressionParser::ParseAnd(TExpParseFlags flags)
{
    NestingScope scope(Nesting, ChainLinks);
    TExpTreePtr left(ParseNot(flags));
    while (IsKeyword("AND"))
        AppendChainLink(left, xoAnd, TokenText(), TEngineDataType::edtBoolean, &TExpressionParser::ParseNot, flags);
    return left.release();
}

// NOT covers one whole comparison: NOT a = 1 becomes NOT (a = 1), and in NOT a AND b it covers a
// alone.
TExpToken* TExpressionParser::ParseNot(TExpParseFlags flags)
{
    if (!IsKeyword("NOT"))
        return ParseComparison(flags);
    TExpTreePtr node = NewExpNode(xkUnary, xoNot, TokenText(), TEngineDataType::edtBoolean);
    NextToken();
    node->Left = ParseComparison(flags);
    return node.release();
}

// Takes at most one comparison operator, with an additive expression on each side. In a < b < c
// the second < is left current for the caller.
TExpToken* TExpressionParser::ParseComparison(TExpParseFlags flags)
{
    TExpTreePtr operand(ParseAdditive(flags));
    return ParseComparisonOperator(std::move(operand), flags);
}

// Takes ownership of the operand already parsed. If no comparison or predicate follows, the
// operand goes back unchanged, so plain arithmetic gets no extra node.
TExpToken* TExpressionParser::ParseComparisonOperator(TExpTreePtr operand, TExpParseFlags flags)
{
    TExpOperator op = xoNone;
    std::string text = TokenText();
    if (TokenIs('=')) {
        op = xoEqual;
        NextToken();
    } else if (TokenIs('<') || TokenIs('>')) {
        const bool less = TokenIs('<');
        NextToken();
        // The two characters of <>, <= and >= are separate tokens, so blanks
        // and comments may stand between them.
        if (less && TokenIs('>')) {
            op = xoNotEqual;
        } else if (TokenIs('=')) {
            op = less ? xoLessOrEqual : xoGreaterOrEqual;
        } else {
            op = less ? xoLess : xoGreater;
        }
        // After a two-character operator its second character is still current, so it is added to
        // the text, giving "< =", and skipped. After a plain < or > the current token already
        // belongs to the right operand and has to stay.
        if (op == xoNotEqual || op == xoLessOrEqual || op == xoGreaterOrEqual) {
            text += " " + TokenText();
            NextToken();
        }
    }
    if (op != xoNone) {
        TExpTreePtr node = NewExpNode(xkBinary, op, text, TEngineDataType::edtBoolean);
        node->Left = operand.release();
        node->Right = ParseAdditive(flags);
        return node.release();
    }

    // A NOT found here stands behind the operand, as in a NOT LIKE b; one in front of it was
    // already taken by ParseNot.
    if (!IsKeyword("NOT") && !IsKeyword("LIKE") && !IsKeyword("BETWEEN") && !IsKeyword("IN") && !IsKeyword("IS"))
        return operand.release();
    if (!(flags & pxPredicates))
        RaiseParseError("Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in " + ContextName);

    if (IsKeyword("IS")) {
        NextToken();
        // IS NULL is built as an equality with a NULL constant and IS NOT NULL as an inequality;
        // the node text keeps the wording.
        TExpOperator isOp = xoEqual;
        if (IsKeyword("NOT")) {
            text += " " + TokenText();
            NextToken();
            isOp = xoNotEqual;
        }
        if (!IsKeyword("NULL"))
            RaiseUnknownSymbol();
        text += " " + TokenText();
        NextToken();
        TExpTreePtr node = NewExpNode(xkBinary, isOp, text, TEngineDataType::edtBoolean);
        node->Left = operand.release();
        TExpTreePtr null = NewExpNode(xkConstant, xoNone, "NULL");
        null->IsNull = 1;
        node->Right = null.release();
        return node.release();
    }

    const bool negated = IsKeyword("NOT");
    if (negated) {
        NextToken();
        if (!IsKeyword("LIKE") && !IsKeyword("BETWEEN") && !IsKeyword("IN"))
            RaiseExpected("Unknown or unexpected symbol '");
        text += " " + TokenText();
    }
    if (IsKeyword("IN"))
        return ParseInOperator(std::move(operand), negated, text, flags);

    const bool like = IsKeyword("LIKE");
    TExpTreePtr node = NewExpNode(xkPredicate, like ? (negated ? xoNotLike : xoLike) : (negated ? xoNotBetween : xoBetween),
                                  text, TEngineDataType::edtBoolean);
    // Argument 0 is the tested value, argument 1 the LIKE pattern or the lower bound, and argument
    // 2, set for BETWEEN alone, the upper bound.
    node->SetArgument(0, operand.release());
    NextToken();
    node->SetArgument(1, ParseAdditive(flags));
    if (!like) {
        // The bounds are additive expressions, which stop at AND. In a BETWEEN 1 AND 5 AND b = 2
        // the first AND is therefore taken here and the second is left for ParseAnd.
        if (!IsKeyword("AND"))
            RaiseExpected(negated ? "Expected AND operator in NOT BETWEEN operator, instead found '"
                                  : "Expected AND operator in BETWEEN operator, instead found '");
        NextToken();
        node->SetArgument(2, ParseAdditive(flags));
    }
    return node.release();
}

TExpToken* TExpressionParser::ParseInOperator(TExpTreePtr operand, bool negated, const std::string& text,
                                              TExpParseFlags flags)
{
    const std::string name = negated ? "NOT IN" : "IN";
    NextToken();
    if (!TokenIs('('))
        RaiseExpected("Expected left parentheses for " + name + " operator, instead found '");
    NextToken();
    if (IsKeyword("SELECT")) {
        // Only a statement can own the query a sub-select becomes.
        if (!(flags & pxSubSelects) || !Owner)
            RaiseParseError("Sub-select queries are not allowed in " + ContextName);
        TExpTreePtr node = NewExpNode(xkPredicate, negated ? xoNotInSelect : xoInSelect, text,
                                      TEngineDataType::edtBoolean);
        node->SetArgument(0, operand.release());
        TExpTreePtr subSelect = NewExpNode(xkSubSelect, xoNone, TokenText());
        // The statement owns the query and the node only refers to it. SELECT is still the current
        // token when ParseSubSelect starts, and the parser must stand on the closing parenthesis
        // when it returns, or the check below raises an error.
        TQueryServices* query = Owner->AddSubQuery();
        subSelect->SubQuery = query;
        node->SetArgument(1, subSelect.release());
        query->ParseSubSelect();
        if (!TokenIs(')'))
            RaiseExpected("Expected right parentheses for " + name + " operator, instead found '");
        NextToken();
        return node.release();
    }
    TExpTreePtr node = NewExpNode(xkPredicate, negated ? xoNotInList : xoInList, text, TEngineDataType::edtBoolean);
    node->SetArgument(0, operand.release());
    // At least one item is required: for IN () ParsePrimary meets the right parenthesis and raises
    // an error. The items follow the operand in order, so a IN (1, 2, 3) gives the arguments a, 1,
    // 2, 3.
    node->SetArgument(1, ParseAdditive(flags));
    while (TokenIs(',')) {
        NextToken();
        node->SetArgument(node->Arguments.size(), ParseAdditive(flags));
    }
    if (!TokenIs(')'))
        RaiseExpected("Expected right parentheses after " + name + " operator, instead found '");
    NextToken();
    return node.release();
}

TExpToken* TExpressionParser::ParseAdditive(TExpParseFlags flags)
{
    NestingScope scope(Nesting, ChainLinks);
    TExpTreePtr left(ParseMultiplicative(flags));
    for (;;) {
        TExpOperator op;
        std::string text;
        if (TokenIs('+') || TokenIs('-')) {
            op = TokenIs('+') ? xoAdd : xoSubtract;
            text = TokenText();
        } else if (TokenIs('|')) {
            // The two bars of || are separate tokens. The first is skipped here and the second
            // stays current, because AppendChainLink skips the operator's last token itself.
            NextToken();
            if (!TokenIs('|'))
                RaiseExpected("Second concatenation symbol '|' expected after first concatentation symbol, instead "
                              "found '");
            // Concatenation uses the same operator as +; the node text tells them apart.
            op = xoAdd;
            text = "||";
        } else {
            break;
        }
        // The new node starts with the type its left operand has now, so the first operand sets it
        // for the whole chain.
        AppendChainLink(left, op, text, left->DataType, &TExpressionParser::ParseMultiplicative, flags);
    }
    return left.release();
}

// Binds tighter than ParseAdditive: 1 + 2 * 3 becomes 1 + (2 * 3), while 8 / 4 * 2 becomes (8 / 4)
// * 2.
TExpToken* TExpressionParser::ParseMultiplicative(TExpParseFlags flags)
{
    NestingScope scope(Nesting, ChainLinks);
    TExpTreePtr left(ParseUnary(flags));
    while (TokenIs('*') || TokenIs('/'))
        AppendChainLink(left, TokenIs('*') ? xoMultiply : xoDivide, TokenText(), left->DataType,
                        &TExpressionParser::ParseUnary, flags);
    return left.release();
}

// The sign becomes a node, not part of the number. For -2147483648 ParseNumber sees 2147483648,
// too large for 32 bits, so the result is a negated edtLargeInt constant. A second sign directly
// after the first is refused by ParsePrimary.
TExpToken* TExpressionParser::ParseUnary(TExpParseFlags flags)
{
    if (!TokenIs('+') && !TokenIs('-'))
        return ParsePrimary(flags);
    TExpTreePtr node = NewExpNode(xkUnary, TokenIs('+') ? xoPlus : xoNegate, TokenText());
    NextToken();
    node->Left = ParsePrimary(flags);
    node->DataType = node->Left->DataType;
    return node.release();
}

TExpToken* TExpressionParser::ParsePrimary(TExpParseFlags flags)
{
    NestingScope scope(Nesting, ChainLinks);
    // Counts the ParsePrimary calls open at the same time: ((1)) reaches 3, one for each left
    // parenthesis and one for the number. The 201st raises the error.
    if (++Nesting > ExpParserMaxNesting)
        RaiseTooDeep();
    switch (TokenKind()) {
    case TLexTokenKind::lxInteger:
    case TLexTokenKind::lxFloat:
        return ParseNumber();
    case TLexTokenKind::lxCharConstant:
        return ParseCharConstant();
    case TLexTokenKind::lxQuotedString:
    case TLexTokenKind::lxDoubleQuotedString: {
        // Copied before NextToken replaces the token. Only the token that follows shows whether
        // this is a string constant or, before a point, a table name as in 'Orders'.Id.
        const std::string text = TokenText();
        NextToken();
        if (TokenIs('.'))
            return ParseName(text, flags);
        TExpTreePtr node = NewExpNode(xkConstant, xoNone, text, TEngineDataType::edtString);
        // The size counts the closing zero, so 'abc' takes 4 bytes. An empty string still stores
        // its zero byte but is marked null.
        node->SetValueSize(static_cast<int32_t>(text.size() + 1));
        std::memcpy(node->Value.data(), text.c_str(), text.size() + 1);
        node->IsNull = text.empty() ? 1 : 0;
        return node.release();
    }
    case TLexTokenKind::lxBracketName: {
        const std::string name = TokenText();
        NextToken();
        return ParseName(name, flags);
    }
    case TLexTokenKind::lxIdentifier:
        return ParseIdentifier(flags);
    default:
        break;
    }
    if (TokenIs('(')) {
        NextToken();
        TExpTreePtr node(ParseExpression(flags));
        if (!TokenIs(')'))
            RaiseExpected("Right parentheses expected, instead found '");
        NextToken();
        return node.release();
    }
    // ParseMultiplicative takes a * that follows an operand, so one met here stands where an
    // operand is due and means all columns, as in COUNT(*).
    if (TokenIs('*')) {
        if (!(flags & pxAllColumns))
            RaiseParseError("* (all columns) symbol is not allowed in " + ContextName);
        TExpTreePtr node = NewExpNode(xkColumn, xoNone, "*");
        node->ColumnName = "*";
        NextToken();
        return node.release();
    }
    if (TokenIs('?')) {
        if (!(flags & pxParameters))
            RaiseParseError("Parameters are not allowed in " + ContextName);
        TExpTreePtr node = NewExpNode(xkConstant, xoNone, "?");
        node->IsParameter = 1;
        if (Owner)
            Owner->AddParameter(node.get());
        NextToken();
        return node.release();
    }
    RaiseUnknownSymbol();
}

TExpToken* TExpressionParser::ParseNumber()
{
    const std::string text = TokenText();
    TExpTreePtr node;
    int32_t integer;
    int64_t largeInt;
    double number;
    // Tries the narrowest type first: 2147483647 becomes edtInteger, 2147483648 edtLargeInt, and
    // 9223372036854775808 fits neither and becomes edtFloat. A token with a point or an exponent
    // goes straight to edtFloat.
    if (TokenIs(TLexTokenKind::lxInteger) && ParseWhole(text, integer))
        node = NewExpConstant(text, TEngineDataType::edtInteger, integer);
    else if (TokenIs(TLexTokenKind::lxInteger) && ParseWhole(text, largeInt))
        node = NewExpConstant(text, TEngineDataType::edtLargeInt, largeInt);
    else if (ParseWhole(text, number))
        node = NewExpConstant(text, TEngineDataType::edtFloat, number);
    else
        RaiseParseError("Constant '" + text + "'" + " is not a valid number " + " in " + ContextName);
    NextToken();
    return node.release();
}

// Turns #65 into the one-character string "A", stored with its closing zero. A lone # leaves no
// digits and is refused like #256.
TExpToken* TExpressionParser::ParseCharConstant()
{
    const std::string digits = TokenText().substr(1);
    unsigned code = 0;
    if (!ParseWhole(digits, code) || code > 255)
        RaiseParseError("Character constants (#) must be within the range of " + std::string("0") + " to " +
                        std::string("255") + " in " + ContextName);
    TExpTreePtr node = NewExpNode(xkConstant, xoNone, digits, TEngineDataType::edtString);
    node->SetValueSize(2);
    node->Value[0] = static_cast<uint8_t>(code);
    node->Value[1] = 0;
    NextToken();
    return node.release();
}

// Entered with the name already consumed, so the current token is whatever follows it. Without a
// point the name is a column and nothing more is read.
TExpToken* TExpressionParser::ParseName(const std::string& name, TExpParseFlags flags)
{
    if (!TokenIs('.')) {
        TExpTreePtr node = NewExpNode(xkColumn, xoNone, name);
        node->ColumnName = ToShortString(name);
        return node.release();
    }
    NextToken();
    std::string column;
    if (TokenIsNameOrString()) {
        column = TokenText();
    } else if (TokenIs('*')) {
        if (!(flags & pxAllColumns))
            RaiseParseError("* (all columns) symbol is not allowed in " + ContextName);
        column = "*";
    } else {
        RaiseExpected("Symbol or string expression expected after table correlation name separator '.', instead "
                      "found '");
    }
    TExpTreePtr node = NewExpNode(xkColumn, xoNone, name + "." + column);
    node->ColumnName = ToShortString(column);
    node->TableName = ToShortString(TableNameFromFileName(name, DataFileExtension));
    NextToken();
    return node.release();
}

// The order decides what a word means: aggregate, function, literal keyword, then name. A column
// called COUNT therefore has to be written [COUNT] or with its table in front, as in T.COUNT.
TExpToken* TExpressionParser::ParseIdentifier(TExpParseFlags flags)
{
    const std::string name = TokenText();
    const TExpOperator aggregate = AggregateOperatorFromName(name);
    if (aggregate != xoNone)
        return ParseAggregate(aggregate, flags);
    // A null result means the word is not a function; the word must then still be the current
    // token, for the next attempt and for the NextToken below.
    if (TExpToken* node = ParseFunction(name, flags))
        return node;
    if (TExpToken* node = ParseLiteralKeyword(name))
        return node;
    NextToken();
    if (TokenIs('('))
        RaiseParseError("Unknown or unexpected function '" + name + "'" + " found in " + ContextName);
    return ParseName(name, flags);
}

TExpToken* TExpressionParser::ParseAggregate(TExpOperator op, TExpParseFlags flags)
{
    if (!(flags & pxAggregates))
        RaiseParseError("Aggregate functions are not allowed in " + ContextName);
    const std::string name = TokenText();
    TExpTreePtr node = NewExpNode(xkFunction, op, name);
    NextToken();
    if (!TokenIs('('))
        RaiseParseError("Left parentheses expected after aggregate function '" + name + "'" + ", instead found " + "'" +
                        TokenText() + "'" + " in " + ContextName);
    NextToken();
    // Reads one additive argument, so SUM(a * b) is taken whole, while a comma or a comparison
    // after it is refused as a missing right parenthesis.
    node->SetArgument(0, ParseAdditive(flags));
    if (!TokenIs(')'))
        RaiseParseError("Right parentheses expected after aggregate " + name + " function argument, instead found " +
                        "'" + TokenText() + "'" + " in " + ContextName);
    NextToken();
    return node.release();
}

} // namespace tarn
