// Fuzz harness of the HTML importer's scanner: any bytes as a document's
// text through ScanHTMLTables, with and without image sources, and every
// cell of every stored row cut out again with GetHTMLCell.
#include "import/KVI2HTML.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tavix::importer;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (TKVIExtTags tags : {TKVIExtTags{}, TKVIExtTags{TKVIExtTag::etImage}}) {
        std::string header;
        std::vector<std::string> names;
        std::vector<std::string> rows;
        ScanHTMLTables(false, header, &names, &rows, text, 1, 2147483647, 0, 1, tags);
        for (const std::string& row : rows)
            for (size_t cell = 0; cell <= names.size() + 1 && cell < 64; ++cell)
                (void)GetHTMLCell(nullptr, int(cell), row);
    }
    return 0;
}
