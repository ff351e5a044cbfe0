// Fuzz harness of the engine-table reader: the input is the table; a blob
// file beside it is built from the input's tail, so that blob chains are
// followed into damaged blob files too.
#include "import/KVTarn.h"
#include "platform/sys/Exception.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string base = "/tmp/tarn_reader_fuzz." + std::to_string(getpid());
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(base + ".blb", std::ios::binary | std::ios::trunc) << bytes.substr(size / 2);
    std::ofstream(base + ".dat", std::ios::binary | std::ios::trunc) << bytes;
    try {
        tavix::importer::TTarn reader;
        reader.RecordStatuses = {tavix::importer::TTarnRecordStatus::drsValid,
                                 tavix::importer::TTarnRecordStatus::drsDeleted,
                                 tavix::importer::TTarnRecordStatus::drsError};
        reader.LoadFromFile(base + ".dat");
    } catch (const tavix::sys::Exception&) {
    }
    return 0;
}
