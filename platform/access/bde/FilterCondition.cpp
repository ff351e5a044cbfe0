// The filter text's reader and the condition it builds.

#include "platform/access/bde/FilterCondition.h"

#include <cctype>
#include <cstdlib>
#include <functional>

namespace tavix::access::bde {

// Turns a filter text into a tree of nodes and tests rows of cells against it. The constructor
// runs a Reader, which takes one token at a time and descends through one method per level of
// precedence: OR binds loosest, then AND, NOT, and a single test or parenthesis. A text it can't
// read throws EDbfError with the position, so a constructed condition has a whole tree. Field
// names become indexes while reading, so Accepts needs its cells in the order of the fields. A Not
// node uses only its left child, and tests have no children.
struct TFilterCondition::Node {
    enum Kind { And, Or, Not, Compare, IsNull, In, Like } kind = Compare;
    std::string op;                 // of a comparison: "=", "<>", "<", ">", "<=", ">="
    int field = -1;                 // the field compared
    std::vector<TDbfValue> values;  // the values it is compared with (NULL: nullopt)
    std::unique_ptr<Node> left, right;
};

namespace {

// toupper is undefined for negative values, hence the cast to unsigned char. It works byte by
// byte, so a UTF-8 letter of several bytes is not folded as one letter.
std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The text is held without its quotes or brackets, so only the kind tells the number 5 from the
// quoted '5'.
struct Token {
    enum Kind { End, Name, Number, Text, Symbol } kind = End;
    std::string text;
    size_t at = 0;   // from 1, where the token starts
};

class Reader {
public:
    // Keeps references, so the text and the fields must outlive the reader. The first token is
    // loaded here, because each parsing method expects the current token to be in token_ and
    // leaves the one after its part there.
    Reader(const std::string& text, const std::vector<TFilterField>& fields) : text_(text), fields_(fields) { Next(); }

    // Or stops at the first token it can't use. Without the test for the end, "A = 1 B" would pass
    // as "A = 1" and the rest would be dropped silently.
    std::unique_ptr<TFilterCondition::Node> Condition() {
        auto node = Or();
        if (token_.kind != Token::End)
            Fail("Unknown or unexpected symbol '" + token_.text + "'");
        return node;
    }

private:
    using NodePtr = std::unique_ptr<TFilterCondition::Node>;

    [[noreturn]] void Fail(const std::string& what) const {
        throw EDbfError(what + " at position " + std::to_string(token_.at) + " of the filter '" + text_ + "'");
    }
    // Keywords match in either case, but the word passed in must be in capitals, since only the
    // token is folded.
    bool IsWord(const char* word) const { return token_.kind == Token::Name && Upper(token_.text) == word; }
    bool IsSymbol(const char* symbol) const { return token_.kind == Token::Symbol && token_.text == symbol; }

