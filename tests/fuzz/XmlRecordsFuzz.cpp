// Fuzz harness of the XML importer's scanner: any bytes as a document's text
// through ScanXMLRecords (with the default tags and with a data packet's
// ROWDATA, a table name given), and a few values looked up in every record.
#include "import/KVI2XML.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tavix::importer;
    const std::string text(reinterpret_cast<const char*>(data), size);
    TKVIXMLTags packet;
    packet.RecordsTag = "ROWDATA";
    for (const TKVIXMLTags& tags : {TKVIXMLTags(), packet}) {
        TXMLFieldNames names;
        std::vector<std::string> records;
        std::string encoding;
        ScanXMLRecords(false, &names, &records, text, "PEOPLE", encoding, 1, 2147483647, -1, tags);
        for (const std::string& record : records) {
            for (const TXMLFieldName& name : names)
                (void)GetXMLValue(name.Name, record);
            (void)GetXMLValue("ID", record);
        }
        for (const TXMLFieldName& name : names)
            (void)MapXMLFieldType(GetXMLValue("fieldtype", name.Name), GetXMLValue("subtype", name.Name));
    }
    return 0;
}
