// Fuzz harness of the text importer's reading: any bytes as a text source,
// cut into lines by LoadTextStream and each line split as a delimited and as
// a fixed-width record. Refused text (a conversion error, a record over the
// limit) is the clean failure the reader is meant to raise; anything else is
// a find. The first bytes pick the separator, qualifier and delimiter.
#include "import/KVI2TXT.h"
#include "platform/db/CachedDataSet.h"
#include "platform/sys/Exception.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tavix::importer;
    if (size < 3)
        return 0;
    static const char* separators[] = {"\r\n", "\n", "\r", "|", "<EOR>", ""};
    const std::string separator = separators[data[0] % 6];
    const std::string qualifier = data[1] % 3 == 0 ? "" : data[1] % 3 == 1 ? "\"" : "¤";
    const std::string delimiter = data[2] % 3 == 0 ? "," : data[2] % 3 == 1 ? "\t" : "§";
    static tavix::db::TCachedDataSet* fixed = [] {
        auto* dataSet = new tavix::db::TCachedDataSet();
        dataSet->FieldDefs().Add("A", tavix::db::TFieldType::ftString, 3);
        dataSet->FieldDefs().Add("B", tavix::db::TFieldType::ftString, 1);
        dataSet->FieldDefs().Add("C", tavix::db::TFieldType::ftString, 7);
        dataSet->CreateDataSet();
        return dataSet;
    }();
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data) + 3, size - 3));
    std::string header;
    std::vector<std::string> lines;
    try {
        LoadTextStream(data[0] & 0x80, data[1] & 0x80, header, lines, stream, separator, qualifier, delimiter, 1 + data[2] % 3,
                       1000, data[0] % 7, 1, 1252);
    } catch (const tavix::sys::Exception&) {
        return 0;
    }
    TTextFieldPositions positions;
    for (const std::string& line : lines) {
        SplitTextRecord(nullptr, false, delimiter, qualifier, line, positions);
        for (const TTextFieldPos& field : positions)
            (void)TextFieldValue(line, field, qualifier);
        SplitTextRecord(fixed, true, delimiter, qualifier, line, positions);
        for (const TTextFieldPos& field : positions)
            (void)TextCharacters(line, field.Start, field.End);
    }
    return 0;
}
