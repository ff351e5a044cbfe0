// Fuzz harness of the Quattro Pro reader, both paths: the input goes through
// a file (plain record streams and compound documents are told apart there)
// and through a stream (always a compound document).
#include "import/KVWQ.h"
#include "platform/sys/Exception.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/quattro_reader_fuzz." + std::to_string(getpid());
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << bytes;
    }
    try {
        tavix::importer::TQuattroPro reader;
        reader.LoadFromFile(path);
    } catch (const tavix::sys::Exception&) {
    }
    try {
        tavix::importer::TQuattroPro reader;
        std::istringstream stream(bytes);
        reader.LoadFromStream(stream);
    } catch (const tavix::sys::Exception&) {
    }
    return 0;
}
