// The single-table readers' shared load: open, header, record loop.
#include "import/TableFile.h"
#include "import/SheetRecords.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

using tavix::sys::Exception;

namespace tavix::importer {

// Runs the load that table readers share. A file is opened into ownTable_ and handed to
// LoadFromStream, which measures it, has the derived class read the header, then reads the records
// in order. With ReadOnDemand set, the load stops after the header and table_ stays set until
// EndRead, so a caller's stream must live that long. Otherwise EndRead runs before the load
// returns or rethrows.
void TTableFile::Fail(const std::string& message) const
{
    throw Exception("Table \"" + FileName + "\": " + message);
}

void TTableFile::EndReadOnDemand() noexcept
{
    if (!ReadOnDemand)
        return;
    // An exception leaving a noexcept function would terminate the program.
    try {
        EndRead();
    } catch (...) {
    }
}

std::unique_ptr<std::ifstream> TTableFile::OpenSideFile(const std::string& extension, uint64_t& size) const
{
    std::filesystem::path path(FileName);
    std::string upper = extension;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    for (const std::string& spelling : {extension, upper}) {
        path.replace_extension(spelling);
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) {
            auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
            size = std::filesystem::file_size(path, ec);
            return file;
        }
    }
    return nullptr;
}

void TTableFile::NameSheetAfterFile(int codePage)
{
    TSpreadSheet& sheet = Sheets.Items(0);
    sheet.Caption = DecodeWide(std::filesystem::path(FileName).filename().string(), codePage);
    sheet.Cells.AutoDimensions = false;
}

void TTableFile::EndRead()
{
    // table_ may point at the stream ownTable_ holds, so it is cleared before that stream is
    // destroyed.
    table_ = nullptr;
    ownTable_.reset();
    TSpreadSheetFile::EndRead();
}

void TTableFile::LoadFromFile(const std::string& fileName)
{
    TSpreadSheetFile::LoadFromFile(fileName);
    ownTable_ = std::make_unique<std::ifstream>(fileName, std::ios::binary);
    if (!*ownTable_)
        throw Exception("Cannot open file \"" + fileName + "\"");
    LoadFromStream(*ownTable_);
}

void TTableFile::LoadFromStream(std::istream& stream)
{
    TSpreadSheetFile::LoadFromStream(stream);
    table_ = &stream;
    try {
        BeginRead();
        table_->seekg(0, std::ios::end);
        const std::streamoff end = table_->tellg();
        // A failed tellg gives -1, which counts as size 0.
        tableSize_ = end < 0 ? 0 : uint64_t(end);
        table_->seekg(0);
        position_ = 0;
        ReadHeader();
        if (!ReadOnDemand) {
            for (int i = 0; uint32_t(i) < recordCount_; ++i) {
                // The min keeps the unsigned subtraction from wrapping: size 100 and position 120
                // leave 0. Position 99 leaves 1, which also ends the loop, whatever recordCount_
                // says.
                if (tableSize_ - std::min(tableSize_, position_) < 2)
                    break;
                ReadRecord(i);
                if (PastWantedRows(i))
                    break;
            }
            EndRead();
        }
    } catch (...) {
        if (!ReadOnDemand)
            EndRead();
        throw;
    }
}

} // namespace tavix::importer
