// Compiling a mapping source once: the same reading and compiling steps as a
// parser's calculation, with the tree kept for the records that follow.
#include "import/CompiledSource.h"

#include "platform/sys/FormatSettings.h"

#include <vector>

namespace tavix::importer {

// Parses a mapping source once and keeps its tree for repeated evaluation. The constructor
// tokenizes the text and compiles the tree, Evaluate runs it, and PlainName inspects its root. The
// tree refers to resolver_ and to tokens owned by tokens_, so both must outlive it.
TKVICompiledSource::TKVICompiledSource(const std::string& text, TOnEvaluate onEvaluate)
    : decimalSeparator_(sys::FormatSettings().DecimalSeparator)
{
    resolver_.OnEvaluate = std::move(onEvaluate);
    resolver_.SetText(text);
    tokens_.SetText(text);
    // The empty loop reads to the end, so Tokens() is complete when its pointers are collected.
    for (TExpToken* token = tokens_.FirstToken(); token != nullptr; token = tokens_.NextToken()) {
    }
    std::vector<TExpToken*> tokens;
    for (const auto& token : tokens_.Tokens())
        tokens.push_back(token.get());
    root_ = std::make_unique<TExpNode>(resolver_, std::move(tokens), nullptr);
    root_->Compile();
}

TKVICompiledSource::~TKVICompiledSource() = default;

void TKVICompiledSource::Evaluate(Variant& value)
{
    // Evaluating into a local leaves value unchanged if evaluation throws.
    Variant result;
    root_->Evaluate(result);
    value = std::move(result);
}

// The pointer leads into the token, so it lasts as long as this object.
const std::string* TKVICompiledSource::PlainName() const
{
    const TExpToken* token = root_->Token();
    if (token == nullptr || token->Kind != TExpTokenKind::ekWord || root_->ChildCount() != 0 ||
        root_->Tokens().size() != 1 || token->Text.empty())
        return nullptr;
    for (char c : token->Text) {
        const bool wordChar = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!wordChar)
            return nullptr;
    }
    return &token->Text;
}

} // namespace tavix::importer
