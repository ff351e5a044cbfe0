// Texts of the filter builder: one condition per entry, joined by connectors,
// and the way back from such a text to the entries. Values are quoted so that
// no value can end its condition early and add conditions of its own.
#include "controls/FilterText.h"

#include "platform/sys/StrConv.h"

#include <algorithm>
#include <array>

namespace tavix::controls {

namespace {

// Indexed by the fc numbers and kept in step with Operators below. FindConditionCaption hands a
// caption's position back as the condition number, so moving one entry alone would turn a caption
// into another condition.
constexpr std::array<std::string_view, FilterConditionCount> ConditionCaptions{
    "equal", "not equal", "no greater", "no less", "less than", "greater than",
    "empty", "not empty", "in list", "between", "like"};

// The slot for between is empty because StoreCondition writes that condition itself as two
// comparisons. FilterOperator is the way in, since the operator for like depends on the kind of
// text.
constexpr std::array<std::string_view, FilterConditionCount> Operators{
    "=", "<>", "<=", ">=", "<", ">", "IS NULL", "IS NOT NULL", "IN", "", "LIKE"};

// The cast matters for UTF-8: where char is signed, bytes above 127 are negative and would pass as
// blanks, so trimming would eat accented letters.
bool IsBlankChar(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Cuts blanks and control characters at both ends. The result is a view into the caller's
// characters, so that text must outlive it.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlankChar(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlankChar(text.back()))
        text.remove_suffix(1);
    return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Folds only the letters a to z, so the result does not depend on the locale; other bytes must be
// equal.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (upper(text[i]) != upper(prefix[i]))
            return false;
    }
    return true;
}

// Where the literal that opens at `start` ends (the position after its closing
// quote), or npos when it never closes.
size_t LiteralEnd(std::string_view text, size_t start)
{
    for (size_t i = start + 1; i < text.size(); ++i) {
        if (text[i] != '\'')
            continue;
        // A doubled quote is one quote inside the value, so both are stepped over. In 'O''Brien'
        // the quotes at 2 and 3 are skipped, the one at 9 closes, and the answer is 10.
        if (i + 1 < text.size() && text[i + 1] == '\'') {
            ++i;
            continue;
        }
        return i + 1;
    }
    return std::string_view::npos;
}

// Takes the content of a literal without its outer quotes and turns each doubled quote into one:
// O''Brien becomes O'Brien. A single quote stays as it is.
std::string Undoubled(std::string_view inner)
{
    std::string result;
    result.reserve(inner.size());
    for (size_t i = 0; i < inner.size(); ++i) {
        result += inner[i];
        if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'')
            ++i;
    }
    return result;
}

// For a literal the text includes its outer quotes and is kept unchanged; otherwise it is the
// trimmed piece between two commas, which may be empty.
struct ListItem {
    std::string Text;
    bool Literal = false;
};

// Items of an IN value, cut at commas; an item that opens with a quote and is
// a complete literal up to its comma keeps the commas inside it.
std::vector<ListItem> SplitListItems(std::string_view value)
{
    std::vector<ListItem> items;
    size_t pos = 0;
    // Each comma outside a literal starts another item, so "1," gives "1" and an empty item, and
    // an empty value gives one empty item.
    for (;;) {
        while (pos < value.size() && value[pos] == ' ')
            ++pos;
        if (pos < value.size() && value[pos] == '\'') {
            const size_t end = LiteralEnd(value, pos);
            if (end != std::string_view::npos) {
                size_t next = end;
                while (next < value.size() && value[next] == ' ')
                    ++next;
                // The literal counts only when nothing but blanks stands between it and the next
                // comma or the end. So 'a,b', c gives 'a,b' and c, while 'a'b falls through to the
                // plain cut below.
                if (next == value.size() || value[next] == ',') {
                    items.push_back({std::string(value.substr(pos, end - pos)), true});
                    if (next == value.size())
                        return items;
                    pos = next + 1;
                    continue;
                }
            }
        }
        const size_t comma = value.find(',', pos);
        const size_t stop = comma == std::string_view::npos ? value.size() : comma;
        items.push_back({std::string(Trimmed(value.substr(pos, stop - pos))), false});
        if (comma == std::string_view::npos)
            return items;
        pos = comma + 1;
    }
}