    // Moves pos_ past one token and stores it in token_. At the end of the text the token is End,
    // and calling again gives End again.
    void Next() {
        size_t& i = pos_;
        while (i < text_.size() && std::isspace(static_cast<unsigned char>(text_[i])))
            ++i;
        token_ = Token{};
        // Set before the token is read, so a failure halfway through, such as an unclosed quote,
        // reports where the token starts.
        token_.at = i + 1;
        if (i >= text_.size())
            return;
        const char c = text_[i];
        if (c == '\'') {
            // A quote doubled inside the text stands for itself.
            std::string value;
            // The first ++i steps over the opening quote. 'it''s' gives it's: at the doubled quote
            // one is kept and both are passed, and a single one ends the text.
            for (++i;; ++i) {
                if (i >= text_.size())
                    Fail("Text is not closed by a quote");
                if (text_[i] == '\'') {
                    if (i + 1 < text_.size() && text_[i + 1] == '\'') {
                        value += '\'';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += text_[i];
            }
            // The right side is built in full before the assignment, so token_.at still holds the
            // start position.
            token_ = {Token::Text, value, token_.at};
        } else if (c == '[' || c == '"') {
            // This form lets a name hold spaces or other signs. The first closing sign ends it, as
            // there is no way to double one.
            const char close = c == '[' ? ']' : '"';
            const size_t end = text_.find(close, i + 1);
            if (end == std::string::npos)
                Fail(std::string("Field name is not closed by '") + close + "'");
            token_ = {Token::Name, text_.substr(i + 1, end - i - 1), token_.at};
            i = end + 1;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   ((c == '-' || c == '.') && i + 1 < text_.size() && std::isdigit(static_cast<unsigned char>(text_[i + 1])))) {
            // A minus or a point gets here only with a digit right after it. The loop takes any
            // number of points, so 1.2.3 is one token; Accepts finds that it is no number when the
            // field is numeric.
            const size_t start = i++;
            while (i < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[i])) || text_[i] == '.'))
                ++i;
            token_ = {Token::Number, text_.substr(start, i - start), token_.at};
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            const size_t start = i;
            while (i < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[i])) || text_[i] == '_'))
                ++i;
            token_ = {Token::Name, text_.substr(start, i - start), token_.at};
        } else {
            // The pairs are tried before single signs, or "<=" would be read as "<" followed by
            // "=". Near the end of the text compare looks only at what is left.
            for (const char* two : {"<>", "<=", ">=", "!="})
                if (text_.compare(i, 2, two) == 0) {
                    token_ = {Token::Symbol, two, token_.at};
                    i += 2;
                    return;
                }
            if (std::string("=<>(),").find(c) == std::string::npos) {
                token_ = {Token::Symbol, std::string(1, c), token_.at};
                Fail("Unknown or unexpected symbol '" + token_.text + "'");
            }
            token_ = {Token::Symbol, std::string(1, c), token_.at};
            ++i;
        }
    }

    NodePtr Join(TFilterCondition::Node::Kind kind, NodePtr left, NodePtr right) {
        auto node = std::make_unique<TFilterCondition::Node>();
        node->kind = kind;
        node->left = std::move(left);
        node->right = std::move(right);
        return node;
    }
    // Each further OR puts the tree so far on the left, so A OR B OR C becomes (A OR B) OR C. As
    // the operands come from And, "A = 1 OR B = 2 AND C = 3" groups the last two.
    NodePtr Or() {
        NodePtr node = And();
        while (IsWord("OR")) {
            Next();
            node = Join(TFilterCondition::Node::Or, std::move(node), And());
        }
        return node;
    }
    NodePtr And() {
        NodePtr node = Not();
        while (IsWord("AND")) {
            Next();
            node = Join(TFilterCondition::Node::And, std::move(node), Not());
        }
        return node;
    }
    // Calls itself, so NOT may be repeated. It covers only the next test: "NOT A = 1 AND B = 2"
    // negates the first test alone.
    NodePtr Not() {
        if (IsWord("NOT")) {
            Next();
            return Join(TFilterCondition::Node::Not, Not(), nullptr);
        }
        return Primary();
    }
    // A value: a number, a quoted text, NULL, TRUE or FALSE.
    TDbfValue Value() {
        // Stays nullopt for NULL. TRUE and FALSE become "T" and "F", the form logical cells have.
        TDbfValue value;
        if (token_.kind == Token::Number || token_.kind == Token::Text)
            value = token_.text;
        else if (IsWord("TRUE") || IsWord("FALSE"))
            value = IsWord("TRUE") ? "T" : "F";
        else if (!IsWord("NULL"))
            Fail(token_.kind == Token::End ? "A value is missing" : "Unknown or unexpected symbol '" + token_.text + "'");
        Next();
        return value;
    }
    // Names match in either case, and the first match gives the index. The token is passed only on
    // a match, so a failure still quotes the unknown name.
    int Field() {
        if (token_.kind != Token::Name)
            Fail(token_.kind == Token::End ? "A field name is missing"
                                           : "Unknown or unexpected symbol '" + token_.text + "'");
        for (size_t f = 0; f < fields_.size(); ++f)
            if (Upper(fields_[f].Name) == Upper(token_.text)) {
                Next();
                return int(f);
            }
        Fail("Field '" + token_.text + "' is not in the table");
    }
    // Reads a parenthesised condition, which starts again at Or, or a field with one test after
    // it.
    NodePtr Primary() {
        if (IsSymbol("(")) {
            Next();
            NodePtr node = Or();
            if (!IsSymbol(")"))
                Fail(token_.kind == Token::End ? "A closing parenthesis is missing"
                                               : "Unknown or unexpected symbol '" + token_.text + "'");
            Next();
            return node;
        }
        auto node = std::make_unique<TFilterCondition::Node>();
        node->field = Field();
        bool negated = false;
        if (IsWord("IS")) {
            Next();
            if (IsWord("NOT")) {
                negated = true;
                Next();
            }
            if (!IsWord("NULL"))
                Fail("NULL expected after IS");
            Next();
            node->kind = TFilterCondition::Node::IsNull;
        } else {
            if (IsWord("NOT")) {
                negated = true;
                Next();
                if (!IsWord("IN") && !IsWord("LIKE"))
                    Fail("IN or LIKE expected after NOT");
            }
            if (IsWord("IN")) {
                Next();
                if (!IsSymbol("("))
                    Fail("A list in parentheses expected after IN");
                // Next steps over the opening parenthesis in the first round and over a comma in
                // later ones. Each round needs a value, so "IN ()" and a trailing comma are
                // refused.
                do {
                    Next();
                    node->values.push_back(Value());
                } while (IsSymbol(","));
                if (!IsSymbol(")"))
                    Fail("A closing parenthesis is missing");
                Next();
                node->kind = TFilterCondition::Node::In;
            } else if (IsWord("LIKE")) {
                Next();
                node->values.push_back(Value());
                node->kind = TFilterCondition::Node::Like;
            } else {
                // "!=" is stored as "<>", so Accepts has one spelling to handle.
                for (const char* op : {"=", "<>", "!=", "<", ">", "<=", ">="})
                    if (IsSymbol(op))
                        node->op = std::string(op) == "!=" ? "<>" : op;
                if (node->op.empty())
                    Fail(token_.kind == Token::End ? "A comparison is missing"
                                                   : "Unknown or unexpected symbol '" + token_.text + "'");
                Next();
                node->values.push_back(Value());
                // "F = NULL" asks for an empty field, as "F IS NULL" does.
                if (!node->values[0] && (node->op == "=" || node->op == "<>")) {
                    // "F <> NULL" becomes NOT around IsNull. The other operators keep their NULL
                    // value, which Accepts never finds met.
                    negated = node->op == "<>";
                    node->values.clear();
                    node->kind = TFilterCondition::Node::IsNull;
                }
            }
        }
        // IS NOT NULL, NOT IN and NOT LIKE have no node kind of their own; they are the plain test
        // under a Not node.
        return negated ? Join(TFilterCondition::Node::Not, std::move(node), nullptr) : std::move(node);
    }

    const std::string& text_;
    const std::vector<TFilterField>& fields_;
    size_t pos_ = 0;
    Token token_;
};

