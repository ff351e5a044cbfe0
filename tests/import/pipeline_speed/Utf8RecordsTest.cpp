// The text reader passes runs of ASCII eight bytes at a time. Characters at
// every offset of those words come through whole, and a byte that is no
// UTF-8 is still named by its own position in the source.
#include "import/TextRecordReader.h"
#include "platform/sys/Exception.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tavix::importer::test {
namespace {

std::vector<std::string> Records(const std::string& bytes)
{
    std::istringstream stream(bytes);
    TTextSourceFormat format;
    format.Separator = "\r\n";
    format.CodePage = kUtf8CodePage;
    TTextRecordReader reader(stream, format);
    std::vector<std::string> records;
    std::string record;
    int number = 0;
    while (reader.Next(record, number))
        records.push_back(record);
    return records;
}

TEST(PipelineSpeedUtf8Records, CharactersAtEveryOffsetComeThroughWhole)
{
    for (size_t before = 0; before <= 17; ++before) {
        const std::string line = std::string(before, 'a') + "Zo\xC3\xAB \xE2\x82\xAC\xF0\x9F\x98\x80" + "end";
        EXPECT_EQ(Records("\xEF\xBB\xBF" + line + "\r\n" + line), (std::vector<std::string>{line, line})) << before;
    }
}

TEST(PipelineSpeedUtf8Records, ABadByteIsNamedByItsPlaceAtEveryOffset)
{
    for (const char* bad : {"\xFF", "\x80", "\xC0\xAF", "\xED\xA0\x80"})
        for (size_t before = 0; before <= 17; ++before) {
            // The mark takes bytes 1 to 3.
            const std::string bytes = "\xEF\xBB\xBF" + std::string(before, 'a') + bad + "tail\r\n";
            try {
                Records(bytes);
                ADD_FAILURE() << "accepted at " << before;
            } catch (const sys::EConvertError& error) {
                EXPECT_EQ(std::string(error.what()),
                          "The text is not valid UTF-8 at byte " + std::to_string(before + 4) + ".");
            }
        }
}

} // namespace
} // namespace tavix::importer::test
