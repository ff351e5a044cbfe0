// The text writer's cells as exact bytes where the qualifier, the delimiter
// and line breaks stand anywhere in a value (first, last, doubled, alone),
// in texts of every length around the writer's scans, and in date-time texts
// written into the writer's reused cell text one after another, longer and
// shorter.
#include "export/KVE2TXT.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/FormatSettings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavix::exporter::test {

namespace {

using tavix::db::TFieldType;
using tavix::sys::Variant;

// The cell as a delimited file holds it: enclosed when asked or ambiguous,
// each qualifier inside doubled.
std::string Qualified(const std::string& value, char separator, char qualifier, bool always)
{
    bool ambiguous = value.find_first_of(std::string{separator, qualifier, '\r', '\n'}) != std::string::npos;
    if (!always && !ambiguous)
        return value;
    std::string out(1, qualifier);
    for (char c : value) {
        out += c;
        if (c == qualifier)
            out += c;
    }
    return out + qualifier;
}

class PipelineSpeedCellQualifying : public ::testing::Test {
protected:
    std::string Export(TKVETextQualifying qualifying, char separator, char qualifier)
    {
        TKVExportToText writer;
        writer.CharacterSet = TCharacterSet::csUTF8;
        writer.CodePage = tavix::sys::kUtf8CodePage;
        writer.AnimatedStatus = false;
        writer.Options = {};
        writer.Separator = separator;
        writer.TextQualifier = qualifier;
        writer.TextQualifying = qualifying;
        writer.ColumnSource = TColumnSource::csDataSet;
        writer.SetDataSet(&data_);
        writer.FileName = dir_.filePath("out.csv").toStdString();
        writer.DataFormats.DateOrder = TKVEDateOrder::doYMD;
        writer.DataFormats.DateSeparator = "-";
        writer.DataFormats.TimeSeparator = ":";
        writer.DataFormats.FourDigitYear = true;
        writer.DataFormats.LeadingZerosInDate = true;
        writer.Execute();
        EXPECT_EQ(writer.Statistic.Result, TKVEResult::erCompleted);
        QFile file(dir_.filePath("out.csv"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    }

    // The values written in place of numbers: a column of row numbers goes
    // through a writer whose cell handler puts values[n] in place of n, and
    // a number is enclosed only when ambiguous. The file's bytes.
    std::string ExportValues(const std::vector<std::string>& values, char separator, char qualifier,
                             TCharacterSet characterSet, int codePage)
    {
        if (!data_.Active()) {
            data_.FieldDefs().Add("Number", TFieldType::ftInteger);
            data_.Open();
            for (std::size_t i = 0; i < values.size(); ++i)
                data_.AppendRecord({Variant(int(i))});
        }
        TKVExportToText writer;
        writer.CharacterSet = characterSet;
        writer.CodePage = codePage;
        writer.AnimatedStatus = false;
        writer.Options = {};
        writer.Separator = separator;
        writer.TextQualifier = qualifier;
        writer.TextQualifying = TKVETextQualifying::tqStringOnly;
        writer.ColumnSource = TColumnSource::csDataSet;
        writer.SetDataSet(&data_);
        writer.FileName = dir_.filePath("out.csv").toStdString();
        writer.OnGetCellParams = [&](QObject&, tavix::db::TField* field, std::string& text, TFont&, TAlignment&,
                                     TColor&, TCellType&) {
            if (field)
                text = values[std::size_t(std::stoi(text))];
        };
        writer.Execute();
        EXPECT_EQ(writer.Statistic.Result, TKVEResult::erCompleted);
        QFile file(dir_.filePath("out.csv"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    }

    tavix::db::TCachedDataSet data_;
    QTemporaryDir dir_;
};

TEST_F(PipelineSpeedCellQualifying, QualifiersDelimitersAndBreaksAnywhereInAValue)
{
    std::vector<std::string> values = {"",      "\"",     "\"\"",     "a\"",    "\"a",     "a\"\"b", "\"a\"b\"",
                                       ",",     "a,",     ",a",       "\r",     "\n",      "a\r\nb", "plain",
                                       "'",     "a'b",    ";",        "\t",     "x\"y,z\nw"};
    // Every length around eight-byte steps, with the special character last.
    for (int length = 1; length <= 18; ++length)
        for (char special : {'"', ',', '\n', 'x'})
            values.push_back(std::string(size_t(length - 1), 'a') + special);
    data_.FieldDefs().Add("Text", TFieldType::ftString, 40);
    data_.FieldDefs().Add("Number", TFieldType::ftInteger);
    data_.Open();
    for (size_t i = 0; i < values.size(); ++i)
        data_.AppendRecord({Variant(values[i]), Variant(int(i))});
    struct Case {
        TKVETextQualifying qualifying;
        char separator;
        char qualifier;
    };
    for (const Case& c : {Case{TKVETextQualifying::tqStringOnly, ',', '"'},
                          Case{TKVETextQualifying::tqNoNumber, ';', '\''},
                          Case{TKVETextQualifying::tqAny, '\t', '"'}}) {
        SCOPED_TRACE(std::string("separator ") + c.separator + " qualifier " + c.qualifier);
        std::string expected;
        for (size_t i = 0; i < values.size(); ++i)
            expected += Qualified(values[i], c.separator, c.qualifier, true) + c.separator +
                        Qualified(std::to_string(i), c.separator, c.qualifier,
                                  c.qualifying == TKVETextQualifying::tqAny) +
                        "\r\n";
        EXPECT_EQ(Export(c.qualifying, c.separator, c.qualifier), expected);
    }
}

// The writer keeps the bytes that make a cell ambiguous for the delimiter
// and qualifier it was given. A number is enclosed only when it holds one
// of them: a handler changing either between records must change which
// numbers are enclosed from the next record on.
TEST_F(PipelineSpeedCellQualifying, DelimiterAndQualifierChangedBetweenRecords)
{
    const tavix::sys::FormatSettingsGuard english(tavix::sys::TFormatSettings::English());
    data_.FieldDefs().Add("Amount", TFieldType::ftFloat);
    data_.FieldDefs().Add("Count", TFieldType::ftInteger);
    data_.Open();
    const struct {
        double amount;
        const char* text;
        char separator;
        char qualifier;
    } rows[] = {
        {1.5, "1.5", '.', '"'},       {1.5, "1.5", ',', '"'},       {-2.25, "-2.25", '-', '\''},
        {-2.25, "-2.25", ';', '2'},   {-2.25, "-2.25", ';', '\''}, {75, "75", '\t', '7'},
        {75, "75", '\t', '|'},
    };
    for (const auto& row : rows)
        data_.AppendRecord({Variant(row.amount), Variant(7)});
    TKVExportToText writer;
    writer.CharacterSet = TCharacterSet::csUTF8;
    writer.CodePage = tavix::sys::kUtf8CodePage;
    writer.AnimatedStatus = false;
    writer.Options = {};
    writer.TextQualifying = TKVETextQualifying::tqStringOnly;
    writer.ColumnSource = TColumnSource::csDataSet;
    writer.SetDataSet(&data_);
    writer.FileName = dir_.filePath("out.csv").toStdString();
    size_t record = 0;
    writer.OnBeforeRecord = [&](QObject&, bool&) {
        writer.Separator = rows[record].separator;
        writer.TextQualifier = rows[record].qualifier;
        ++record;
    };
    writer.Execute();
    ASSERT_EQ(writer.Statistic.Result, TKVEResult::erCompleted);
    std::string expected;
    for (const auto& row : rows)
        expected += Qualified(row.text, row.separator, row.qualifier, false) + row.separator +
                    Qualified("7", row.separator, row.qualifier, false) + "\r\n";
    QFile file(dir_.filePath("out.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), expected);
}

// A cell's bytes are looked at many at a time: the qualifier, the delimiter,
// a line break or a letter beyond ASCII is found at every place of texts of
// every length up to past three such blocks, and a byte like none of them is
// not taken for one. The letter beyond ASCII is written in a one-byte code
// page, as its own byte.
TEST_F(PipelineSpeedCellQualifying, SpecialBytesAtEveryPlaceOfEveryLength)
{
    struct Special {
        std::string text;
        std::string written;
    };
    const Special specials[] = {{"\"", "\""}, {",", ","}, {"\r", "\r"}, {"\n", "\n"}, {";", ";"},
                                {"\x7f", "\x7f"}, {"\t", "\t"}, {"caf\xC3\xA9", "caf\xE9"}};
    std::vector<std::string> values, lines;
    for (std::size_t length = 0; length <= 50; ++length)
        for (std::size_t at = 0; at <= length; ++at)
            for (const Special& special : specials) {
                const std::string before(at, 'a'), after(length - at, 'b');
                values.push_back(before + special.text + after);
                lines.push_back(Qualified(before + special.written + after, ',', '"', false) + "\r\n");
            }
    const std::string written = ExportValues(values, ',', '"', TCharacterSet::csANSI_WINDOWS, 1252);
    // The first line that differs, rather than the whole file.
    std::size_t from = 0;
    for (std::size_t i = 0; i < lines.size(); from += lines[i].size(), ++i)
        if (written.compare(from, lines[i].size(), lines[i]) != 0) {
            ADD_FAILURE() << "value " << i << " [" << values[i] << "] written as ["
                          << written.substr(from, lines[i].size()) << "], expected [" << lines[i] << "]";
            break;
        }
    EXPECT_EQ(written.size(), from);
}

// No delimiter or no qualifier is the byte 0: a cell holding that byte is
// neither ambiguous nor enclosed for it, whatever its length.
TEST_F(PipelineSpeedCellQualifying, ZeroByteInACellWithoutADelimiterOrQualifier)
{
    const std::vector<std::string> values = {std::string(1, '\0'), std::string("a\0b", 3),
                                             std::string(20, '\0'), std::string("ab\0\0\0\0\0\0\0", 9)};
    std::string expected;
    for (const std::string& value : values)
        expected += value + "\r\n";
    for (const auto& [separator, qualifier] : {std::pair{',', '\0'}, std::pair{'\0', '"'}})
        EXPECT_EQ(ExportValues(values, separator, qualifier, TCharacterSet::csUTF8, tavix::sys::kUtf8CodePage),
                  expected)
            << int(separator) << " " << int(qualifier);
}

// Without a qualifier an ambiguous cell stops the export; a delimiter above
// 127 is found among the bytes of a letter of several bytes, and only there.
TEST_F(PipelineSpeedCellQualifying, DelimiterAboveAsciiWithoutAQualifier)
{
    data_.FieldDefs().Add("Text", TFieldType::ftString, 20);
    data_.Open();
    data_.AppendRecord({Variant("caf\xC3\xA9")});
    for (const auto& [separator, result] :
         {std::pair{'\xAA', TKVEResult::erCompleted}, std::pair{'\xA9', TKVEResult::erFailed}}) {
        TKVExportToText writer;
        writer.CharacterSet = TCharacterSet::csUTF8;
        writer.CodePage = tavix::sys::kUtf8CodePage;
        writer.AnimatedStatus = false;
        writer.Options = {};
        writer.Separator = separator;
        writer.TextQualifier = '\0';
        writer.ColumnSource = TColumnSource::csDataSet;
        writer.SetDataSet(&data_);
        writer.FileName = dir_.filePath("out.csv").toStdString();
        writer.Execute();
        EXPECT_EQ(writer.Statistic.Result, result) << int(static_cast<unsigned char>(separator));
    }
}

TEST_F(PipelineSpeedCellQualifying, DateTimeTextsOfEveryLengthInARow)
{
    data_.FieldDefs().Add("Moment", TFieldType::ftDateTime);
    data_.FieldDefs().Add("Name", TFieldType::ftString, 60);
    data_.Open();
    const struct {
        double moment;
        const char* text;
        std::string name;
    } rows[] = {
        {45000.5, "2023-03-15 12:00:00", std::string(50, 'n')},
        {45000, "2023-03-15", ""},
        {1.25, "1899-12-31 06:00:00", "short"},
        {2958465.999988426, "9999-12-31 23:59:59", std::string(16, 'm')},
        {-0.25, "1899-12-30 06:00:00", "x"},
        {36526.75, "2000-01-01 18:00:00", std::string(33, 'z')},
    };
    std::string expected;
    for (const auto& row : rows) {
        data_.AppendRecord({Variant::FromDate(row.moment), Variant(row.name)});
        expected += row.text + std::string("\t") + Qualified(row.name, '\t', '"', true) + "\r\n";
    }
    EXPECT_EQ(Export(TKVETextQualifying::tqStringOnly, '\t', '"'), expected);
}

} // namespace

} // namespace tavix::exporter::test
