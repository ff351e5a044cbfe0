// The PDF writer's font registry: each font of an exported cell becomes a
// PDF font name and character set (taken from the export code page), kept
// once per pair; metrics, the licence bits and the font file come from the
// font itself (Qt's raw font, fontconfig for the file).
#pragma once

#include <QFont>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace tavix::exporter {

// One glyph-list entry: a code of the upper half and its PostScript name.
struct TPDFGlyph {
    int Code;
    const char* Name;
};

// The codes where the character set's Windows code page differs from 1252.
std::span<const TPDFGlyph> GlyphList(int charSet);

// 1250 → 238, 1251 → 204, 1252 → 0, … (the Windows character-set numbers).
int CharSetOfCodePage(int codePage);
std::string PDFBaseName(const std::string& faceName, bool bold, bool italic, int charSet);
std::string PDFFullName(const std::string& baseName, int charSet);
std::string PDFEncodingName(const std::string& faceName, int charSet);
bool IsStandardPDFFont(const std::string& fullName);
// The restricted-licence bit of the OS/2 fsType forbids embedding.
inline bool EmbeddingAllowed(std::uint16_t fsType) { return (fsType & 0x0002) == 0; }

class TPDFFont {
public:
    std::string ObjectNumber;
    std::string BaseName;
    std::string FaceName;
    int CharSet = 0;
    bool Bold = false;
    bool Italic = false;
    bool IsTrueType = false;
    bool Embeddable = false;
    int Flags = 32;
    QFont Font;
    // The Japanese, Korean and Chinese sets: a composite font whose strings
    // are glyph numbers, with the glyphs used and their characters.
    bool IsCID = false;
    std::map<std::uint32_t, char32_t> UsedGlyphs;
    // The characters drawn with a simple font, which its embedded file keeps.
    std::set<char32_t> UsedChars;
};

// Metrics at 1000 units per em.
struct TPDFFontMetrics {
    std::vector<int> Widths; // codes First .. Last
    int First = 32;
    int Last = 255;
    int CapHeight = 0;
    int Weight = 400;
    // Above and below the baseline, the descent negative.
    int Ascent = 1000, Descent = -250;
};

class TPDFFonts {
public:
    // The index of the entry for this font under the code page, registering
    // it (with the next object number) on first use.
    int IndexOf(const QFont& font, int codePage, const std::function<int()>& nextObject);
    int Count() const { return int(items_.size()); }
    TPDFFont& operator[](int index) const { return *items_[std::size_t(index)]; }
    void Clear() { items_.clear(); }

    // Advance widths of the codes of the code page, cap height and weight.
    static TPDFFontMetrics Metrics(const QFont& font, int codePage);
    // The whole font file as fontconfig finds it; empty when there is none
    // or when it is a collection, which cannot be embedded as it stands.
    static std::string FontFile(const QFont& font);
    // The text as the composite font's two-byte glyph numbers in hex,
    // noting the glyphs used; raises for a character the font lacks.
    std::string GlyphString(int index, const std::string& utf8);
    // Advance widths of glyphs at 1000 units per em.
    static std::vector<int> GlyphWidths(const QFont& font, const std::vector<std::uint32_t>& glyphs);

private:
    std::vector<std::unique_ptr<TPDFFont>> items_;
};

} // namespace tavix::exporter