// Lets 12 and 'x' pass unchanged and turns abc into 'abc'. The result is never empty, since an
// empty text becomes two quotes.
std::string BareOrQuoted(std::string_view text)
{
    return IsFilterNumber(text) || IsFilterLiteral(text) ? std::string(text) : QuoteFilterString(text);
}

// The IN value a text's list came from: a literal goes back to its content
// where quoting that content gives the same literal again.
std::string UnquotedListItems(std::string_view list)
{
    std::string result;
    // A flag is needed here because the first item may come back as empty text: '','a' must give
    // ",a", and a test for an empty result would lose that comma.
    bool first = true;
    for (const ListItem& item : SplitListItems(list)) {
        if (!first)
            result += ',';
        first = false;
        if (item.Literal) {
            const std::string inner = Undoubled(std::string_view(item.Text).substr(1, item.Text.size() - 2));
            // Quoting again is the test for dropping the quotes. 'abc' goes back to abc; '12'
            // keeps its quotes because 12 would return as a bare number, and 'a,b' keeps them
            // because a,b would return as two items.
            result += FilterListItems(inner) == item.Text ? inner : item.Text;
        } else {
            result += item.Text;
        }
    }
    return result;
}

// The first " AND " or " OR  " outside literals and bracketed names; when a
// quote or bracket never closes the text is not in the builder's own form
// (older texts put quotes in values unchanged), so a plain search decides.
size_t FindConnector(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // A connector inside a literal belongs to the value: in (Name = 'A AND B') the whole
        // literal is jumped over and no cut is made there.
        if (c == '\'') {
            i = LiteralEnd(text, i);
            if (i == std::string_view::npos)
                break;
            continue;
        }
        if (c == '[') {
            i = text.find(']', i + 1);
            if (i == std::string_view::npos)
                break;
            ++i;
            continue;
        }
        if (text.substr(i, FilterAndText.size()) == FilterAndText || text.substr(i, FilterOrText.size()) == FilterOrText)
            return i;
        ++i;
    }
    // The end is reached only when each quote and bracket met on the way was closed. After a break
    // the index is npos, and the plain search below takes over.
    if (i == text.size())
        return text.size();
    // npos is the largest value, so a connector that does not occur loses against one that does,
    // and the text's size wins when neither occurs.
    return std::min(std::min(text.find(FilterAndText), text.find(FilterOrText)), text.size());
}

} // namespace

std::string_view FilterConditionCaption(int condition)
{
    return condition >= 0 && condition < FilterConditionCount ? ConditionCaptions[condition] : std::string_view();
}

std::string_view FilterOperator(int condition, bool isSQLBased)
{
    if (condition < 0 || condition >= FilterConditionCount)
        return {};
    // Without SQL, like shares "=" with equal; the wildcard that StoreCondition appends to the
    // value makes the difference.
    if (condition == fcLike && !isSQLBased)
        return "=";
    return Operators[condition];
}

int FindConditionCaption(std::string_view caption)
{
    const std::string_view trimmed = Trimmed(caption);
    for (int i = 0; i < FilterConditionCount; ++i)
        if (ConditionCaptions[i] == trimmed)
            return i;
    return 0;
}

std::string_view FilterConnectorText(bool isAnd) { return isAnd ? FilterAndText : FilterOrText; }

std::string_view FilterConnectorCaption(bool isAnd) { return isAnd ? "AND" : "OR"; }

// Doubling the inner quotes keeps the value from closing its own literal: O'Brien becomes
// 'O''Brien', and an empty value becomes two quotes.
std::string QuoteFilterString(std::string_view value)
{
    std::string result = "'";
    for (char c : value) {
        result += c;
        if (c == '\'')
            result += '\'';
    }
    return result + "'";
}

bool IsFilterNumber(std::string_view text)
{
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view("0") : text.substr(point + 1);
    auto digits = [](std::string_view part) { return !part.empty() && std::all_of(part.begin(), part.end(), IsDigit); };
    return digits(whole) && digits(fraction);
}

