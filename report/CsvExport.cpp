// The CSV exporter's writing of the arranged cells.
#include "report/CsvExport.h"

#include "platform/sys/CodePages.h"
#include "report/emf/EmfFormat.h"

#include <algorithm>
#include <cstdlib>

namespace tavix::report {

// Turns the text of the played sheets into semicolon-separated rows. Beside the cells its base
// class collects, ProcessRecord notes the x of vertical lines in rules_ and each non-blank text in
// drawn_. Save first lets RuledRows sort those texts into the spaces between the lines; with fewer
// than two lines it writes the cells arranged by the base Save instead. Both ways pass each field
// through CsvField.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(";\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

void TKVRExportToCSV::StartExport() {
    TKVRExportAttributes::StartExport();
    rules_.clear();
    drawn_.clear();
}

bool TKVRExportToCSV::ProcessRecord(const emf::TMetafileRecord& record) {
    if (!TKVRExportAttributes::ProcessRecord(record))
        return false;
    if (record.Type == emf::EMR_MOVETOEX) {
        lineX_ = record.I32(8);
        lineY_ = record.I32(12);
    } else if (record.Type == emf::EMR_LINETO) {
        const int x = record.I32(8), y = record.I32(12);
        // The set merges lines at the same x, so a column line drawn anew for each row counts
        // once.
        if (x == lineX_ && y != lineY_)
            rules_.insert(int(std::int64_t(OffsetX) + x));
        lineX_ = x;
        lineY_ = y;
    } else if (record.Type == emf::EMR_EXTTEXTOUTW || record.Type == emf::EMR_EXTTEXTOUTA) {
        QString text = QString::fromStdU16String(emf::TMetafileReader::Text(record));
        if (record.Type == emf::EMR_EXTTEXTOUTA)
            text = QString::fromStdString(
                sys::CodePageToUtf8(RecordText(record, CodePage), CodePage, sys::TUnmappable::umSubstitute));
        if (!IsBlank(text.toStdString())) {
            const emf::TRect32 bounds = record.Rect(emf::text::Bounds);
            drawn_.push_back({std::int64_t(OffsetX) + bounds.Left, std::int64_t(OffsetY) + bounds.Top,
                              std::int64_t(OffsetX) + (std::int64_t(bounds.Left) + bounds.Right) / 2, text});
        }
    }
    return true;
}

bool TKVRExportToCSV::RuledRows(std::string& bytes) {
    if (rules_.size() < 2)
        return false;
    const std::vector<int> rules(rules_.begin(), rules_.end());
    // The space between two lines a text's middle lies in.
    const auto space = [&](const TDrawn& text) {
        // With rules at 10, 110 and 210, a middle of 5 gives space 0, 60 gives 1, 110 gives 2 and
        // 300 gives 3.
        return int(std::upper_bound(rules.begin(), rules.end(), text.Middle) - rules.begin());
    };
    std::set<int> used;
    for (const TDrawn& text : drawn_)
        used.insert(space(text));
    // Only spaces that hold a text become columns: if texts lie in spaces 1 and 3 alone, these are
    // fields 0 and 1.
    const std::vector<int> columns(used.begin(), used.end());
    std::stable_sort(drawn_.begin(), drawn_.end(), [](const TDrawn& a, const TDrawn& b) {
        return a.Top != b.Top ? a.Top < b.Top : a.Left < b.Left;
    });
    std::vector<std::string> fields(columns.size());
    // Empty fields are written too, so each row has the same number of separators.
    const auto endRow = [&] {
        for (std::size_t c = 0; c < fields.size(); ++c) {
            bytes += (c > 0 ? ";" : "") + CsvField(fields[c]);
            fields[c].clear();
        }
    };
    // A row holds the texts whose tops lie within the tolerance of its first.
    std::int64_t rowTop = drawn_.empty() ? 0 : drawn_.front().Top;
    for (const TDrawn& text : drawn_) {
        if (text.Top - rowTop > kRowTolerance) {
            endRow();
            bytes += "\r\n";
            rowTop = text.Top;
        }
        const std::size_t c = std::size_t(std::lower_bound(columns.begin(), columns.end(), space(text)) - columns.begin());
        std::string& field = fields[c];
        field += (field.empty() ? "" : " ") + TextFileBytes(text.Text, CodePage, "CSV");
    }
    endRow();
    return true;
}

void TKVRExportToCSV::Save(const std::string& fileName) {
    // This must come before the fallback below, which relies on the cells being in row order.
    TKVRExportAttributes::Save(fileName);
    std::string bytes;
    const bool ruled = RuledRows(bytes);
    // The next file must hold only its own texts. The lines in rules_ stay until the next
    // StartExport.
    drawn_.clear();
    if (ruled) {
        ClearCells();
        WriteFileBytes(fileName, bytes);
        return;
    }
    for (std::size_t i = 0; i < Cells().size(); ++i) {
        const TKVRMFERecord& cell = Cells()[i];
        if (i > 0)
            bytes += std::llabs(std::int64_t(cell.Top) - Cells()[i - 1].Top) > kRowTolerance ? "\r\n" : ";";
        bytes += CsvField(TextFileBytes(cell.Text, CodePage, "CSV"));
    }
    ClearCells();
    WriteFileBytes(fileName, bytes);
}

} // namespace tavix::report
