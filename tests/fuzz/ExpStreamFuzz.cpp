// Fuzz harness of the expression stream reader: trees arrive from a peer, so
// any bytes must either read into a tree or raise the stream's engine error,
// with every node back in the pool.
#include "isam/base/ETarnEngineError.h"
#include "isam/base/ExpStream.h"
#include "isam/base/ExpToken.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tarn;
    TExpToken* tree = nullptr;
    try {
        DeserializeExpressionTree(data, size, tree);
    } catch (const ETarnEngineError&) {
        // refused stream
    }
    FreeExpressionTree(tree);
    return 0;
}
