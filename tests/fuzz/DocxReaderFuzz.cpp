// Fuzz harness of the Word document reader: the input is read both as a
// .docx archive (the zip reader and, when it yields one, document.xml) and
// directly as document.xml, so the XML walk is reached without a valid
// archive. Seeds: corpus/docx_reader, small archives written by Python's
// zipfile around a one-table document.xml.
#include "import/DocxReader.h"
#include "platform/sys/Exception.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string file = "/tmp/docx_reader_fuzz." + std::to_string(getpid()) + ".docx";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    try {
        tavix::importer::ReadFirstDocxTable(file);
    } catch (const tavix::sys::Exception&) {
    }
    try {
        tavix::importer::ParseDocxTable(bytes);
    } catch (const tavix::sys::Exception&) {
    }
    return 0;
}
