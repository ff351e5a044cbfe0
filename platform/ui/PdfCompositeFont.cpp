// Finding, measuring and writing the composite PDF font. The glyph numbers
// come from the very file that is embedded, so what a reader draws is what
// was measured.
#include "platform/ui/PdfCompositeFont.h"

#include "platform/sys/Exception.h"
#include "platform/ui/TrueTypeSubset.h"

#include <QFile>

#include <cstdint>
#include <fontconfig/fontconfig.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <set>

namespace tavix::ui {
namespace {

// Finds an installed font that has the characters of a text, encodes text as its glyph numbers and
// writes the PDF objects that embed it. Covering takes the first fontconfig candidate that may be
// embedded; GlyphString then records the glyphs it hands out in used_, and Objects builds the
// subset, the widths and the Unicode map from them. Objects must therefore come after the last
// GlyphString, or later glyphs are not embedded. The raw font is loaded at a size of kEm, so its
// advances are already in thousandths of an em, the unit of PDF glyph widths.
constexpr double kEm = 1000.0;

// Reads past the end give 0, so a table that is absent reads as zeros. Signed applies to two-byte
// values: the bytes FF 38 give -200 signed and 65336 unsigned.
std::int32_t BigEndian(const QByteArray& table, int offset, int bytes, bool isSigned) {
    if (table.size() < offset + bytes)
        return 0;
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | static_cast<unsigned char>(table[offset + i]);
    if (isSigned && bytes == 2)
        return static_cast<std::int16_t>(value);
    return std::int32_t(value);
}

// A font name as a PDF name: letters, digits and '-' only.
std::string PdfName(const QString& text) {
    // Dropping spaces and other characters avoids the escapes a PDF name would need: "DejaVu
    // Sans-Bold" becomes "DejaVuSans-Bold".
    std::string name;
    for (const QChar c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
            name += char(c.unicode());
    return name.empty() ? std::string("EmbeddedFont") : name;
}

// Only a single TrueType font (glyf outlines) goes into FontFile2; its
// licence must not forbid embedding (the restricted bit of OS/2 fsType).
bool Embeddable(const QByteArray& file, const QRawFont& raw) {
    const bool trueType = file.startsWith(QByteArray("\x00\x01\x00\x00", 4)) || file.startsWith("true");
    // A font without an OS/2 table reads as 0 here and so counts as unrestricted.
    return trueType && raw.isValid() && !raw.fontTable("glyf").isEmpty() &&
           (BigEndian(raw.fontTable("OS/2"), 8, 2, false) & 0x0002) == 0;
}

// One font of a collection as a file of its own: its table directory with
// the tables it names copied behind it (FontFile2 holds a single font).
QByteArray FontOfCollection(const QByteArray& file, int index) {
    if (!file.startsWith("ttcf"))
        return index == 0 ? file : QByteArray();
    if (index < 0 || index >= BigEndian(file, 8, 4, false))
        return {};
    // The font offsets start at byte 12 of the collection header, four bytes each, so index 2 is
    // read at byte 20.
    const int directory = BigEndian(file, 12 + 4 * index, 4, false);
    const int tables = BigEndian(file, directory + 4, 2, false);
    if (directory < 0 || tables <= 0 || file.size() < directory + 12 + 16 * tables)
        return {};
    QByteArray font = file.mid(directory, 12 + 16 * tables);
    for (int i = 0; i < tables; ++i) {
        const int entry = directory + 12 + 16 * i;
        // Table offsets count from the start of the whole collection. Going through unsigned into
        // 64 bits keeps values above 2 GB positive and the sum below from overflowing.
        const qint64 offset = std::uint32_t(BigEndian(file, entry + 8, 4, false));
        const qint64 length = std::uint32_t(BigEndian(file, entry + 12, 4, false));
        if (offset + length > file.size())
            return {};
        // The table lands at the current end of the new file, and that position replaces the old
        // offset in its directory record. With 10 tables the first one starts at 12 + 160 = 172.
        const qint64 at = font.size();
        for (int b = 0; b < 4; ++b)
            font[12 + 16 * i + 8 + b] = char((at >> (24 - 8 * b)) & 0xFF);
        font += file.mid(offset, length);
        // Pads each table to a multiple of four bytes: length 10 gets 2 zeros, and the outer
        // remainder makes length 12 get none instead of 4.
        font += QByteArray((4 - length % 4) % 4, '\0');
    }
    return font;
}

std::string Deflate(const QByteArray& data) {
    // compressBound gives the worst case, so the buffer is large enough; compress2 then puts the
    // real length into size, and the resize cuts the unused tail.
    uLongf size = compressBound(uLong(data.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
                  uLong(data.size()), 6) != Z_OK)
        throw sys::Exception("Cannot compress a font for the PDF document");
    packed.resize(size);
    return packed;
}

} // namespace

// Walks the installed fonts from the closest match to the request onwards and returns null when
// none fits, so the caller must handle that. The family is a preference: a font of another family
// is taken if it is the first to pass the checks.
std::unique_ptr<TPdfCompositeFont> TPdfCompositeFont::Covering(const QString& family, bool bold, bool italic,
                                                               const QString& text) {
    if (!FcInit())
        return nullptr;
    const QList<uint> characters = text.toUcs4();
    FcPattern* pattern = FcPatternCreate();
    const QByteArray name = family.toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcCharSet* wanted = FcCharSetCreate();
    // Spaces and control characters are not demanded, the same limit as in Covers; otherwise a
    // line break in the text could rule out a good font.
    for (const uint c : characters)
        if (c > ' ')
            FcCharSetAddChar(wanted, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Trimming is off because it drops fonts that add no characters to those before them, and one
    // of these may be the first to cover the whole text alone.
    FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    std::unique_ptr<TPdfCompositeFont> found;
    for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
        FcPattern* candidate = fonts->fonts[i];
        FcCharSet* has = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetCharSet(candidate, FC_CHARSET, 0, &has) != FcResultMatch ||
            FcPatternGetString(candidate, FC_FILE, 0, &file) != FcResultMatch ||
            FcCharSetIsSubset(wanted, has) != FcTrue)
            continue;
        FcPatternGetInteger(candidate, FC_INDEX, 0, &index);
        QFile in(QString::fromUtf8(reinterpret_cast<const char*>(file)));
        if (!in.open(QIODevice::ReadOnly))
            continue;
        // An unusable collection entry gives empty bytes, which Embeddable then turns down.
        const QByteArray bytes = FontOfCollection(in.readAll(), index);
        QRawFont raw(bytes, kEm, QFont::PreferNoHinting);
        if (!Embeddable(bytes, raw))
            continue;
        found.reset(new TPdfCompositeFont);
        found->file_ = bytes;
        found->raw_ = raw;
        found->postScriptName_ = PdfName(raw.familyName() + "-" + raw.styleName());
        // Asks again through the loaded raw font, since the glyph numbers come from it and not
        // from fontconfig's character set.
        if (!found->Covers(text))
            found.reset();
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcCharSetDestroy(wanted);
    FcPatternDestroy(pattern);
    return found;
}

bool TPdfCompositeFont::Covers(const QString& text) const {
    for (const uint c : text.toUcs4())
        if (c > ' ' && !raw_.supportsCharacter(c))
            return false;
    return true;
}

std::string TPdfCompositeFont::GlyphString(const QString& text) {
    std::string hex = "<";
    char digits[8];
    for (const uint c : text.toUcs4()) {
        const char32_t shown = c < ' ' ? U' ' : char32_t(c);
        const QList<quint32> glyphs = raw_.glyphIndexesForString(QString::fromUcs4(&shown, 1));
        // Identity-H codes are two bytes here, so a glyph above FFFF cannot be written and falls
        // back to 0, the missing glyph. Glyph 36 is written as 0024.
        const std::uint32_t glyph = glyphs.isEmpty() || glyphs[0] > 0xFFFF ? 0 : glyphs[0];
        if (glyph != 0)
            used_.emplace(glyph, shown);
        std::snprintf(digits, sizeof digits, "%04X", unsigned(glyph));
        hex += digits;
    }
    return hex + ">";
}

// Adds up plain glyph advances, without kerning. The result is in thousandths of an em: 2500 at 12
// points is 30 points.
double TPdfCompositeFont::Advance(const QString& text) const {
    double advance = 0;
    for (const QPointF& a : raw_.advancesForGlyphIndexes(raw_.glyphIndexesForString(text)))
        advance += a.x();
    return advance;
}

std::vector<TPdfObject> TPdfCompositeFont::Objects(int fontObject, const std::function<int()>& nextObject) const {
    // The numbers are drawn before anything is written because the objects refer to one another,
    // the font to its descendant and the descriptor to the file.
    const int descendant = nextObject(), descriptor = nextObject(), toUnicode = nextObject(), file = nextObject();
    // Only the glyphs drawn are embedded; their numbers stay those of the file.
    std::set<std::uint32_t> drawn;
    for (const auto& entry : used_)
        drawn.insert(entry.first);
    const QByteArray subset = SubsetTrueType(file_, drawn);
    // The tagged name has to be the same in both font dictionaries and in the descriptor, so it is
    // built once.
    const std::string base = "/" + SubsetTag(subset) + postScriptName_;
    const auto ref = [](int number) { return std::to_string(number) + " 0 R"; };
    std::vector<TPdfObject> objects;
    objects.push_back({fontObject,
                       "<< /Type /Font /Subtype /Type0 /BaseFont " + base + " /Encoding /Identity-H /DescendantFonts [" +
                           ref(descendant) + "] /ToUnicode " + ref(toUnicode) + " >>",
                       {}, false});

    QList<quint32> glyphs;
    for (const auto& entry : used_)
        glyphs.push_back(entry.first);
    const QList<QPointF> advances = raw_.advancesForGlyphIndexes(glyphs);
    std::string widths = "/W [";
    // Each glyph gets its own entry, such as "36 [667]", with a line break before every eighth to
    // keep lines short. A missing advance falls back to 1000, the same as the default width /DW.
    for (qsizetype i = 0; i < glyphs.size(); ++i)
        widths += (i % 8 == 0 ? "\r\n" : " ") + std::to_string(glyphs[i]) + " [" +
                  std::to_string(std::lround(i < advances.size() ? advances[i].x() : kEm)) + "]";
    objects.push_back({descendant,
                       "<< /Type /Font /Subtype /CIDFontType2 /BaseFont " + base +
                           " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                           ref(descriptor) + " /DW 1000 " + widths + " ] /CIDToGIDMap /Identity >>",
                       {}, false});

