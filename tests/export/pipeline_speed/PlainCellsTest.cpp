// The text writer takes a plain ASCII cell as it stands where the output
// writes ASCII as itself, and encodes every other cell: either way a cell's
// bytes are the encoder's, qualified by the same rules. Checked for every
// code page and character set, several delimiter and qualifier settings, and
// texts with line breaks, qualifiers, delimiters, non-ASCII letters, control
// bytes, empty and NULL values, beside numbers that hold the delimiter.
#include "export/KVE2TXT.h"
#include "platform/db/CachedDataSet.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"
#include "platform/sys/TextEncoding.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavix::exporter::test {
namespace {

using tavix::db::TFieldType;
using tavix::sys::Variant;

struct Setting {
    char separator;
    char qualifier;
    TKVETextQualifying qualifying;
};

struct Output {
    TCharacterSet characterSet;
    int codePage;
};

// A row: the text (none for NULL, written as an empty text) and a number.
struct Row {
    std::optional<std::string> text;
    int number;
};

// The cell as the delimited file holds it, from the encoder's bytes: enclosed
// when the qualifying asks or when it holds the delimiter, the qualifier or
// a line break, each qualifier inside doubled.
std::string Qualified(const std::string& bytes, const Setting& setting, bool text)
{
    const bool ambiguous =
        bytes.find_first_of(std::string{setting.separator, setting.qualifier, '\r', '\n'}) != std::string::npos;
    const bool enclose =
        ambiguous || setting.qualifying == TKVETextQualifying::tqAny || (text && setting.qualifying != TKVETextQualifying::tqAny);
    if (!enclose)
        return bytes;
    std::string out(1, setting.qualifier);
    for (char c : bytes) {
        out += c;
        if (c == setting.qualifier)
            out += c;
    }
    return out + setting.qualifier;
}

std::optional<std::string> Encoded(const TKVETextEncoder& encoder, const std::string& text)
{
    try {
        return encoder.Encode(text);
    } catch (const tavix::sys::Exception&) {
        return std::nullopt;
    }
}

std::string Export(const Output& output, const Setting& setting, const std::vector<Row>& rows)
{
    tavix::db::TCachedDataSet data;
    data.FieldDefs().Add("Text", TFieldType::ftString, 40);
    data.FieldDefs().Add("Number", TFieldType::ftInteger);
    data.Open();
    for (const Row& row : rows)
        data.AppendRecord({row.text ? Variant(*row.text) : Variant::Null(), Variant(row.number)});
    QTemporaryDir dir;
    TKVExportToText writer;
    writer.CharacterSet = output.characterSet;
    writer.CodePage = output.codePage;
    writer.AnimatedStatus = false;
    writer.Options = {};
    writer.Separator = setting.separator;
    writer.TextQualifier = setting.qualifier;
    writer.TextQualifying = setting.qualifying;
    writer.ColumnSource = TColumnSource::csDataSet;
    writer.SetDataSet(&data);
    writer.FileName = dir.filePath("out.csv").toStdString();
    writer.Execute();
    EXPECT_EQ(writer.Statistic.Result, TKVEResult::erCompleted);
    QFile file(dir.filePath("out.csv"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll().toStdString();
}

TEST(PipelineSpeedPlainCells, EveryOutputWritesTheEncodersBytesQualified)
{
    const std::vector<std::optional<std::string>> texts = {
        std::string(), std::nullopt, "plain", "a,b", "a;b", "q\"q", "\"", "it's", "line\r\nbreak", "\n",
        "x|y", "a b", "555", "tab\there", std::string("\x01" "ctl\x7f", 5), "caf\xC3\xA9", "\xE2\x82\xAC 5",
        "\xC3\xA9t\xC3\xA9, \"x\"", std::string(20, 'w') + "5"};
    const int numbers[] = {0, 5, 12, -55, 1234567};
    const Setting settings[] = {{',', '"', TKVETextQualifying::tqStringOnly},
                                {';', '\'', TKVETextQualifying::tqNoNumber},
                                {'\t', '"', TKVETextQualifying::tqAny},
                                {' ', '|', TKVETextQualifying::tqStringOnly},
                                {'5', '"', TKVETextQualifying::tqStringOnly}};
    std::vector<Output> outputs = {{TCharacterSet::csUTF8, tavix::sys::kUtf8CodePage},
                                   {TCharacterSet::csASCII_MSDOS, 1252}};
    for (int page : tavix::sys::SupportedCodePages())
        if (page != tavix::sys::kUtf8CodePage)
            for (TCharacterSet characterSet : {TCharacterSet::csANSI_WINDOWS, TCharacterSet::csEBCDIC})
                outputs.push_back({characterSet, page});
    for (const Output& output : outputs) {
        const TKVETextEncoder encoder(output.characterSet,
                                      output.characterSet == TCharacterSet::csASCII_MSDOS ? TKVETextEncoder::OemCodePage
                                                                                          : output.codePage);
        // The texts the output can hold; the others stop the export.
        std::vector<Row> rows;
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (!texts[i] || Encoded(encoder, *texts[i]))
                rows.push_back({texts[i], numbers[i % std::size(numbers)]});
        for (const Setting& setting : settings) {
            SCOPED_TRACE("character set " + std::to_string(int(output.characterSet)) + ", page " +
                         std::to_string(output.codePage) + ", delimiter [" + setting.separator + "], qualifier [" +
                         setting.qualifier + "]");
            std::string expected;
            for (const Row& row : rows)
                expected += Qualified(*Encoded(encoder, row.text.value_or("")), setting, true) + setting.separator +
                            Qualified(*Encoded(encoder, std::to_string(row.number)), setting, false) + "\r\n";
            EXPECT_EQ(Export(output, setting, rows), expected);
        }
    }
}

} // namespace
} // namespace tavix::exporter::test
