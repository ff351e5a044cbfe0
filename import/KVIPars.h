// The import expression language: its tokenizer, syntax tree and evaluator,
// the parser component that the import runs every mapping through, the
// program-wide user functions and the date-time text reader. The import's
// parameters (KVIParameters.h) belong to the same unit.
#pragma once

#include "import/KVIParameters.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/Variant.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavix::importer {

using tavix::sys::Variant;

enum class TExpTokenKind { ekWord, ekNumber, ekParenthesis, ekOperator, ekComma };

class TExpToken {
public:
    TExpToken(std::string text, TExpTokenKind kind) : Text(std::move(text)), Kind(kind) {}
    std::string Text;
    TExpTokenKind Kind;
};

// The tokenizer. Classes are taken per character; a word runs on through
// digits and blanks (blanks are dropped), quotes and brackets make a word of
// anything up to a closer.
class TExpParser {
public:
    // Stores the text without leading and trailing blanks and control characters.
    void SetText(const std::string& text);
    const std::string& Text() const { return text_; }
    // 1-based byte index of the next character to read.
    int Position() const { return position_; }
    const std::vector<std::unique_ptr<TExpToken>>& Tokens() const { return tokens_; }

    TExpToken* FirstToken();
    // Null at the end of the text.
    TExpToken* NextToken();
    void Clear();

private:
    std::string text_;
    int position_ = 1;
    std::vector<std::unique_ptr<TExpToken>> tokens_;
};

// The eleven argument values handed to a name's resolution.
constexpr int KVIArgumentCount = 11;
using TKVIArguments = std::array<Variant, KVIArgumentCount>;

// The object whose name resolution serves a tree: a parser, or a user
// function for the tree of its body.
class TExpNameResolver {
public:
    virtual ~TExpNameResolver() = default;
    // Value holds the name's text on entry and the answer on return.
    virtual void ResolveNode(const std::string& eval, const TKVIArguments& args, bool isChild,
                             Variant& value) = 0;
};

class TExpNode {
public:
    TExpNode(TExpNameResolver& owner, std::vector<TExpToken*> tokens, TExpNode* parent);
    ~TExpNode();
    TExpNode(const TExpNode&) = delete;
    TExpNode& operator=(const TExpNode&) = delete;

    TExpNameResolver& Owner() const { return owner_; }
    TExpNode* Parent() const { return parent_; }
    const std::vector<TExpToken*>& Tokens() const { return tokens_; }
    TExpToken* Token() const { return token_; }
    int ChildCount() const { return int(children_.size()); }
    TExpNode& Child(int index) const { return *children_.at(index); }

    void Compile();
    void Evaluate(Variant& value);

private:
    void SplitAtOperator(size_t index);
    void SplitCall();
    void AddChild(std::vector<TExpToken*> tokens);
    void ApplyOperator(Variant& value);
    void ResolveWord(Variant& value);
    // False when the token names no built-in; defined with the built-ins.
    bool EvaluateBuiltIn(Variant& value);
    Variant Argument(int index);

    TExpNameResolver& owner_;
    TExpNode* parent_;
    std::vector<TExpToken*> tokens_;
    TExpToken* token_ = nullptr;
    std::vector<std::unique_ptr<TExpNode>> children_;
};

class TKVIParser;

// Sender is the parser; Args holds the written arguments and empty entries
// after them, ArgCount is always the array's size.
using TOnEvaluate = std::function<void(TKVIParser* Sender, const std::string& Eval, const TKVIArguments& Args,
                                       int32_t ArgCount, bool IsChild, Variant& Value, bool& Done)>;

class TKVIParser : public TExpNameResolver {
public:
    bool ProcessBeforeEvent() const { return processBeforeEvent_; }
    void SetProcessBeforeEvent(bool value) { processBeforeEvent_ = value; }
    const std::string& Text() const { return text_; }
    void SetText(const std::string& value) { text_ = value; }
    // The result of the last successful calculation.
    const Variant& Value() const { return value_; }

    TOnEvaluate OnEvaluate;

    // Tokenizes, compiles and evaluates Text; failures leave Value as it was.
    void Calculate();
    void Evaluate(Variant& value);

