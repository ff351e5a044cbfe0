// Fuzz harness of the dBase and FoxPro table reader: the input is the table;
// a memo file beside it is built from the input's tail, so that memo blocks
// are read from damaged memo files too.
#include "import/KVDBF.h"
#include "platform/sys/Exception.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string base = "/tmp/dbf_reader_fuzz." + std::to_string(getpid());
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t split = size / 2;
    for (const char* memo : {".dbt", ".fpt"}) {
        std::ofstream(base + memo, std::ios::binary | std::ios::trunc) << bytes.substr(split);
    }
    std::ofstream(base + ".dbf", std::ios::binary | std::ios::trunc) << bytes;
    try {
        tavix::importer::TDBF reader;
        reader.LoadFromFile(base + ".dbf");
    } catch (const tavix::sys::Exception&) {
    }
    return 0;
}