    const QByteArray head = raw_.fontTable("head");
    // A missing head table reads as 0, and the lower bound of 1 prevents a division by zero.
    const double unitsPerEm = std::max(1, BigEndian(head, 18, 2, false));
    const auto scaled = [&](int offset) {
        // Converts font units to thousandths of an em: 1434 in a font with 2048 units becomes 700.
        // Signed reading matters because the box's lower left corner is often negative.
        return std::to_string(std::lround(BigEndian(head, offset, 2, true) * kEm / unitsPerEm));
    };
    const double ascent = raw_.ascent(), descent = raw_.descent();
    // Qt reports the descent as a positive distance while PDF wants it negative below the
    // baseline, hence the changed sign.
    objects.push_back({descriptor,
                       "<< /Type /FontDescriptor /FontName " + base + " /Flags 4 /FontBBox [" + scaled(36) + " " +
                           scaled(38) + " " + scaled(40) + " " + scaled(42) + "] /ItalicAngle 0 /Ascent " +
                           std::to_string(std::lround(ascent)) + " /Descent " + std::to_string(-std::lround(descent)) +
                           " /CapHeight " + std::to_string(std::lround(raw_.capHeight())) +
                           " /StemV 80 /FontFile2 " + ref(file) + " >>",
                       {}, false});

