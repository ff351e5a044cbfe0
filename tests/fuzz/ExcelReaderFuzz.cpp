// Fuzz harness of the Excel reader, both paths: the input goes through a file
// (plain record files and compound documents are told apart there) with the
// VBA project parsed, and through a stream (always a compound document)
// loading only the second sheet, so that sheet seeking is exercised.
#include "import/KVXLS.h"
#include "platform/sys/Exception.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/excel_reader_fuzz." + std::to_string(getpid());
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << bytes;
    }
    try {
        tavix::importer::TMSExcel reader;
        reader.ParseVBA = true;
        reader.LoadNULLs = true;
        reader.LoadFromFile(path);
    } catch (const tavix::sys::Exception&) {
    }
    try {
        tavix::importer::TMSExcel reader;
        reader.SheetToLoad = 1;
        std::istringstream stream(bytes);
        reader.LoadFromStream(stream);
    } catch (const tavix::sys::Exception&) {
    }
    return 0;
}
