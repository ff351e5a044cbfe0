// The plain text exporter's placing of texts on the character grid.
#include "report/TextExport.h"

#include "report/emf/EmfFormat.h"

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
        lines_.back().push_back('\f');
    TKVRExport::NewPage(pageIndex, barIndex);
}

bool TKVRExportToText::ProcessRecord(const emf::TMetafileRecord& record) {
    if (!TKVRExport::ProcessRecord(record))
        return false;
    if (record.Type != emf::EMR_EXTTEXTOUTA && record.Type != emf::EMR_EXTTEXTOUTW)
        return true;
    const std::string text = RecordText(record, CodePage);
    if (!IsBlank(text))
        PlaceText(text, record.Rect(emf::text::Bounds));
    return true;
}

void TKVRExportToText::PlaceText(const std::string& text, const emf::TRect32& bounds) {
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
    std::string& target = lines_[std::size_t(line)];
    if (position > 0 && target.size() < std::size_t(position))
        target.resize(std::size_t(position), ' ');
    const std::size_t start = position < 1 ? 0 : std::size_t(position - 1);
    if (target.size() < start + text.size())
        target.resize(start + text.size(), ' ');
    target.replace(start, text.size(), text);
}

void TKVRExportToText::Save(const std::string& fileName) {
    TKVRExport::Save(fileName);
    while (!lines_.empty() && IsBlank(lines_.back()))
        lines_.pop_back();
    std::string bytes;
    for (const std::string& line : lines_) {
        bytes += line;
        bytes += "\r\n";
    }
    lines_.clear();
    WriteFileBytes(fileName, bytes);
}

} // namespace tavix::report
