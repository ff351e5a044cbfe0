// Fuzz harness of the Advantage table reader: the input is the table; a memo
// file beside it is built from the input's tail, so that memo references are
// followed into damaged memo files too.
#include "import/KVADT.h"
#include "platform/sys/Exception.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string base = "/tmp/adt_reader_fuzz." + std::to_string(getpid());
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(base + ".adm", std::ios::binary | std::ios::trunc) << bytes.substr(size / 2);
    std::ofstream(base + ".adt", std::ios::binary | std::ios::trunc) << bytes;
    try {
        tavix::importer::TADT reader;
        reader.LoadFromFile(base + ".adt");
    } catch (const tavix::sys::Exception&) {
    }
    return 0;
}
