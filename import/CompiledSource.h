// A mapping source compiled once for a run: the tokens and the tree that a
// fresh calculation would build, kept so each record only evaluates the tree.
// Names still resolve at every evaluation (source values, parameters, user
// functions), so the result is the one a fresh calculation gives.
#pragma once

#include "import/KVIPars.h"

#include <memory>
#include <string>

namespace tavix::importer {

class TKVICompiledSource {
public:
    // Raises what a calculation of the text raises while reading and compiling it.
    TKVICompiledSource(const std::string& text, TOnEvaluate onEvaluate);
    ~TKVICompiledSource();
    TKVICompiledSource(const TKVICompiledSource&) = delete;
    TKVICompiledSource& operator=(const TKVICompiledSource&) = delete;

    void Evaluate(Variant& value);
    // The name when the whole source is one word of letters, digits and
    // underscores with no arguments: the usual mapping source ("Field1",
    // "Col3"), which evaluates to whatever the name resolves to.
    const std::string* PlainName() const;
    // The decimal separator numbers were read with.
    const std::string& DecimalSeparator() const { return decimalSeparator_; }

private:
    std::string decimalSeparator_;
    TKVIParser resolver_;
    TExpParser tokens_;
    std::unique_ptr<TExpNode> root_;
};

} // namespace tavix::importer
