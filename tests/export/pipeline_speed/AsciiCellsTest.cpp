// The text encoder copies an ASCII cell as it stands where the page writes
// ASCII as itself; its bytes (or its error) are the converter's for every
// supported page and character set, for ASCII, control and non-ASCII texts.
#include "export/ValueTexts.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"
#include "platform/sys/TextEncoding.h"

#include <gtest/gtest.h>

namespace tavix::exporter::test {
namespace {

// What the converter alone gives, or the error it raises.
std::string Converted(int codePage, TCharacterSet characterSet, const std::string& text)
{
    try {
        std::string bytes = tavix::sys::CodePageConverter(codePage).FromUtf8(text);
        if (characterSet == TCharacterSet::csEBCDIC) {
            std::string mapped;
            ToEBCDIC(bytes, mapped);
            return mapped;
        }
        return bytes;
    } catch (const tavix::sys::EConvertError& error) {
        return std::string("error: ") + error.what();
    }
}

std::string Encoded(const TKVETextEncoder& encoder, const std::string& text)
{
    try {
        std::string bytes = "left from the cell before";
        encoder.Encode(text, bytes);
        return bytes;
    } catch (const tavix::sys::EConvertError& error) {
        return std::string("error: ") + error.what();
    }
}

TEST(PipelineSpeedAsciiCells, EveryPageEncodesAsItsConverter)
{
    std::string controls;
    for (int c = 0; c < 0x20; ++c)
        controls += char(c);
    const std::string texts[] = {"",
                                 "Name 12",
                                 "a,b;\"c\"\t|end",
                                 controls,
                                 std::string("\x7f~{}", 4),
                                 "a longer ASCII text past the sixteen bytes of a short string",
                                 "caf\xC3\xA9",
                                 "\xE2\x82\xAC 12",
                                 "\xC3"};
    for (int codePage : tavix::sys::SupportedCodePages()) {
        if (codePage == tavix::sys::kUtf8CodePage)
            continue;
        for (TCharacterSet characterSet : {TCharacterSet::csANSI_WINDOWS, TCharacterSet::csEBCDIC}) {
            const TKVETextEncoder encoder(characterSet, codePage);
            for (const std::string& text : texts)
                EXPECT_EQ(Encoded(encoder, text), Converted(codePage, characterSet, text))
                    << "page " << codePage << ", text [" << text << "]";
        }
    }
    const TKVETextEncoder oem(TCharacterSet::csASCII_MSDOS, 1252);
    for (const std::string& text : texts)
        EXPECT_EQ(Encoded(oem, text), Converted(TKVETextEncoder::OemCodePage, TCharacterSet::csASCII_MSDOS, text));
}

} // namespace
} // namespace tavix::exporter::test
