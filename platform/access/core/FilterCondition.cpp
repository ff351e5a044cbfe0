// Reading the filter builder's text into a condition with bound values. The
// builder writes values as typed (quotes not doubled), so a value runs from
// its first quote to the last one before the closing parenthesis.
#include "platform/access/core/SqlTable.h"

#include "platform/db/DBError.h"

#include <regex>

namespace tavix::access {

namespace {

// Turns a typed filter into SQL text with ? markers and appends the values in marker order.
// FilterToCondition cuts one condition at a time off the front of the text, matches it against a
// single pattern and checks its field against the known ones. Each condition is joined to the one
// before by the AND or OR found between them. Text it cannot read ends in BadFilter, which raises,
// and by then values may already hold entries from earlier conditions.
std::string Trim(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Takes off one matching outer pair and leaves quotes inside alone: 'O'Brien' becomes O'Brien. The
// size check keeps a lone quote from counting as both ends.
std::string Unquote(const std::string& text)
{
    std::string value = Trim(text);
    if (value.size() >= 2 && ((value.front() == '\'' && value.back() == '\'') ||
                              (value.front() == '"' && value.back() == '"')))
        return value.substr(1, value.size() - 2);
    return value;
}

std::string UpperText(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

[[noreturn]] void BadFilter(const std::string& part)
{
    tavix::db::DatabaseError("Filter condition not understood: " + part);
}

} // namespace

std::string FilterToCondition(const std::string& filter, const std::vector<std::string>& fields,
                              const std::function<std::string(const std::string&)>& quote,
                              std::vector<Variant>& values)
{
    // Compiled once, on first use. Two-character operators stand before their one-character
    // beginnings; otherwise "<= 10" would be read as "<" with the value "= 10".
    static const std::regex condition(
        R"(^\(\s*(.+?)\s+(<>|<=|>=|=|<|>|LIKE|IS\s+NOT\s+NULL|IS\s+NULL|IN)\s*(.*?)\s*\)$)",
        std::regex::icase);
    std::string result;
    std::string rest = Trim(filter);
    std::string connector;
    while (!rest.empty()) {
        size_t end = std::string::npos, skip = 0;
        std::string next;
        // A condition typed without its parentheses ("amount > 10") reads
        // as if it had them; it runs to the next AND or OR outside quotes.
        const bool bare = rest.front() != '(';
        char quoteChar = 0;
        // For "amount > 10 AND name = 'x'" the blank at 11 is followed by "AND ", so end is 11,
        // skip is 5 and the rest starts at "name". A connector between quotes is passed over.
        for (size_t i = 1; bare && i < rest.size(); ++i) {
            const char c = rest[i];
            if (quoteChar) {
                if (c == quoteChar)
                    quoteChar = 0;
                continue;
            }
            if (c == '\'' || c == '"') {
                quoteChar = c;
                continue;
            }
            if (c != ' ')
                continue;
            // Four characters take in the blank after AND, so a word like "ANDY" is not taken for
            // a connector.
            const std::string upper = UpperText(rest.substr(i + 1, 4));
            if (upper.rfind("AND ", 0) == 0)
                next = "AND", skip = 5;
            else if (upper.rfind("OR ", 0) == 0)
                next = "OR", skip = 4;
            else
                continue;
            end = i;
            break;
        }
        // Otherwise the next connector between a closing and an opening
        // parenthesis ends this condition (values are not quoted reliably).
        for (size_t i = 1; !bare && i < rest.size(); ++i) {
            if (rest[i] != ' ' || rest[i - 1] != ')')
                continue;
            size_t word = i + 1;
            std::string upper = UpperText(rest.substr(word, 4));
            size_t after;
            if (upper.rfind("AND ", 0) == 0)
                after = word + 3, next = "AND";
            else if (upper.rfind("OR ", 0) == 0)
                after = word + 2, next = "OR";
            else
                continue;
            while (after < rest.size() && rest[after] == ' ')
                ++after;
            // Without an opening parenthesis after it the word belongs to a value, as in (name =
            // 'a) and b'), so next is cleared and the search goes on.
            if (after < rest.size() && rest[after] == '(') {
                end = i, skip = after - i;
                break;
            }
            next.clear();
        }
        std::string part = Trim(rest.substr(0, end));
        rest = end == std::string::npos ? std::string() : Trim(rest.substr(end + skip));
        // Adding the parentheses lets one pattern serve both forms.
        if (bare)
            part = "(" + part + ")";
        std::smatch match;
        if (!std::regex_match(part, match, condition))
            BadFilter(part);
        std::string field = Unquote(match[1].str());
        if (field.size() >= 2 && field.front() == '[' && field.back() == ']')
            field = field.substr(1, field.size() - 2);
        // Matching ignores case, but the name put into the SQL is the one from fields, so the
        // filter's own spelling never gets there.
        auto known = std::find_if(fields.begin(), fields.end(),
                                  [&](const std::string& name) { return UpperText(name) == UpperText(field); });
        if (known == fields.end())
            BadFilter(part);
        std::string op = UpperText(match[2].str());
        std::string value = match[3].str();
        std::string text = "(" + quote(*known) + " ";
        if (op.rfind("IS", 0) == 0) {
            if (!Trim(value).empty())
                BadFilter(part);
            // Written out afresh, so extra blanks typed between the words do not reach the SQL.
            text += op.find("NOT") != std::string::npos ? "IS NOT NULL" : "IS NULL";
        } else if (op == "IN") {
            value = Trim(value);
            if (value.size() < 2 || value.front() != '(' || value.back() != ')')
                BadFilter(part);
            std::string list = value.substr(1, value.size() - 2);
            std::string markers;
            size_t start = 0;
            for (;;) {
                size_t comma = list.find(',', start);
                // "(1, 2)" binds "1" and "2" and gives "IN (?, ?)". For the last item comma is
                // npos, and substr cuts the oversized length to what is left.
                values.push_back(Variant(Unquote(list.substr(start, comma - start))));
                markers += markers.empty() ? "?" : ", ?";
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
            text += "IN (" + markers + ")";
        } else {
            // Nothing after the operator is refused, while a pair of quotes with nothing between
            // them still counts as a value.
            if (Trim(value).empty())
                BadFilter(part);
            values.push_back(Variant(Unquote(value)));
            text += op + " ?";
        }
        text += ")";
        result += connector.empty() ? text : " " + connector + " " + text;
        // The connector found after this condition is written in front of the next one.
        connector = next;
        if (!next.empty() && rest.empty())
            BadFilter(filter);
    }
    return result;
}

} // namespace tavix::access
