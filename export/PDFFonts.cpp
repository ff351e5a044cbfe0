// Names, character sets, metrics and files of the PDF writer's fonts.

#include "export/PDFFonts.h"

#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"

#include <QRawFont>

#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace tavix::exporter {

namespace {

// Maps the fonts of exported cells to PDF font names and character sets, and reads their
// measurements, glyph numbers and file bytes. Registration comes first: it derives the character
// set from the code page, then the base name from face, style and character set, and returns the
// index that the glyph encoding later takes. Encoding text adds to the entry's used glyphs, so
// that record is complete only after all text has been encoded. Metrics, glyph widths and the font
// file are computed from a QFont alone and leave the registry untouched.
std::string Upper(const std::string& text)
{
    return QString::fromStdString(text).toUpper().toStdString();
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Reads a big-endian field of a font table. A missing or short table reads as 0, so callers for
// whom 0 is a meaningful value must check the size themselves.
std::uint16_t BigEndian16(const QByteArray& table, int offset)
{
    if (table.size() < offset + 2)
        return 0;
    return std::uint16_t((static_cast<unsigned char>(table[offset]) << 8) | static_cast<unsigned char>(table[offset + 1]));
}

QRawFont RawFont(const QFont& font)
{
    QRawFont raw = QRawFont::fromFont(font);
    // At 1000 pixels per em, Qt's ascents and advances come out directly in the thousandths of an
    // em that PDF font dictionaries use, with no scaling in the callers.
    raw.setPixelSize(1000);
    return raw;
}

} // namespace

int CharSetOfCodePage(int codePage)
{
    switch (codePage) {
    case 874: return 222;
    case 932: return 128;
    case 936: return 134;
    case 949: return 129;
    case 950: return 136;
    case 1250: return 238;
    case 1251: return 204;
    case 1253: return 161;
    case 1254: return 162;
    case 1255: return 177;
    case 1256: return 178;
    case 1257: return 186;
    case 1258: return 163;
    // Code page 1252 lands here with UTF-8 and every other page not listed, so they all share
    // character set 0.
    default: return 0;
    }
}

std::string PDFBaseName(const std::string& faceName, bool bold, bool italic, int charSet)
{
    // For these four character sets the face and the style play no part in the name, so all fonts
    // under such a code page share one base name.
    switch (charSet) {
    case 128: return "JapanFont";
    case 129: return "KoreanFont";
    case 134: return "ChineseSimplifiedFont";
    case 136: return "ChineseTraditionalFont";
    default: break;
    }
    std::string face = Upper(faceName);
    auto styled = [&](const std::string& family) {
        if (bold)
            return family + "-Bold" + (italic ? "Oblique" : "");
        return italic ? family + "-Oblique" : family;
    };
    // The tests below run in order and a later match overwrites an earlier one; a face that
    // matches none stays Times-Roman. "Courier New" in bold italic becomes "Courier-BoldOblique".
    std::string name = "Times-Roman";
    if (Contains(face, "ARIAL") || Contains(face, "MS SANS SERIF"))
        name = styled("Helvetica");
    if (Contains(face, "COURIER"))
        name = styled("Courier");
    // Times has its own branch because its slanted faces are called Italic, not Oblique, and its
    // plain face carries the suffix Roman.
    if (Contains(face, "TIMES"))
        name = bold ? std::string("Times-Bold") + (italic ? "Italic" : "") : italic ? "Times-Italic" : "Times-Roman";
    if (Contains(face, "SYMBOL"))
        name = "Symbol";
    else if (Contains(face, "ZAPFDINGBATS") || Contains(face, "WINGDINGS"))
        name = "ZapfDingbats";
    return name;
}

std::string PDFFullName(const std::string& baseName, int charSet)
{
    switch (charSet) {
    case 0: return baseName;
    case 2: return baseName + "-Symbol";
    case 77: return baseName + "-MAC";
    case 161: return baseName + "-Greek";
    case 162: return baseName + "-Turkish";
    case 186: return baseName + "-Baltic";
    case 204: return baseName + "-Russian";
    case 238: return baseName + "-EastEurope";
    case 255: return baseName + "-OEM";
    // Sets without a name of their own get their number: "Helvetica" with set 222 becomes
    // "Helvetica-222".
    default: return baseName + "-" + std::to_string(charSet);
    }
}

std::string PDFEncodingName(const std::string& faceName, int charSet)
{
    std::string face = Upper(faceName);
    if (face == "ZAPFDINGBATS" || face == "SYMBOL" || charSet == 2)
        return "StandardEncoding";
    return charSet == 77 ? "MacRomanEncoding" : "WinAnsiEncoding";
}

bool IsStandardPDFFont(const std::string& fullName)
{
    std::string name = Upper(fullName);
    return name == "HELVETICA" || name == "COURIER" || name == "TIMES" || name == "SYMBOL" || name == "ZAPFDINGBATS";
}

int TPDFFonts::IndexOf(const QFont& font, int codePage, const std::function<int()>& nextObject)
{
    int charSet = CharSetOfCodePage(codePage);
    std::string face = font.family().toStdString();
    std::string base = PDFBaseName(face, font.bold(), font.italic(), charSet);
    // Fonts are the same entry when base name and character set agree, not the face. Arial and MS
    // Sans Serif under page 1252 both give Helvetica and 0, so the second reuses the entry, font
    // and flags of the first. nextObject is called only for a new entry, so a repeated font uses
    // up no object number.
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->BaseName == base && items_[i]->CharSet == charSet)
            return int(i);
    auto entry = std::make_unique<TPDFFont>();
    entry->BaseName = base;
    entry->ObjectNumber = std::to_string(nextObject());
    entry->CharSet = charSet;
    entry->FaceName = face;
    entry->Bold = font.bold();
    entry->Italic = font.italic();
    entry->Font = font;
    QRawFont raw = RawFont(font);
    // Only fonts with TrueType outlines carry a "glyf" table; OpenType fonts with CFF outlines do
    // not.
    entry->IsTrueType = raw.isValid() && !raw.fontTable("glyf").isEmpty();
    QByteArray os2 = raw.isValid() ? raw.fontTable("OS/2") : QByteArray();
    // sFamilyClass: serif classes 1-5 and 7, scripts 10 (the serif and script families).
    int familyClass = BigEndian16(os2, 30) >> 8;
    bool serifOrScript = (familyClass >= 1 && familyClass <= 5) || familyClass == 7 || familyClass == 10;
    // PDF font descriptor flags: 32 is nonsymbolic, 2 serif, 64 italic. An italic serif font gets
    // 98.
    entry->Flags = 32 + (serifOrScript ? 2 : 0) + (font.italic() ? 64 : 0);
    // The size test is needed because a missing table would read as fsType 0, which
    // EmbeddingAllowed accepts.
    entry->Embeddable = os2.size() >= 10 && EmbeddingAllowed(BigEndian16(os2, 8));
    entry->IsCID = charSet == 128 || charSet == 129 || charSet == 134 || charSet == 136;
    items_.push_back(std::move(entry));
    return int(items_.size()) - 1;
}