// SQL's LIKE: % any run of characters, _ any one.
bool Like(const std::string& s, size_t i, const std::string& p, size_t j) {
    for (; j < p.size(); ++j) {
        // Tries every length for the run, none included, and matches the rest of the pattern after
        // it. For "abc" and "a%c" the rest "c" fails at "bc" and succeeds at "c".
        if (p[j] == '%') {
            for (size_t k = i; k <= s.size(); ++k)
                if (Like(s, k, p, j + 1))
                    return true;
            return false;
        }
        if (i >= s.size() || (p[j] != '_' && p[j] != s[i]))
            return false;
        ++i;
    }
    // The whole text must be used up, so the pattern "ab" does not match "abc".
    return i == s.size();
}

} // namespace

TFilterCondition::TFilterCondition(const std::string& text, std::vector<TFilterField> fields, bool caseInsensitive,
                                   bool noPartialCompare)
    : fields_(std::move(fields)), caseInsensitive_(caseInsensitive), noPartialCompare_(noPartialCompare) {
    // Passes the member, as the parameter was emptied by the move. The reader ends with this
    // statement, and the tree keeps indexes and copied values, not references into the text.
    root_ = Reader(text, fields_).Condition();
}

// Defined here because deleting the tree needs the complete Node type.
TFilterCondition::~TFilterCondition() = default;

