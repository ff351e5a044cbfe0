// Reading the first table of a Word document (.docx): a small zip reader of
// our own (stored and deflated entries, with caps on size and compression
// ratio) and word/document.xml through QXmlStreamReader. Each cell's text is
// its paragraphs joined by CR, ending as Word ends a cell's range: CR and
// the end-of-cell mark (character 7).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavix::importer {

struct TDocxTable {
    std::vector<std::vector<std::string>> Rows; // cell texts, UTF-8
    std::vector<double> ColumnWidths;           // in points, from the table grid
};

// Limits of the reader; a document past them is refused as hostile.
struct TDocxLimits {
    size_t MaxEntrySize = 64u << 20;  // bytes of one unpacked entry
    size_t MaxRatio = 200;            // unpacked bytes per packed byte
    int MaxDepth = 256;               // nesting of XML elements
};

// One entry of a zip archive, unpacked; raises sys::Exception naming the
// fault for a file that is no zip archive, a missing entry, an entry past
// the end of the file, an unknown compression, a broken stream or one past
// the limits.
std::string ReadZipEntry(const std::string& fileName, const std::string& entryName, const TDocxLimits& limits = {});

// The document's first table (a table nested in a cell belongs to that
// cell's text), nothing when the document has none; raises as ReadZipEntry
// does and for malformed XML.
std::optional<TDocxTable> ReadFirstDocxTable(const std::string& fileName, const TDocxLimits& limits = {});
// The same from document.xml's text.
std::optional<TDocxTable> ParseDocxTable(const std::string& documentXml, const TDocxLimits& limits = {});

} // namespace tavix::importer
