// Fuzz harness of the Clarion reader: the input is the data file; a memo
// file beside it (its signature kept) is built from the input's tail. Every
// other input is read as encrypted with a fixed password.
#include "import/KVClarion.h"
#include "platform/sys/Exception.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string base = "/tmp/clarion_reader_fuzz." + std::to_string(getpid());
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(base + ".mem", std::ios::binary | std::ios::trunc) << std::string("M3\0\0\0\0", 6)
                                                                      << bytes.substr(size / 2);
    std::ofstream(base + ".dat", std::ios::binary | std::ios::trunc) << bytes;
    try {
        tavix::importer::TClarion reader;
        if (size % 2)
            reader.SetPassword("tiger7");
        reader.LoadFromFile(base + ".dat");
    } catch (const tavix::sys::Exception&) {
    }
    return 0;
}