    void ResolveName(const std::string& eval, const TKVIArguments& args, bool isChild, Variant& value);
    void ResolveNode(const std::string& eval, const TKVIArguments& args, bool isChild, Variant& value) override
    {
        ResolveName(eval, args, isChild, value);
    }

private:
    bool processBeforeEvent_ = false;
    std::string text_;
    Variant value_;
};

// A name that stands for an expression with arguments: "SQR1(x)=x*x".
class TKVIParserFunction : public TExpNameResolver {
public:
    const std::string& Text() const { return text_; }
    // Parses name, argument names and body; raises for a malformed header.
    void SetText(const std::string& text);
    const std::string& Name() const { return name_; }
    const std::string& Body() const { return body_; }
    const std::vector<std::string>& Arguments() const { return arguments_; }
    const TKVIArguments& ArgumentValues() const { return argumentValues_; }
    const std::string& Category() const { return category_; }
    void SetCategory(const std::string& value) { category_ = value; }
    const std::string& SubCategory() const { return subCategory_; }
    void SetSubCategory(const std::string& value) { subCategory_ = value; }

    void SetArguments(const TKVIArguments& args) { argumentValues_ = args; }
    // The body's value with the current argument values, read anew each call.
    Variant Evaluate();

    // A body reaches its own arguments only; any other name is its own text.
    void ResolveArgument(const std::string& eval, Variant& value);
    void ResolveNode(const std::string& eval, const TKVIArguments&, bool, Variant& value) override
    {
        ResolveArgument(eval, value);
    }

private:
    std::string text_;
    std::string name_;
    std::string body_;
    std::vector<std::string> arguments_;
    TKVIArguments argumentValues_;
    std::string category_;
    std::string subCategory_;
};

class TKVIParserFunctions {
public:
    int Count() const { return int(items_.size()); }
    TKVIParserFunction& Add(const std::string& text);
    void Delete(int index);
    // Null outside the list.
    TKVIParserFunction* Items(int index) const;
    // The first function of this name, without regard to case.
    TKVIParserFunction* Find(const std::string& name) const;

private:
    std::vector<std::unique_ptr<TKVIParserFunction>> items_;
};

// The replace routine of REPLACESTR: every (or the first) occurrence of
// oldText, compared with or without regard to case, replaced by newText.
std::string ReplaceText(const std::string& text, const std::string& oldText, const std::string& newText,
                        bool ignoreCase, bool all);

// The program-wide list, holding SQR1, SQRT1 and PI from the start.
TKVIParserFunctions& ParserFunctions();

// Reads a date, a time or both from text by a pattern of D, M, Y, H, N, S
// and separators; 0 when neither is found. Two-digit years fall in the
// window of 50 years before the current one.
tavix::sys::TDateTime ParseDateTimeText(const std::string& text, const std::string& pattern, char dateSep,
                                        char timeSep);
// The same, telling whether a date or a time was found: 30 December 1899 at
// midnight is day 0 and as much a date as any other.
bool ParseDateTimeText(const std::string& text, const std::string& pattern, char dateSep, char timeSep,
                       tavix::sys::TDateTime& result);
// The same reading taken one UTF-8 character at a time, whatever the text:
// the route of a text or pattern beyond ASCII, which the byte-wise route of
// an ASCII one must agree with.
bool ParseDateTimeTextByCharacters(const std::string& text, const std::string& pattern, char dateSep, char timeSep,
                                   tavix::sys::TDateTime& result);
// An ISO 8601 date, "YYYY-MM-DD", alone or with a time "HH:MM", "HH:MM:SS"
// or "HH:MM:SS.fff" after "T" or one blank. Its order is fixed by the
// standard, so it is read whatever date order the import is set to.
bool ParseIsoDateTimeText(const std::string& text, tavix::sys::TDateTime& result);
// The compact forms the XML export writes whatever the date settings:
// "yyyymmdd", optionally followed by "Thh:nn:ss" and three digits of
// milliseconds, and a time alone as "hhnnss".
bool ParseCompactDateTimeText(const std::string& text, tavix::sys::TDateTime& result);
bool ParseCompactTimeText(const std::string& text, tavix::sys::TDateTime& result);

} // namespace tavix::importer
