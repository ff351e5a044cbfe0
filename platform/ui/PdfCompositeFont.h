// A composite PDF font for text outside the 8-bit pages of the standard PDF
// fonts: an installed TrueType font that fontconfig finds with a glyph for
// every character of the text, embedded with only the glyphs drawn, shown
// through two-byte glyph numbers (Identity-H) with a ToUnicode map so that
// readers get the characters back. The PDF writers of data export and report printing share it.
#pragma once

#include <QByteArray>
#include <QRawFont>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavix::ui {

// One object of the font as the writer puts it into its file: "N 0 obj",
// the dictionary, the stream (when there is one) and "endobj".
struct TPdfObject {
    int Number = 0;
    std::string Dictionary;
    std::string Stream;
    bool HasStream = false;
};

class TPdfCompositeFont {
public:
    // The font of the family, weight and slant fontconfig ranks best among
    // those with every character of `text`, held in a single TrueType file
    // (on its own or taken out of a collection) whose licence allows
    // embedding; null when no installed font has them.
    static std::unique_ptr<TPdfCompositeFont> Covering(const QString& family, bool bold, bool italic,
                                                       const QString& text);

    bool Covers(const QString& text) const;
    // The text as a PDF hex string of glyph numbers ("<0024004F>"), noting
    // the glyphs for the widths and the ToUnicode map.
    std::string GlyphString(const QString& text);
    // The advance of the text in thousandths of the font size.
    double Advance(const QString& text) const;
    // The Type0 font (object `fontObject`), its descendant, descriptor,
    // ToUnicode map and compressed font file, numbered by `nextObject`.
    std::vector<TPdfObject> Objects(int fontObject, const std::function<int()>& nextObject) const;

private:
    TPdfCompositeFont() = default;

    QByteArray file_;  // the single font embedded
    std::string postScriptName_;
    QRawFont raw_;
    std::map<std::uint32_t, char32_t> used_;
};

} // namespace tavix::ui
