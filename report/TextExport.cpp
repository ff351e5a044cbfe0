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
    feeds_.clear();
}

void TKVRExportToText::EndExport() {
    lines_.clear();
    lines_.shrink_to_fit();
    placed_.clear();
    placed_.shrink_to_fit();
    feeds_.clear();
    TKVRExport::EndExport();
}

void TKVRExportToText::NewPage(int pageIndex, int barIndex) {
    // A form feed ends the last line of the page before.
    long long last = -1;
    for (const TPlaced& text : placed_)
        last = std::max(last, text.Line);
    if (pageIndex > 0 && barIndex == 0 && last >= 1)
        feeds_.push_back(last);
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
    const double top = double(OffsetY) + double(bounds.Top) - 1.0;
    long long line = RoundEven(top / kLineHeight);
    if (line < 0)
        line = 0;
    if (line >= kMaxLines)
        return;
    placed_.push_back({line, double(OffsetX) + double(bounds.Left) - 1.0,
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
        return a.Line != b.Line ? a.Line < b.Line : a.Left < b.Left;
    });
    std::size_t previousEnd = 0;
    for (std::size_t i = 0; i < placed_.size(); ++i) {
        const TPlaced& text = placed_[i];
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
    for (const long long line : feeds_)
        if (std::size_t(line) < lines_.size())
            lines_[std::size_t(line)].push_back(U'\f');
    placed_.clear();
    feeds_.clear();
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
