// Pieces the spreadsheet writers share: little-endian record fields, the
// run's cell texts leaving through the output code page with the cell named
// on failure, and the rows a 16-bit row field can address.
#pragma once

#include "export/ValueTexts.h"

#include <cstdint>
#include <string>

namespace tavix::exporter {

// Rows 0..65535: the row fields of the BIFF and Lotus records are 16 bits wide.
inline constexpr int kSheetRowLimit = 65536;

void AppendUInt8(std::string& out, unsigned value);
void AppendUInt16(std::string& out, unsigned value);
void AppendUInt32(std::string& out, std::uint32_t value);
void AppendDouble(std::string& out, double value);
// The two little-endian bytes of value, for rewriting a field in place.
std::string UInt16Bytes(unsigned value);

// The UTF-8 text cut to at most maxChars characters.
std::string CutToChars(const std::string& text, std::size_t maxChars);
// The text in the output code page, at most maxBytes bytes (whole characters);
// a character the page lacks fails naming line and column (both from 1).
std::string EncodeCellText(const TKVETextEncoder& encoder, const std::string& text, std::size_t maxBytes, int line,
                           int col);

} // namespace tavix::exporter
