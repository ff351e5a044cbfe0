// The single-table readers' shared load: open, header, record loop.
#include "import/TableFile.h"

#include <algorithm>

using tavix::sys::Exception;

namespace tavix::importer {

void TTableFile::Fail(const std::string& message) const
{
    throw Exception("Table \"" + FileName + "\": " + message);
}

void TTableFile::EndReadOnDemand() noexcept
{
    if (!ReadOnDemand)
        return;
    try {
        EndRead();
    } catch (...) {
    }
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
        ReadHeader();
        if (!ReadOnDemand) {
            for (int i = 0; uint32_t(i) < recordCount_; ++i) {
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