bool IsFilterLiteral(std::string_view text)
{
    // The closing quote must be the last character. 'a' b closes too early, and a lone quote never
    // closes, so LiteralEnd answers npos, which is not the size.
    return !text.empty() && text.front() == '\'' && LiteralEnd(text, 0) == text.size();
}

std::string FilterListItems(std::string_view value)
{
    std::string result;
    for (const ListItem& item : SplitListItems(value)) {
        // Testing the result for emptiness is enough here, because each item adds at least one
        // character: an empty one is written as two quotes.
        if (!result.empty())
            result += ',';
        result += item.Literal ? item.Text : BareOrQuoted(item.Text);
    }
    return result;
}

bool SplitBetweenBounds(std::string_view value, std::string& low, std::string& high)
{
    value = Trimmed(value);
    size_t cut = value.find(' ');
    // A low bound that is a literal moves the cut behind its closing quote. For 'a b' c the first
    // blank is at 2, inside the literal, but the cut goes to 5, giving 'a b' and c.
    if (!value.empty() && value.front() == '\'') {
        const size_t end = LiteralEnd(value, 0);
        if (end != std::string_view::npos && end < value.size() && value[end] == ' ')
            cut = end;
    }
    if (cut == std::string_view::npos)
        return false;
    const std::string_view lowText = value.substr(0, cut);
    // Everything after the cut is the high bound, so "1 2 3" gives the low bound 1 and the high
    // bound '2 3'.
    const std::string_view highText = Trimmed(value.substr(cut + 1));
    if (lowText.empty() || highText.empty())
        return false;
    low = BareOrQuoted(lowText);
    high = BareOrQuoted(highText);
    return true;
}

// Qty2 stays as it is, while "Unit Price" and 2nd go into brackets. A "]" is refused because it
// would end the bracket early, both in the filter and when ReadCondition looks for the name's end.
std::string FilterFieldText(std::string_view fieldName)
{
    if (fieldName.empty() || fieldName.find(']') != std::string_view::npos)
        return {};
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    const bool plain = letter(fieldName.front()) &&
                       std::all_of(fieldName.begin(), fieldName.end(), [&](char c) { return letter(c) || IsDigit(c); });
    return plain ? std::string(fieldName) : "[" + std::string(fieldName) + "]";
}

int TKVFilterBuilder::StoreCondition(int entry, std::string value, int condition, int field, bool isAnd)
{
    // All refusals come before the list is touched, so an answer of -1 leaves the entries as they
    // were. Any negative entry number means append.
    if (field < 0 || field >= static_cast<int>(Fields.size()) || condition < 0 || condition >= FilterConditionCount)
        return -1;
    if (entry >= static_cast<int>(entries_.size()))
        return -1;
    const TKVDBFilterItem& item = Fields[field];
    const std::string fieldText = FilterFieldText(item.FieldName);
    if (fieldText.empty())
        return -1;

    // The parenthesis opened here is closed in the switch below, where each condition adds its
    // value and its own ending.
    std::string text = "(" + fieldText + " " + std::string(FilterOperator(condition, IsSQLBased));
    // The first entry carries no connector, whether it is updated at 0 or appended to an empty
    // list; each later one starts with its own, so Text can simply join them.
    if (entry > 0 || (entry < 0 && !entries_.empty()))
        text = std::string(FilterConnectorText(isAnd)) + text;
    const bool wasEmpty = entries_.empty();
    // The handler gets the value before quoting, so whatever it puts there still goes through the
    // quoting below and is also the value stored in the entry.
    if (OnValue)
        OnValue(field, condition, value);

    switch (condition) {
    case fcEmpty:
    case fcNotEmpty:
        // The blank before the parenthesis is needed for reading back: ReadCondition looks for the
        // operator followed by a blank, as in "IS NULL )".
        text += " )";
        break;
    case fcInList:
        text += " (" + FilterListItems(value) + "))";
        break;
    case fcBetween: {
        std::string low, high;
        if (!SplitBetweenBounds(value, low, high))
            return -1;
        // Written as two comparisons, for example (Qty >= 1) AND (Qty <= 9). The text in the
        // middle equals a connector, so ReadFilterText gives such a text back as two entries, no
        // less and no greater.
        text += ">= " + low + ") AND (" + fieldText + " <= " + high + ")";
        break;
    }
    case fcLike:
        // With SQL the value may stand anywhere (%abc%); without SQL only the end is open (abc%).
        text += " " + QuoteFilterString(IsSQLBased ? WildCard + value + WildCard : value + WildCard) + ")";
        break;
    default:
        // A number is written bare only for a numeric field; in a text field 12 becomes '12', so
        // it is compared as text.
        text += " " + (item.Numeric && IsFilterNumber(value) ? value : QuoteFilterString(value)) + ")";
        break;
    }
    // Runs after quoting, with connector and parentheses already in place. What the handler leaves
    // in the text is stored as it stands.
    if (OnExpression)
        OnExpression(wasEmpty, isAnd, field, condition, value, text);

    if (entry < 0) {
        entries_.emplace_back();
        entry = static_cast<int>(entries_.size()) - 1;
    }
    // The reference is taken after the append, because growing the vector may move its entries.
    TKVFilterEntry& stored = entries_[entry];
    stored.Caption = std::string(FilterConnectorCaption(isAnd));
    stored.Field = field;
    stored.FieldCaption = FieldCaption ? FieldCaption(item) : item.Caption;
    stored.ConditionCaption = std::string(FilterConditionCaption(condition));
    stored.Value = value;
    stored.Text = text;
    return entry;
}

