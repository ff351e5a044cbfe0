// The RTF writer against LibreOffice Writer: the awkward rows, written with
// the defaults and with UTF-8 chosen, come back cell for cell exactly.
#include "export/export_sheets/SheetFixture.h"

#include "export/KVE2RTF.h"
#include "platform/sys/DateTime.h"

#include "support/RunProgram.h"

namespace tavix::exporter::test {

namespace {

using tavix::sys::EncodeDate;

// Rows with quotes, a line break, a long memo, nulls and a date whose day number is zero are
// exported to RTF, then read back by this Python script. FillAwkward has to run before the writer
// executes, and the name2 it gets must also go to Expected, as that is the only value that differs
// between the tests. Each test checks that the export completed before it reads the file, so a
// failed export is not reported as wrong cells.
constexpr const char* kReaders = "formats_fidelity/format_readers.py";

std::string Memo400()
{
    std::string text;
    // The phrase has 28 characters, so the loop stops after 15 rounds at 420 and the cut leaves
    // 400, ending in "Lorem ip" and not in a space that a reader could trim.
    while (text.size() < 400)
        text += "Lorem ipsum dolor sit amet, ";
    return text.substr(0, 400);
}

using Rows = std::vector<std::vector<std::string>>;

// The literal is split before "e" because that letter is a hex digit and would be taken into the
// \x9F escape. Braces and the backslash are RTF's own control characters, so they only come back
// if the writer escapes them.
const std::string kName2 = "Stra\xC3\x9F" "e \xE2\x82\xAC {braces} \\";

class FormatsFidelityRtf : public SheetFixture {
protected:
    void SetUp() override
    {
        if (!tavix::test::ProgramAvailable("soffice"))
            GTEST_SKIP() << "LibreOffice (soffice) is not installed: the RTF read-back needs its Writer";
    }
    void FillAwkward(const std::string& name2)
    {
        data_.FieldDefs().Add("Id", TFieldType::ftInteger);
        data_.FieldDefs().Add("Name", TFieldType::ftString, 40);
        data_.FieldDefs().Add("Note", TFieldType::ftMemo);
        data_.FieldDefs().Add("Day", TFieldType::ftDate);
        data_.FieldDefs().Add("Amount", TFieldType::ftFloat);
        data_.Open();
        data_.AppendRecord({Variant(1), Variant("Anna M\xC3\xBCller, \"quoted\""), Variant("say \"hi\", then\r\nleave"),
                            Variant::FromDate(EncodeDate(1899, 12, 30)), Variant(-12.5)});
        data_.AppendRecord({Variant(2), Variant(name2), Variant(Memo400()),
                            Variant::FromDate(EncodeDate(2024, 2, 29)), Variant(-0.25)});
        data_.AppendRecord({Variant(3), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
        data_.First();
    }
    // Every table row of the document as LibreOffice Writer reads it.
    Rows Read(const char* name)
    {
        Rows rows;
        for (const QJsonValue& row : Oracle({"rtf", Path(name)}, kReaders)["rows"].toArray()) {
            // The row is added before its cells are read, so a row without cells still counts and
            // makes the comparison fail.
            rows.emplace_back();
            for (const QJsonValue& cell : row.toArray())
                rows.back().push_back(cell.toString().toStdString());
        }
        return rows;
    }
    // The awkward rows as the writer's English formats show them.
    static Rows Expected(const std::string& name2)
    {
        // The memo's CR LF is expected back as a single \n, months carry no leading zero, and
        // nulls are empty cells that keep their place in the row.
        return {{"1", "Anna M\xC3\xBCller, \"quoted\"", "say \"hi\", then\nleave", "12/30/1899", "-12.5"},
                {"2", name2, Memo400(), "2/29/2024", "-0.25"},
                {"3", "", "", "", ""}};
    }
};

TEST_F(FormatsFidelityRtf, WriterReadsEveryValueOfTheAwkwardRows)
{
    FillAwkward(kName2);
    auto writer = MakeWriter<TKVExportToRTF>("awkward.rtf");
    AddColumns(*writer, {"Id", "Name", "Note", "Day", "Amount"});
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    EXPECT_EQ(Read("awkward.rtf"), Expected(kName2));
}

TEST_F(FormatsFidelityRtf, Utf8IsWrittenThroughUnicodeEscapes)
{
    // A name no single-byte page holds whole: Latin, Greek and Chinese.
    const std::string name2 = "Stra\xC3\x9F" "e \xE2\x82\xAC \xCE\xA9 \xE4\xB8\xAD {braces} \\";
    FillAwkward(name2);
    auto writer = MakeWriter<TKVExportToRTF>("utf8.rtf");
    writer->CodePage = 65001;
    AddColumns(*writer, {"Id", "Name", "Note", "Day", "Amount"});
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    EXPECT_EQ(Read("utf8.rtf"), Expected(name2));
}

} // namespace

} // namespace tavix::exporter::test
