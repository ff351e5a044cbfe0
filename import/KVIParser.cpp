// The parser component and the user functions: one calculation reads,
// compiles and evaluates the text anew and frees everything on the way out;
// names that the tree cannot evaluate go to the handler and the user functions.
#include "import/ImpCnst.h"
#include "import/KVIPars.h"
#include "import/TextChars.h"
#include "platform/sys/Format.h"

namespace tavix::importer {

namespace {

// Reads every token of a text and evaluates the tree they make; the
// tokenizer and the tree are freed however this ends.
Variant EvaluateText(const std::string& text, TExpNameResolver& owner)
{
    // The tree works on plain pointers to tokens that the parser owns. The parser is declared
    // first so that it is destroyed after the tree.
    TExpParser parser;
    parser.SetText(text);
    // The body is empty because the parser keeps each token it reads; reading to the end is what
    // fills Tokens().
    for (TExpToken* token = parser.FirstToken(); token != nullptr; token = parser.NextToken()) {
    }
    std::vector<TExpToken*> tokens;
    for (const auto& token : parser.Tokens()) tokens.push_back(token.get());
    TExpNode root(owner, std::move(tokens), nullptr);
    root.Compile();
    Variant value;
    root.Evaluate(value);
    return value;
}

} // namespace

// --- TKVIParser -----------------------------------------------------------------

void TKVIParser::Calculate()
{
    // The assignment runs after the evaluation has returned, so an exception passes by with the
    // old value still in place.
    value_ = EvaluateText(text_, *this);
}

void TKVIParser::Evaluate(Variant& value)
{
    // The caller's variant is likewise untouched when the calculation throws.
    Calculate();
    value = value_;
}

// Two orders are possible. Normally the handler is asked first and can end the search with done;
// otherwise the user functions follow. With ProcessBeforeEvent set, the user functions come first
// and the handler sees just the names they do not know. A name that nobody answers keeps its own
// text as its value when no handler is set.
void TKVIParser::ResolveName(const std::string& eval, const TKVIArguments& args, bool isChild, Variant& value)
{
    if (!processBeforeEvent_ && OnEvaluate) {
        bool done = false;
        OnEvaluate(this, eval, args, KVIArgumentCount, isChild, value, done);
        if (done) return;
    } else {
        value = Variant(eval);
    }
    if (TKVIParserFunction* function = ParserFunctions().Find(eval)) {
        // The values are stored in the function, where its body finds them through
        // ResolveArgument. For SQR1(3) the first entry is 3, and both x in the body "x*x" resolve
        // to it.
        function->SetArguments(args);
        value = function->Evaluate();
        return;
    }
    if (processBeforeEvent_ && OnEvaluate) {
        bool done = false;
        // Nothing follows that could be skipped, so done is not read here.
        OnEvaluate(this, eval, args, KVIArgumentCount, isChild, value, done);
    }
}

// --- TKVIParserFunction ---------------------------------------------------------

void TKVIParserFunction::SetText(const std::string& text)
{
    // The old parts are cleared before parsing, so a text that is refused or has no "=" does not
    // keep the former name or body.
    arguments_.clear();
    text_ = text;
    name_.clear();
    body_.clear();
    // The first "=" divides header from body; later ones belong to the body. "F(x)=x=1" has the
    // body "x=1".
    const size_t equals = text.find('=');
    if (equals == std::string::npos) return;
    const std::string header = text.substr(0, equals);
    body_ = text.substr(equals + 1);

    TExpParser parser;
    parser.SetText(header);
    const TExpToken* first = parser.FirstToken();
    if (first == nullptr || first->Kind != TExpTokenKind::ekWord) {
        throw tavix::sys::Exception(tavix::sys::Format(SExpFunctionNotValid, {text}));
    }
    name_ = first->Text;
    const TExpToken* second = parser.NextToken();
    // A name alone is a constant: "PI=3.14" gives the name PI, no arguments and the body "3.14".
    if (second == nullptr) return;
    const auto headerFault = [&header] {
        throw tavix::sys::Exception(tavix::sys::Format(SExpFunctionHeaderNotValid, {header}));
    };
    bool listOpen = false;
    if (second->Kind == TExpTokenKind::ekParenthesis) {
        if (second->Text != "(") headerFault();
        listOpen = true;
    }
    // Names and commas must alternate. In "F(a,b)" the name a sets the flag, the comma clears it,
    // b sets it again and ")" ends the header.
    bool afterName = false;
    for (const TExpToken* token = parser.NextToken(); token != nullptr; token = parser.NextToken()) {
        if (token->Kind == TExpTokenKind::ekParenthesis) {
            // Reading stops at the closing parenthesis, so what stands between it and the "=" is
            // not examined.
            if (token->Text == ")" && listOpen) return;
            headerFault();
        }
        if (afterName) {
            if (token->Kind != TExpTokenKind::ekComma) throw tavix::sys::Exception(SExpDelimiterExpected);
            afterName = false;
        } else if (token->Kind == TExpTokenKind::ekWord) {
            // The argument array holds eleven values; a twelfth name has no place.
            if (arguments_.size() == size_t(KVIArgumentCount)) {
                throw tavix::sys::Exception(tavix::sys::Format(SExpTooManyHeaderArguments, {header}));
            }
            arguments_.push_back(token->Text);
            afterName = true;
        }
    }
    // The header ran out before its list was closed, as in "F(a=a".
    if (listOpen) headerFault();
}

Variant TKVIParserFunction::Evaluate()
{
    return EvaluateText(body_, *this);
}

// Names and values are paired by position, the second name taking the second value. Without a
// match, value keeps the name's text that it held on entry.
void TKVIParserFunction::ResolveArgument(const std::string& eval, Variant& value)
{
    for (size_t i = 0; i < arguments_.size(); ++i) {
        if (SameTextUnicode(arguments_[i], eval)) {
            value = argumentValues_[i];
            return;
        }
    }
}

// --- TKVIParserFunctions --------------------------------------------------------

TKVIParserFunction& TKVIParserFunctions::Add(const std::string& text)
{
    auto function = std::make_unique<TKVIParserFunction>();
    // Parsing comes before the insertion, so a malformed text throws and leaves the list as it
    // was.
    function->SetText(text);
    items_.push_back(std::move(function));
    return *items_.back();
}

void TKVIParserFunctions::Delete(int index)
{
    if (index < 0 || index >= Count()) throw tavix::sys::Exception(tavix::sys::Format(SListIndexError, {index}));
    items_.erase(items_.begin() + index);
}

TKVIParserFunction* TKVIParserFunctions::Items(int index) const
{
    if (index < 0 || index >= Count()) return nullptr;
    return items_[size_t(index)].get();
}

TKVIParserFunction* TKVIParserFunctions::Find(const std::string& name) const
{
    for (const auto& function : items_) {
        if (SameTextUnicode(function->Name(), name)) return function.get();
    }
    return nullptr;
}

TKVIParserFunctions& ParserFunctions()
{
    // A local static is built once, at the first call, so code running during the start-up of
    // another unit can already use the list.
    static TKVIParserFunctions functions = [] {
        TKVIParserFunctions made;
        const struct {
            const char* text;
            const char* category;
            const char* subCategory;
        } entries[] = {
            {"SQR1(x)=x*x", SCategoryFunctions, SSubCategoryMath},
            {"SQRT1(x)=x^(1/2)", SCategoryFunctions, SSubCategoryMath},
            {"PI=3.14", SCategoryConstants, SSubCategoryAll},
        };
        for (const auto& entry : entries) {
            TKVIParserFunction& function = made.Add(entry.text);
            function.SetCategory(entry.category);
            function.SetSubCategory(entry.subCategory);
        }
        return made;
    }();
    return functions;
}

namespace {

// The list exists from program start, as the unit's initialization made it.
[[maybe_unused]] const TKVIParserFunctions& startUpFunctions = ParserFunctions();

} // namespace

} // namespace tavix::importer
