// Cutting a TrueType font down to the glyphs a document draws, for the PDF
// writers that embed fonts: the glyph numbers stay as they were (the other
// outlines are emptied), so the strings and widths already written still hold.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <set>
#include <string>

namespace tavix::ui {

// The font with only the outlines of `glyphs` (glyph 0 and the parts of
// composite glyphs added), the tables a PDF reader needs and nothing else;
// the file unchanged when it is not a single TrueType font it can read.
QByteArray SubsetTrueType(const QByteArray& file, std::set<std::uint32_t> glyphs);

// The six capital letters that mark a subset's font name ("ABCDEF+"),
// derived from the subset's bytes so that two subsets of one font differ.
std::string SubsetTag(const QByteArray& subset);

} // namespace tavix::ui
