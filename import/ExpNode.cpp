// The syntax tree of the expression language: compiling a run of tokens by
// splitting at the loosest operator or cutting a call into its arguments,
// and evaluating operators, numbers and names.
#include "import/ExpLexicon.h"
#include "import/ExpMath.h"
#include "import/ImpCnst.h"
#include "import/KVIPars.h"
#include "platform/sys/Format.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/StrConv.h"

namespace tavix::importer {

using tavix::sys::TVariantRelationship;

namespace {

// Builds an expression tree from a flat run of tokens and computes its value. Compile strips
// enclosing parentheses, then cuts the run at an operator or into a call's arguments, and compiles
// each piece as a child node; it must run before Evaluate. Evaluate works down the tree: operators
// and built-ins fetch their operands through Argument, and words that are no built-in go to the
// owner's ResolveNode. The nodes only borrow their tokens through plain pointers, so the tokens
// must live as long as the tree is used.
bool IsParenthesis(const TExpToken* token, char which)
{
    return token->Kind == TExpTokenKind::ekParenthesis && token->Text.size() == 1 && token->Text[0] == which;
}

[[noreturn]] void Fail(const char* message)
{
    throw tavix::sys::Exception(message);
}

} // namespace

TExpNode::TExpNode(TExpNameResolver& owner, std::vector<TExpToken*> tokens, TExpNode* parent)
    : owner_(owner), parent_(parent), tokens_(std::move(tokens))
{
    if (tokens_.size() == 1) token_ = tokens_[0];
}

TExpNode::~TExpNode()
{
    while (!children_.empty()) children_.pop_back();
}

void TExpNode::Compile()
{
    if (tokens_.size() < 2) return;

    // Enclosing parentheses: the first one must close at the last token.
    while (tokens_.size() >= 2 && IsParenthesis(tokens_.front(), '(') && IsParenthesis(tokens_.back(), ')')) {
        // In "(a) + (b)" the first parenthesis closes at index 2 while the last token is at index
        // 6, so the outer two are no pair and stay. In "((a))" both pairs go, one per round.
        int depth = 0;
        size_t closesAt = 0;
        for (size_t i = 0; i < tokens_.size(); ++i) {
            if (IsParenthesis(tokens_[i], '(')) ++depth;
            else if (IsParenthesis(tokens_[i], ')')) --depth;
            if (depth == 0) {
                closesAt = i;
                break;
            }
        }
        if (closesAt != tokens_.size() - 1) break;
        tokens_.erase(tokens_.begin());
        tokens_.pop_back();
    }
    // The constructor saw more than one token, so token_ must be set now. From "()" nothing is
    // left, and the node evaluates to Null.
    if (tokens_.size() == 1) token_ = tokens_[0];
    if (tokens_.size() < 2) return;

    // The loosest operator at nesting 0, leftmost among equals; never NOT.
    int depth = 0;
    int bestRank = -1;
    size_t best = 0;
    for (size_t i = 0; i < tokens_.size(); ++i) {
        const TExpToken* token = tokens_[i];
        if (IsParenthesis(token, '(')) ++depth;
        else if (IsParenthesis(token, ')')) --depth;
        if (depth < 0) Fail(SExpParenthesisMismatch);
        if (depth != 0 || token->Kind != TExpTokenKind::ekOperator) continue;
        const int rank = OperatorRank(token->Text);
        if (rank == ExpNotRank) continue;
        // "1 + 2 * 3" has ranks 1 and 3, so it is split at "+" and the product becomes a child
        // with its own value. A run of operator characters that is not in the table, such as "+*",
        // has rank 0 and so wins here; it fails later in ApplyOperator.
        if (bestRank < 0 || rank < bestRank) {
            bestRank = rank;
            best = i;
        }
    }
    if (bestRank >= 0) {
        SplitAtOperator(best);
        return;
    }
    // The shortest call has four tokens: a name, two parentheses and something between them. "f()"
    // falls through to the syntax fault.
    if (tokens_.size() >= 4 && tokens_[0]->Kind == TExpTokenKind::ekWord &&
        tokens_[1]->Kind == TExpTokenKind::ekParenthesis && tokens_.back()->Kind == TExpTokenKind::ekParenthesis) {
        SplitCall();
        return;
    }
    Fail(SExpSyntaxFault);
}

// An empty side is allowed: for "-5" the left child has no token and evaluates to Null, which
// NumericOperand turns into 0, giving 0 - 5. The right side is compiled first, so its error is the
// one raised when both sides are faulty.
void TExpNode::SplitAtOperator(size_t index)
{
    std::vector<TExpToken*> left(tokens_.begin(), tokens_.begin() + index);
    std::vector<TExpToken*> right(tokens_.begin() + index + 1, tokens_.end());
    token_ = tokens_[index];
    tokens_ = {token_};
    children_.push_back(std::make_unique<TExpNode>(owner_, std::move(left), this));
    children_.push_back(std::make_unique<TExpNode>(owner_, std::move(right), this));
    children_[1]->Compile();
    children_[0]->Compile();
}

void TExpNode::SplitCall()
{
    token_ = tokens_[0];
    std::vector<TExpToken*> arguments(tokens_.begin() + 2, tokens_.end() - 1);
    tokens_.erase(tokens_.end() - 1);
    tokens_.erase(tokens_.begin() + 1);
    int depth = 0;
    std::vector<TExpToken*> current;
    for (TExpToken* token : arguments) {
        if (IsParenthesis(token, '(')) ++depth;
        else if (IsParenthesis(token, ')')) --depth;
        // "f(a)(b)" looks like one call from its ends, but inside it the depth drops to -1 at the
        // first closing parenthesis.
        if (depth < 0) Fail(SExpFunctionParseError);
        if (depth == 0 && token->Kind == TExpTokenKind::ekComma) {
            AddChild(std::move(current));
            current.clear();
            continue;
        }
        current.push_back(token);
    }
    // The last argument has no comma behind it. In "f(a,)" it is empty and evaluates to Null.
    AddChild(std::move(current));
}

void TExpNode::AddChild(std::vector<TExpToken*> tokens)
{
    children_.push_back(std::make_unique<TExpNode>(owner_, std::move(tokens), this));
    children_.back()->Compile();
}

void TExpNode::Evaluate(Variant& value)
{
    // A node with no tokens, such as an empty argument, stays Null.
    value = Variant::Null();
    if (token_ == nullptr || tokens_.empty()) return;
    value = Variant(token_->Text);
    switch (token_->Kind) {
    case TExpTokenKind::ekNumber: {
        // The tokenizer lets the system's decimal separator into numbers.
        std::string text = token_->Text;
        const std::string& separator = tavix::sys::FormatSettings().DecimalSeparator;
        if (separator.size() == 1 && separator != ".") {
            for (char& c : text) {
                if (c == separator[0]) c = '.';
            }
        }
        double number = 0;
        if (!tavix::sys::TryTextToFloat(text, ".", number)) {
            throw tavix::sys::EConvertError("'" + token_->Text + "' is not a valid floating point value");
        }
        value = Variant(number);
        break;
    }
    case TExpTokenKind::ekOperator: ApplyOperator(value); break;
    case TExpTokenKind::ekWord:
        // A name without arguments is never tried as a built-in, so a source called YEAR still
        // reaches the owner.
        if (children_.empty() || !EvaluateBuiltIn(value)) ResolveWord(value);
        break;
    default: break;
    }
}

// Evaluates the child anew at each call, so a caller that needs the value twice should keep it:
// with RANDOM below it, two calls may differ.
Variant TExpNode::Argument(int index)
{
    if (index >= ChildCount()) throw tavix::sys::Exception(tavix::sys::Format(SListIndexError, {index}));
    Variant value;
    children_[index]->Evaluate(value);
    return value;
}

void TExpNode::ApplyOperator(Variant& value)
{
    const int rank = OperatorRank(token_->Text);
    const int operands = rank == 0 ? 0 : ExpOperators[rank - 1].Operands;
    if (ChildCount() != operands) Fail(SExpSyntaxTreeFault);
    // Splitting gives every operator two operands and never splits at NOT,
    // so "!" and NOT end above; saved mappings rely on both staying unusable.
    const std::string& op = token_->Text;
    // Both operands are evaluated before the operator is looked at, so AND and OR do not stop at
    // the left one, unlike IIF with its branches.
    const Variant left = Argument(0);
    const Variant right = Argument(1);
    if (op == "+") {
        // A text beside any other value joins as text; Null still gives Null.
        if (tavix::sys::VarIsStr(left) != tavix::sys::VarIsStr(right) && !left.IsNull() && !right.IsNull()) {
            // The text "a" and the number 1 give "a1".
            value = Variant(tavix::sys::VarToStr(left) + tavix::sys::VarToStr(right));
        } else {
            value = left + right;
        }
    } else if (op == "-") {
        value = NumericOperand(left) - NumericOperand(right);
    } else if (op == "*") {
        value = NumericOperand(left) * NumericOperand(right);
    } else if (op == "/") {
        value = NumericOperand(left) / NumericOperand(right);
    } else if (op == "^") {
        value = Variant(PowerRule(NumericOperand(left).AsDouble(), NumericOperand(right).AsDouble()));
    } else if (op == "AND") {
        value = tavix::sys::VarAnd(left, right);
    } else if (op == "OR") {
        value = tavix::sys::VarOr(left, right);
    } else {
        const TVariantRelationship relation = tavix::sys::VarCompareValue(left, right);
        bool result = false;
        if (op == "=") result = relation == TVariantRelationship::vrEqual;
        else if (op == "<") result = relation == TVariantRelationship::vrLessThan;
        else if (op == ">") result = relation == TVariantRelationship::vrGreaterThan;
        else if (op == "<=") result = relation == TVariantRelationship::vrLessThan || relation == TVariantRelationship::vrEqual;
        else if (op == ">=") result = relation == TVariantRelationship::vrGreaterThan || relation == TVariantRelationship::vrEqual;
        else result = relation != TVariantRelationship::vrEqual; // "<>" and "!="
        value = Variant(result);
    }
}

void TExpNode::ResolveWord(Variant& value)
{
    const std::string& eval = token_->Text;
    std::string name = eval;
    if (!name.empty() && (name.front() == '"' || name.front() == '[')) name.erase(0, 1);
    if (!name.empty() && (name.back() == '"' || name.back() == ']')) name.pop_back();
    value = Variant(name);
    // Must stay ahead of the loop below, which writes one entry of args per child.
    if (ChildCount() > KVIArgumentCount) {
        throw tavix::sys::Exception(tavix::sys::Format(SExpTooManyArguments, {eval, ChildCount()}));
    }
    if (children_.empty()) {
        // A plain name (the usual mapping source) hands over the empty array.
        static const TKVIArguments noArguments;
        // The owner gets the token's text as it stands, while value already holds the name without
        // its outer quote or bracket.
        owner_.ResolveNode(eval, noArguments, parent_ != nullptr, value);
        return;
    }
    TKVIArguments args;
    for (int i = 0; i < ChildCount(); ++i) children_[i]->Evaluate(args[i]);
    owner_.ResolveNode(eval, args, parent_ != nullptr, value);
}

} // namespace tavix::importer
