// A workbook's VBA project: the module list read from the project stream, the
// decompression of module sources, and the assembled macro text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::importer {

class TCompoundFile;

struct TVBAProjectItem {
    std::u16string Reference;
    std::u16string ModuleName;
    std::u16string SecondName;
    uint32_t SourceOffset = 0;
    std::string Source;
};

using TVBAProjectItems = std::vector<TVBAProjectItem>;

// The most source text one project may decompress to; a file claiming more
// is refused rather than allowed to grow without bound.
inline constexpr size_t VBASourceLimit = 16u << 20;

// Decompresses the compressed container that starts at offset in stream,
// appending to out; out may not grow beyond limit bytes.
void DecompressVBA(std::string_view stream, size_t offset, std::string& out, size_t limit = VBASourceLimit);

// Reads the module list of a "_VBA_PROJECT" stream into items.
void ParseVBAProjectStream(std::string_view stream, TVBAProjectItems& items);

// Parses the project storage at path (and its sub-storages), fills items and
// the project text, decompresses each module's source and returns the macro
// text: every non-empty source under a banner naming its module.
// Project and module texts are 8-bit in codePage.
std::string ReadVBAProject(const TCompoundFile& storage, const std::string& path, int codePage,
                           TVBAProjectItems& items, std::string& projectText);

} // namespace tavix::importer
