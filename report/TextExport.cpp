// The plain text exporter's placing of texts on the character grid.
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
}

void TKVRExportToText::EndExport() {
    lines_.clear();
    lines_.shrink_to_fit();
    TKVRExport::EndExport();
}

void TKVRExportToText::NewPage(int pageIndex, int barIndex) {
    if (pageIndex > 0 && barIndex == 0 && lines_.size() >= 2)
        lines_.back().push_back(U'\f');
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
    const double left = double(OffsetX) + double(bounds.Left) - 1.0;
    long long line = RoundEven(top / kLineHeight);
    if (line < 0)
        line = 0;
    const long long position = RoundEven(left / kColumnWidth);
    if (line >= kMaxLines || position >= kMaxColumn)
        return;
    if (lines_.size() <= std::size_t(line))
        lines_.resize(std::size_t(line) + 1);
    std::u32string& target = lines_[std::size_t(line)];
    if (position > 0 && target.size() < std::size_t(position))
        target.resize(std::size_t(position), U' ');
    const std::size_t start = position < 1 ? 0 : std::size_t(position - 1);
    if (target.size() < start + text.size())
        target.resize(start + text.size(), U' ');
    target.replace(start, text.size(), text);
}

void TKVRExportToText::Save(const std::string& fileName) {
    TKVRExport::Save(fileName);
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