void TKVFilterBuilder::Delete(int entry)
{
    if (entry < 0 || entry >= static_cast<int>(entries_.size()))
        return;
    if (entry == 0 && entries_.size() > 1) {
        std::string& next = entries_[1].Text;
        // The start is checked because an OnExpression handler may have changed the text. Both
        // connectors have five characters, so one length serves for either. The entry's Caption
        // keeps its connector word.
        if (next.starts_with(FilterAndText) || next.starts_with(FilterOrText))
            next.erase(0, FilterAndText.size());
    }
    entries_.erase(entries_.begin() + entry);
}

std::string TKVFilterBuilder::Text() const
{
    std::string text;
    // No separator is added, since each entry after the first brings its connector along.
    for (const TKVFilterEntry& entry : entries_)
        text += entry.Text;
    return text;
}

// Cuts the text at its connectors and hands each piece to ReadCondition. For (a = 1) OR  (b = 2)
// the first pass keeps (a = 1), drops the blank before OR, and the second pass sees "OR  " at the
// start and reads (b = 2) with isAnd false.
void TKVFilterBuilder::ReadFilterText(const std::string& filterText)
{
    std::string_view rest = filterText;
    while (!rest.empty()) {
        rest = Trimmed(rest);
        bool isAnd = true;
        if (rest.starts_with("OR  ")) {
            rest.remove_prefix(4);
            isAnd = false;
        } else if (rest.starts_with("AND ")) {
            rest.remove_prefix(4);
        }
        const size_t connector = FindConnector(rest);
        // Blanks before the connector are no part of the condition.
        const std::string condition(Trimmed(rest.substr(0, connector)));
        // The next pass finds the connector at its start.
        rest = connector < rest.size() ? rest.substr(connector + 1) : std::string_view();
        ReadCondition(condition, isAnd);
    }
}