    std::string cmap = "/CIDInit /ProcSet findresource begin\r\n12 dict begin\r\nbegincmap\r\n"
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\r\n"
                       "/CMapName /Adobe-Identity-UCS def\r\n/CMapType 2 def\r\n"
                       "1 begincodespacerange\r\n<0000> <FFFF>\r\nendcodespacerange\r\n";
    char line[64];
    auto entry = used_.begin();
    // A bfchar block may hold at most 100 entries, so 250 glyphs are written as blocks of 100, 100
    // and 50. The iterator entry runs on across the blocks.
    for (std::size_t start = 0; start < used_.size(); start += 100) {
        const std::size_t count = std::min<std::size_t>(100, used_.size() - start);
        cmap += std::to_string(count) + " beginbfchar\r\n";
        for (std::size_t k = 0; k < count; ++k, ++entry) {
            const char32_t c = entry->second;
            // Characters beyond FFFF are written as a UTF-16 surrogate pair: 1F600 becomes D83D
            // DE00.
            if (c > 0xFFFF)
                std::snprintf(line, sizeof line, "<%04X> <%04X%04X>\r\n", unsigned(entry->first),
                              unsigned(0xD800 + ((c - 0x10000) >> 10)), unsigned(0xDC00 + ((c - 0x10000) & 0x3FF)));
            else
                std::snprintf(line, sizeof line, "<%04X> <%04X>\r\n", unsigned(entry->first), unsigned(c));
            cmap += line;
        }
        cmap += "endbfchar\r\n";
    }
    cmap += "endcmap\r\nCMapName currentdict /CMap defineresource pop\r\nend\r\nend";
    objects.push_back({toUnicode, "<< /Length " + std::to_string(cmap.size()) + " >>", cmap, true});

    std::string packed = Deflate(subset);
    // Length is the compressed size and Length1 the size after unpacking. A braced list is
    // evaluated in order, so the size is read before the move empties packed.
    objects.push_back({file,
                       "<< /Filter /FlateDecode /Length " + std::to_string(packed.size()) + " /Length1 " +
                           std::to_string(subset.size()) + " >>",
                       std::move(packed), true});
    return objects;
}

} // namespace tavix::ui
