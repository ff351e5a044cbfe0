// The CSV exporter's writing of the arranged cells.
#include "report/CsvExport.h"

#include <cstdlib>

namespace tavix::report {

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

void TKVRExportToCSV::Save(const std::string& fileName) {
    TKVRExportAttributes::Save(fileName);
    std::string bytes;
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