// Cells are fetched by field index without a range check, so the row must have a cell for each
// field the condition names.
bool TFilterCondition::Accepts(const std::vector<TDbfValue>& cells) const {
    // Takes the value by copy, since folding and the star change it. Both branches reduce the
    // comparison to an order of -1, 0 or 1, which the operator then judges.
    auto compare = [&](const TFilterField& field, const std::string& cell, std::string value, const std::string& op) {
        int order = 0;
        if (field.Numeric) {
            char* end = nullptr;
            const double v = std::strtod(value.c_str(), &end);
            // The whole text must be a number: "12x" stops at the x and meets no operator, "<>"
            // included.
            if (end == value.c_str() || *end != '\0')
                return false;   // not a number: no numeric field's value meets it
            const double c = std::strtod(cell.c_str(), nullptr);
            order = c < v ? -1 : c > v ? 1 : 0;
        } else {
            std::string c = cell;
            if (caseInsensitive_) {
                c = Upper(c);
                value = Upper(value);
            }
            // 'abc*' compares the start of the text unless partial compares are off.
            if (!noPartialCompare_ && (op == "=" || op == "<>") && !value.empty() && value.back() == '*') {
                value.pop_back();
                // Cuts the cell to the length of the start: for 'abc*' the cell "abcdef" becomes
                // "abc", so "=" holds and "<>" does not. A lone '*' leaves nothing to compare and
                // equals any cell that gets here.
                c = c.substr(0, value.size());
            }
            order = c.compare(value) < 0 ? -1 : c.compare(value) > 0 ? 1 : 0;
        }
        if (op == "=") return order == 0;
        if (op == "<>") return order != 0;
        if (op == "<") return order < 0;
        if (op == ">") return order > 0;
        if (op == "<=") return order <= 0;
        // The operator left is ">=".
        return order >= 0;
    };
    // A lambda can't name itself, so the recursion goes through a std::function.
    std::function<bool(const Node&)> eval = [&](const Node& n) -> bool {
        switch (n.kind) {
        case Node::And: return eval(*n.left) && eval(*n.right);
        case Node::Or: return eval(*n.left) || eval(*n.right);
        case Node::Not: return !eval(*n.left);
        // dBase and FoxPro text keeps no NULL: a blank field is the empty
        // value that NULL stands for, as a Paradox one reads as NULL.
        case Node::IsNull: return !cells[size_t(n.field)] || cells[size_t(n.field)]->empty();
        default: break;
        }
        const TDbfValue& cell = cells[size_t(n.field)];
        // An empty cell meets no comparison, list or pattern, not even "<>". A Not node above
        // turns that false into true, so NOT IN accepts an empty cell.
        if (!cell || cell->empty())
            return false;
        const TFilterField& field = fields_[size_t(n.field)];
        if (n.kind == Node::Like) {
            if (!n.values[0])
                return false;
            // LIKE does not go through compare, so a star is an ordinary character in its pattern
            // and numeric cells are matched as text.
            return caseInsensitive_ ? Like(Upper(*cell), 0, Upper(*n.values[0]), 0) : Like(*cell, 0, *n.values[0], 0);
        }
        // One equal entry is enough and NULL entries are skipped. Entries follow the rules of "=",
        // so 5 finds a numeric cell "5.00" and a text entry may end in a star.
        if (n.kind == Node::In) {
            for (const TDbfValue& v : n.values)
                if (v && compare(field, *cell, *v, "="))
                    return true;
            return false;
        }
        return n.values[0] && compare(field, *cell, *n.values[0], n.op);
    };
    return eval(*root_);
}

} // namespace tavix::access::bde
