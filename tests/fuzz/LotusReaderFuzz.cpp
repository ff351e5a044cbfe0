// Fuzz harness of the Lotus 1-2-3 reader: any bytes must either load into the
// sheet model or raise the reader's exception.
#include "import/KVWKS.h"
#include "platform/sys/Exception.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tavix::importer::TLotus123 reader;
    reader.LoadNULLs = size > 0 && (data[0] & 1);
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    try {
        reader.LoadFromStream(stream);
    } catch (const tavix::sys::Exception&) {
        // refused file
    }
    return 0;
}