TPDFFontMetrics TPDFFonts::Metrics(const QFont& font, int codePage)
{
    TPDFFontMetrics metrics;
    QRawFont raw = RawFont(font);
    metrics.Weight = font.weight();
    // An unusable font returns the defaults with Widths empty, so callers cannot count on one
    // width per code.
    if (!raw.isValid())
        return metrics;
    metrics.CapHeight = int(std::lround(raw.ascent() + raw.descent()));
    metrics.Ascent = int(std::lround(raw.ascent()));
    // Qt gives the descent as a positive distance below the baseline, while the PDF value is
    // negative.
    metrics.Descent = -int(std::lround(raw.descent()));
    tavix::sys::CodePageConverter converter(codePage, tavix::sys::TUnmappable::umSubstitute);
    for (int code = metrics.First; code <= metrics.Last; ++code) {
        QString text = QString::fromStdString(converter.ToUtf8(std::string(1, char(code))));
        int width = 0;
        QList<quint32> glyphs = raw.glyphIndexesForString(text);
        // Glyph 0 is the font's missing-glyph box. Such codes still add a width of 0, because
        // Widths[i] has to belong to code First + i.
        if (glyphs.size() == 1 && glyphs[0] != 0) {
            QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
            width = advances.isEmpty() ? 0 : int(std::lround(advances[0].x()));
        }
        metrics.Widths.push_back(width);
    }
    return metrics;
}

std::string TPDFFonts::FontFile(const QFont& font)
{
    if (!FcInit())
        return std::string();
    FcPattern* pattern = FcPatternCreate();
    std::string family = font.family().toStdString();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, font.bold() ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, font.italic() ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Both substitutions must be done before FcFontMatch, which then returns the closest font,
    // possibly of another family.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string bytes;
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        // The file name belongs to the matched pattern, so the file is read before that pattern is
        // destroyed.
        std::ifstream in(reinterpret_cast<const char*>(file), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    // "ttcf" is the tag that opens a TrueType collection.
    if (bytes.compare(0, 4, "ttcf") == 0)
        bytes.clear();
    return bytes;
}

std::string TPDFFonts::GlyphString(int index, const std::string& utf8)
{
    TPDFFont& font = *items_[std::size_t(index)];
    QRawFont raw = RawFont(font.Font);
    std::string hex;
    char digits[8];
    for (char32_t c : QString::fromStdString(utf8).toUcs4()) {
        // Each character is looked up alone, so it has to give exactly one glyph. The upper limit
        // keeps the number within the four hex digits written below: glyph 0x1A3 becomes "01A3".
        QList<quint32> glyphs = raw.isValid() ? raw.glyphIndexesForString(QString::fromUcs4(&c, 1)) : QList<quint32>();
        if (glyphs.size() != 1 || glyphs[0] == 0 || glyphs[0] > 0xFFFF) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
            throw tavix::sys::Exception("The font \"" + font.FaceName + "\" has no glyph for the character " + code);
        }
        // Glyphs noted before a later character raises stay noted.
        font.UsedGlyphs[glyphs[0]] = c;
        std::snprintf(digits, sizeof digits, "%04X", unsigned(glyphs[0]));
        hex += digits;
    }
    return hex;
}

std::vector<int> TPDFFonts::GlyphWidths(const QFont& font, const std::vector<std::uint32_t>& glyphs)
{
    QRawFont raw = RawFont(font);
    std::vector<int> widths;
    // Without a usable font each glyph counts as one full em, so the result still has one width
    // per glyph.
    if (!raw.isValid() || glyphs.empty())
        return std::vector<int>(glyphs.size(), 1000);
    QList<quint32> indexes(glyphs.begin(), glyphs.end());
    for (const QPointF& advance : raw.advancesForGlyphIndexes(indexes))
        widths.push_back(int(std::lround(advance.x())));
    return widths;
}

} // namespace tavix::exporter
