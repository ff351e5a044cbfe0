// Fuzz harness of the Paradox table reader: the input is the table; a blob
// file beside it is built from the input's second half, so that blob
// references are followed into damaged blob files too.
#include "import/KVParadox.h"
#include "platform/sys/Exception.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string base = "/tmp/paradox_reader_fuzz." + std::to_string(getpid());
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(base + ".mb", std::ios::binary | std::ios::trunc) << bytes.substr(size / 2);
    std::ofstream(base + ".db", std::ios::binary | std::ios::trunc) << bytes;
    try {
        tavix::importer::TDBParadox reader;
        reader.LoadFromFile(base + ".db");
    } catch (const tavix::sys::Exception&) {
    }
    return 0;
}
