// The plain text exporter's placing of texts on the character grid: the
// texts are gathered first, so that the grid's column width can come from
// how wide the sheet's fonts drew them.
#include "report/TextExport.h"

#include "platform/sys/CodePages.h"
#include "report/emf/EmfFormat.h"

#include <QString>

#include <algorithm>
#include <cfenv>
#include <cmath>

namespace tavix::report {
namespace {

constexpr double kColumnWidth = 6.5;
constexpr double kLineHeight = 16.0;

// Halves go to the even neighbour, as the report's rounding does everywhere.
long long RoundEven(double value) {
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double rounded = std::nearbyint(value);
    std::fesetround(mode);
    return static_cast<long long>(rounded);
}

} // namespace

void TKVRExportToText::StartExport() {
    TKVRExport::StartExport();
    lines_.clear();
    placed_.clear();
    page_ = 0;
}

void TKVRExportToText::EndExport() {
    lines_.clear();
    lines_.shrink_to_fit();
    placed_.clear();
    placed_.shrink_to_fit();
    TKVRExport::EndExport();
}

void TKVRExportToText::NewPage(int pageIndex, int barIndex) {
    // The bars of a page lie side by side on the page's lines.
    if (pageIndex > 0 && barIndex == 0)
        ++page_;
    TKVRExport::NewPage(pageIndex, barIndex);
}

bool TKVRExportToText::ProcessRecord(const emf::TMetafileRecord& record) {
    if (!TKVRExport::ProcessRecord(record))
        return false;
    if (record.Type != emf::EMR_EXTTEXTOUTA && record.Type != emf::EMR_EXTTEXTOUTW)
        return true;
    const std::string text = RecordText(record, CodePage);
    if (IsBlank(text))
        return true;
    QString chars = QString::fromStdU16String(emf::TMetafileReader::Text(record));
    if (record.Type == emf::EMR_EXTTEXTOUTA)
        chars = QString::fromStdString(sys::CodePageToUtf8(text, CodePage, sys::TUnmappable::umSubstitute));
    const QList<uint> ucs4 = chars.toUcs4();
    PlaceText(std::u32string(ucs4.begin(), ucs4.end()), record.Rect(emf::text::Bounds));
    return true;
}

void TKVRExportToText::PlaceText(const std::u32string& text, const emf::TRect32& bounds) {
    // A text above the page is taken on its first line; one far below it is
    // passed by.
    const double top = std::max(0.0, double(bounds.Top) - 1.0);
    if (top / kLineHeight >= double(kMaxLines))
        return;
    placed_.push_back({page_, top, std::max(1.0, double(bounds.Bottom) - double(bounds.Top)),
                       double(OffsetX) + double(bounds.Left) - 1.0,
                       std::max(0.0, double(bounds.Right) - double(bounds.Left) + 1.0), text});
}

double TKVRExportToText::ColumnWidth() const {
    // The width of a character as the sheet's fonts drew the texts: their
    // drawn widths over their characters.
    double width = 0, characters = 0;
    for (const TPlaced& text : placed_) {
        width += text.Width;
        characters += double(text.Text.size());
    }
    return characters > 0 && width > 0 ? width / characters : kColumnWidth;
}

void TKVRExportToText::Arrange() {
    const double unit = ColumnWidth();
    std::stable_sort(placed_.begin(), placed_.end(), [](const TPlaced& a, const TPlaced& b) {
        if (a.Page != b.Page)
            return a.Page < b.Page;
        return a.Top != b.Top ? a.Top < b.Top : a.Left < b.Left;
    });
    // Lines follow the tops the sheet drew its texts at: a text that starts
    // lower than half the height of the line before begins a new line, so
    // the lines of a wrapped cell stay lines of their own while the cells of
    // one row share theirs. A wide gap keeps one blank line, no more: a
    // page's empty space is not copied into the file.
    long long line = -1;
    double lineTop = 0, lineHeight = kLineHeight;
    std::vector<long long> feeds;  // the last line of each page but the last
    for (std::size_t i = 0; i < placed_.size(); ++i) {
        TPlaced& text = placed_[i];
        if (i == 0 || text.Page != placed_[i - 1].Page) {
            if (i > 0)
                feeds.push_back(line);
            ++line;
        } else if (text.Top - lineTop >= lineHeight / 2) {
            line += text.Top - lineTop >= 2.5 * lineHeight ? 2 : 1;
        } else {
            text.Line = line;
            continue;
        }
        lineTop = text.Top;
        lineHeight = text.Height;
        text.Line = line;
    }
    std::stable_sort(placed_.begin(), placed_.end(), [](const TPlaced& a, const TPlaced& b) {
        return a.Line != b.Line ? a.Line < b.Line : a.Left < b.Left;
    });
    std::size_t previousEnd = 0;
    for (std::size_t i = 0; i < placed_.size(); ++i) {
        const TPlaced& text = placed_[i];
        if (text.Line >= kMaxLines)
            break;
        const long long position = RoundEven(text.Left / unit);
        if (position >= kMaxColumn)
            continue;
        std::size_t start = position < 1 ? 0 : std::size_t(position - 1);
        // One value per column: a text starts a blank after the one before
        // it on its line, never inside it.
        if (i > 0 && placed_[i - 1].Line == text.Line && start < previousEnd + 1 && previousEnd > 0)
            start = previousEnd + 1;
        if (lines_.size() <= std::size_t(text.Line))
            lines_.resize(std::size_t(text.Line) + 1);
        std::u32string& target = lines_[std::size_t(text.Line)];
        if (target.size() < start + text.Text.size())
            target.resize(start + text.Text.size(), U' ');
        target.replace(start, text.Text.size(), text.Text);
        previousEnd = start + text.Text.size();
    }
    for (const long long feed : feeds)
        if (feed >= 0 && std::size_t(feed) < lines_.size())
            lines_[std::size_t(feed)].push_back(U'\f');
    placed_.clear();
}

void TKVRExportToText::Save(const std::string& fileName) {
    TKVRExport::Save(fileName);
    Arrange();
    const auto blank = [](const std::u32string& line) {
        return std::all_of(line.begin(), line.end(), [](char32_t c) { return c <= U' '; });
    };
    while (!lines_.empty() && blank(lines_.back()))
        lines_.pop_back();
    std::string bytes;
    for (const std::u32string& line : lines_) {
        bytes += TextFileBytes(QString::fromUcs4(line.data(), qsizetype(line.size())), CodePage, "text");
        bytes += "\r\n";
    }
    lines_.clear();
    WriteFileBytes(fileName, bytes);
}

} // namespace tavix::report
