// Fuzz harness of the expression parser: any bytes as a filter or select-list
// text. A parse error is the engine error the parser is meant to raise;
// anything else (a crash, a sanitizer report, another exception) is a find.
// A tree that parses is also streamed out and read back.
#include "isam/base/ETarnEngineError.h"
#include "isam/base/ExpParser.h"
#include "isam/base/ExpStream.h"
#include "isam/base/ExpToken.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tarn;
    try {
        TExpressionParser parser;
        parser.ErrorCode = 10051;
        parser.ContextName = "filter expression";
        parser.SetText(std::string(reinterpret_cast<const char*>(data), size));
        parser.NextToken();
        TExpTreePtr tree(parser.ParseExpression(pxPredicates | pxAggregates | pxAllColumns));
        std::vector<uint8_t> stream;
        if (SerializeExpressionTree(tree.get(), stream) > 0) {
            TExpToken* copy = nullptr;
            DeserializeExpressionTree(stream.data(), stream.size(), copy);
            FreeExpressionTree(copy);
        }
    } catch (const ETarnEngineError&) {
        // refused text
    }
    return 0;
}
