// Writes the stream reader's seeds: each parser seed (a filter text) parsed
// and streamed in the current layout, one file per text, into the folder
// given as the second argument.
//   make_exp_stream_seeds <parser seed folder> <stream seed folder>
#include "isam/base/ETarnEngineError.h"
#include "isam/base/ExpParser.h"
#include "isam/base/ExpStream.h"
#include "isam/base/ExpToken.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace tarn;
    if (argc != 3) {
        std::cerr << "usage: make_exp_stream_seeds <parser seed folder> <stream seed folder>\n";
        return 2;
    }
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        try {
            TExpressionParser parser;
            parser.ErrorCode = 10051;
            parser.SetText(text);
            parser.NextToken();
            TExpTreePtr tree(parser.ParseExpression(pxPredicates | pxAggregates | pxAllColumns));
            std::vector<uint8_t> stream;
            if (SerializeExpressionTree(tree.get(), stream) <= 0)
                continue;
            std::ofstream out(std::filesystem::path(argv[2]) / entry.path().filename(), std::ios::binary);
            out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
        } catch (const ETarnEngineError& error) {
            std::cerr << entry.path().filename().string() << ": " << error.what() << "\n";
        }
    }
    return 0;
}