// Eats the condition from the left, first the field, then the operator, until only the value is
// left. Then it stores the parts through StoreCondition, so the entry's text is built anew and not
// copied.
void TKVFilterBuilder::ReadCondition(std::string condition, bool isAnd)
{
    int field = -1;
    if (condition.starts_with("([")) {
        // A bracketed name may hold blanks; it is matched by name only.
        const size_t close = condition.find(']', 2);
        // A blank must follow the closing bracket, because the erase below removes the bracket and
        // that blank together to leave the operator in front.
        if (close == std::string::npos || close + 1 >= condition.size() || condition[close + 1] != ' ')
            return;
        field = FindFieldName(condition.substr(2, close - 2));
        condition.erase(0, close + 2);
    } else {
        const size_t blank = condition.find(' ');
        if (blank == std::string::npos)
            return;
        // Position 0 is the opening parenthesis, so the name starts at 1. The guard for a blank at
        // 0 matters: 0 - 1 would wrap round and take the whole rest as the name.
        field = FindFieldEntry(condition.substr(1, blank > 0 ? blank - 1 : 0));
        condition.erase(0, blank + 1);
    }
    if (field < 0)
        return;

    std::string op;
    for (int i = 0; i < FilterConditionCount; ++i) {
        // The added blank keeps a short operator from matching a longer one: "< " does not fit "<=
        // 5)", so the order of the table does no harm.
        const std::string candidate = std::string(FilterOperator(i, IsSQLBased)) + " ";
        if (StartsWithIgnoringCase(condition, candidate)) {
            op = candidate;
            condition.erase(0, candidate.size());
            // Drops the condition's closing parenthesis: from (Qty <= 5) the text here is "5)" and
            // becomes "5".
            if (!condition.empty())
                condition.pop_back();
            break;
        }
    }

    // Wildcards belong to the like operator; with SQL that is LIKE alone, so
    // an "=" value keeps them ('100%' stays 100%). Without SQL "=" may be either.
    const std::string_view opName = Trimmed(op);
    const bool likeOperator = !op.empty() && opName == FilterOperator(fcLike, IsSQLBased);
    // Takes off at most one wildcard at each end, as StoreCondition adds them; further ones belong
    // to the value.
    auto stripWildCards = [this, likeOperator](std::string& v) {
        if (!likeOperator)
            return;
        if (!WildCard.empty() && !v.empty() && v.starts_with(WildCard))
            v.erase(0, WildCard.size());
        if (!WildCard.empty() && !v.empty() && v.ends_with(WildCard))
            v.erase(v.size() - WildCard.size());
    };
    std::string value;
    const bool literal = IsFilterLiteral(condition);
    if (literal) {
        // The quotes are undone here because StoreCondition quotes the value again; otherwise they
        // would double with each reading.
        value = Undoubled(std::string_view(condition).substr(1, condition.size() - 2));
        stripWildCards(value);
    } else {
        value = condition;
        if (!value.empty() && value.front() == '\'')
            value.erase(0, 1);
        if (!value.empty() && value.back() == '\'')
            value.pop_back();
        // These parentheses are the ones round an IN list: (1,2) becomes 1,2. A bare number passes
        // through all four tests unchanged.
        if (!value.empty() && value.front() == '(')
            value.erase(0, 1);
        if (!value.empty() && value.back() == ')')
            value.pop_back();
        stripWildCards(value);
    }

    const bool hasWildCard = !WildCard.empty() && value.find(WildCard) != std::string::npos;
    int number = -1;
    for (int i = 0; i < FilterConditionCount; ++i) {
        if (FilterOperator(i, IsSQLBased) != opName)
            continue;
        if (number < 0)
            number = i;
        else if (hasWildCard) {
            number = i;
            break;
        } else {
            break;
        }
    }
    if (number < 0)
        number = 0;
    // Brings the list back to the form a user types, 'a','b' to a,b, before it is quoted again.
    if (number == fcInList && !literal)
        value = UnquotedListItems(value);
    // Appends, so entries read earlier stay. OnValue and OnExpression run here just as for a
    // condition entered by hand.
    StoreCondition(-1, value, number, field, isAnd);
}

int TKVFilterBuilder::FindFieldEntry(const std::string& text) const
{
    int32_t number = 0;
    if (tavix::sys::TryStrToInt(text, number)) {
        for (size_t i = 0; i < Fields.size(); ++i)
            if (Fields[i].Index == number)
                return static_cast<int>(i);
        // A whole number that matches no Index is not tried as a name.
        return -1;
    }
    return FindFieldName(text);
}

int TKVFilterBuilder::FindFieldName(const std::string& name) const
{
    // The comparison is exact, including letter case, and the first of several equal names wins.
    for (size_t i = 0; i < Fields.size(); ++i)
        if (Fields[i].FieldName == name)
            return static_cast<int>(i);
    return -1;
}

} // namespace tavix::controls
