// The tokenizer: character classes, quoted tokens with any closer and
// doubled closers, operator runs and the operator words.
#include "import/KVIPars.h"
#include "platform/sys/FormatSettings.h"

#include <gtest/gtest.h>

using tavix::importer::TExpParser;
using tavix::importer::TExpTokenKind;

namespace {

struct Expected {
    std::string text;
    TExpTokenKind kind;
};

constexpr TExpTokenKind W = TExpTokenKind::ekWord;
constexpr TExpTokenKind N = TExpTokenKind::ekNumber;
constexpr TExpTokenKind P = TExpTokenKind::ekParenthesis;
constexpr TExpTokenKind O = TExpTokenKind::ekOperator;
constexpr TExpTokenKind C = TExpTokenKind::ekComma;

// Reads the whole text the way the parser's callers do: FirstToken starts, NextToken goes on, and
// null ends the walk. Text and kind are copied out, because the parser that holds the tokens is
// gone when this returns.
std::vector<Expected> Read(const std::string& text)
{
    TExpParser parser;
    parser.SetText(text);
    std::vector<Expected> tokens;
    for (auto* token = parser.FirstToken(); token != nullptr; token = parser.NextToken()) {
        tokens.push_back({token->Text, token->Kind});
    }
    // Positions count from 1, so a fully read text of three bytes ends at 4.
    EXPECT_EQ(parser.Position(), int(parser.Text().size()) + 1);
    // The parser keeps each token it has handed out, and the list must not hold more or fewer than
    // the walk saw.
    EXPECT_EQ(parser.Tokens().size(), tokens.size());
    return tokens;
}

class ImportExprTokenizer : public ::testing::Test {
protected:
    tavix::sys::FormatSettingsGuard guard_{tavix::sys::TFormatSettings::English()};
};

} // namespace

TEST_F(ImportExprTokenizer, Table)
{
    // AND and NOT are operators just when an opening parenthesis follows, with or without a blank;
    // otherwise they are words, and "x AND" even melts into "xAND". Runs of operator characters or
    // of commas form one token, as "*-" and ",," show. A quoted token is a word whatever it holds,
    // so '1' is no number and '+' no operator. A quote in the middle of a word is a plain
    // character, so the blank in "ab'c d'" is still dropped.
    const struct {
        std::string text;
        std::vector<Expected> tokens;
    } cases[] = {
        {"  a<=b \t\r\n", {{"a", W}, {"<=", O}, {"b", W}}},
        {"First Name+1", {{"FirstName", W}, {"+", O}, {"1", N}}},
        {"Orders.Total2", {{"Orders.Total2", W}}},
        {"12.5abc", {{"12.5", N}, {"abc", W}}},
        {"2*-3", {{"2", N}, {"*-", O}, {"3", N}}},
        {"AND(", {{"AND", O}, {"(", P}}},
        {"x AND", {{"xAND", W}}},
        {"AND", {{"AND", W}}},
        {"(A) AND (B)", {{"(", P}, {"A", W}, {")", P}, {"AND", O}, {"(", P}, {"B", W}, {")", P}}},
        {"(A) and (B)", {{"(", P}, {"A", W}, {")", P}, {"and", W}, {"(", P}, {"B", W}, {")", P}}},
        {"NOT (", {{"NOT", O}, {"(", P}}},
        {"((", {{"(", P}, {"(", P}}},
        {"F(1,,2)", {{"F", W}, {"(", P}, {"1", N}, {",,", C}, {"2", N}, {")", P}}},
        {"'a b'+[c d]", {{"a b", W}, {"+", O}, {"c d", W}}},
        {"[a)b]", {{"a)b", W}}},
        // Any two closers in a row stand for the first of them.
        {"[a)b']", {{"a)b'", W}}},
        {"\"x\"y", {{"xy", W}}},
        {"'it''s a'", {{"it's a", W}}},
        {"'1'", {{"1", W}}},
        {"'+'", {{"+", W}}},
        {"'", {{"", W}}},
        {"ab'c d'", {{"ab'cd'", W}}},
        {"\xc3\xa4" "b c", {{"\xc3\xa4" "bc", W}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text: " + c.text);
        const std::vector<Expected> tokens = Read(c.text);
        // Must stop the test on a mismatch, since the loop below indexes both lists by the same
        // count.
        ASSERT_EQ(tokens.size(), c.tokens.size());
        for (size_t i = 0; i < tokens.size(); ++i) {
            EXPECT_EQ(tokens[i].text, c.tokens[i].text) << "token " << i;
            EXPECT_EQ(tokens[i].kind, c.tokens[i].kind) << "token " << i;
        }
    }
}

TEST_F(ImportExprTokenizer, DecimalSeparatorJoinsNumbers)
{
    tavix::sys::FormatSettings().DecimalSeparator = ";";
    // The set separator and the point both join digits, so "1;5" and "2.5" each stay one number
    // and the plus is the token between them.
    const std::vector<Expected> tokens = Read("1;5+2.5");
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].text, "1;5");
    EXPECT_EQ(tokens[0].kind, N);
    EXPECT_EQ(tokens[2].text, "2.5");

    // A comma stays the argument separator even as the decimal separator.
    tavix::sys::FormatSettings().DecimalSeparator = ",";
    const std::vector<Expected> comma = Read("1,5");
    // Three tokens, the numbers 1 and 5 with the comma between them, where a joined number would
    // be one.
    ASSERT_EQ(comma.size(), 3u);
    EXPECT_EQ(comma[1].kind, C);
}

TEST_F(ImportExprTokenizer, FirstTokenStartsAgain)
{
    TExpParser parser;
    parser.SetText("a+b");
    parser.FirstToken();
    parser.NextToken();
    EXPECT_EQ(parser.Tokens().size(), 2u);
    // FirstToken drops the tokens read so far and starts at the beginning of the same text, so the
    // list shrinks from two to one.
    EXPECT_EQ(parser.FirstToken()->Text, "a");
    EXPECT_EQ(parser.Tokens().size(), 1u);
    // After the one-character token "a" the next character to read is the second.
    EXPECT_EQ(parser.Position(), 2);
    parser.Clear();
    EXPECT_TRUE(parser.Tokens().empty());
}
