// The interchange and worksheet writers against LibreOffice Calc (and
// libwps for Quattro Pro): the awkward rows written with the defaults, each
// file read in the code page it was written in, every value as the
// spreadsheet holds it (raw, not as shown).
#include "export/export_sheets/SheetFixture.h"

#include "export/KVE2DIF.h"
#include "export/KVE2SYLK.h"
#include "export/KVE2WKS.h"
#include "platform/sys/DateTime.h"

#include "support/RunProgram.h"

#include <filesystem>

namespace tavix::exporter::test {

namespace {

using tavix::sys::EncodeDate;

constexpr const char* kReaders = "formats_fidelity/format_readers.py";

class FormatsFidelitySheets : public SheetFixture {
protected:
    void FillAwkward()
    {
        data_.FieldDefs().Add("Name", TFieldType::ftString, 30);
        data_.FieldDefs().Add("Note", TFieldType::ftMemo);
        data_.FieldDefs().Add("Day", TFieldType::ftDate);
        data_.FieldDefs().Add("Amount", TFieldType::ftFloat);
        data_.FieldDefs().Add("Qty", TFieldType::ftInteger);
        data_.Open();
        data_.AppendRecord({Variant("Anna M\xC3\xBCller"), Variant("say \"hi\", then\nleave; now"),
                            Variant::FromDate(EncodeDate(1899, 12, 30)), Variant(-12.5), Variant(3)});
        data_.AppendRecord({Variant("Stra\xC3\x9F" "e, \xE2\x82\xAC"), Variant("a,b"),
                            Variant::FromDate(EncodeDate(2024, 2, 29)), Variant(-0.25), Variant(-40000)});
        data_.AppendRecord({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
        data_.AppendRecord({Variant("'single'"), Variant("x"), Variant::FromDate(EncodeDate(2000, 1, 1)),
                            Variant(99999999.99), Variant(0)});
        data_.First();
    }
    template <class Writer>
    void Write(const char* name)
    {
        WriteColumns<Writer>(name, {"Name", "Note", "Day", "Amount", "Qty"});
    }
    template <class Writer>
    void WriteColumns(const char* name, const std::vector<const char*>& columns, int codePage = 1252)
    {
        auto writer = MakeWriter<Writer>(name);
        writer->CodePage = codePage;
        writer->DataFormats.DateOrder = TKVEDateOrder::doYMD;
        writer->DataFormats.DateSeparator = "-";
        writer->DataFormats.FourDigitYear = true;
        writer->DataFormats.LeadingZerosInDate = true;
        AddColumns(*writer, columns, 0);
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted) << name;
        data_.First();
    }
};

TEST_F(FormatsFidelitySheets, EveryValueReadsBackInThePageItWasWrittenIn)
{
    if (!tavix::test::ProgramAvailable("soffice"))
        GTEST_SKIP() << "LibreOffice (soffice) is not installed: DIF, SYLK and Lotus are read back by its Calc";
    FillAwkward();
    // Every file in page 1252, the one page of the four formats that holds
    // the euro sign (DIF is always written in it; Lotus and Quattro default
    // to DOS page 850). None of these files names its page, so each reader
    // is told it: left to themselves they read DOS page 437 or the locale's.
    ASSERT_NO_FATAL_FAILURE(Write<TKVExportToDIF>("awkward.dif"));
    ASSERT_NO_FATAL_FAILURE(Write<TKVExportToSYLK>("awkward.slk"));
    ASSERT_NO_FATAL_FAILURE(Write<TKVExportToWKS>("awkward.wk1"));
    ASSERT_NO_FATAL_FAILURE(Write<TKVExportToQuattro>("awkward.wq1"));
    QJsonObject files = Oracle({"sheets", Path("awkward.dif"), "1252", Path("awkward.slk"), "1252",
                                Path("awkward.wk1"), "1252", Path("awkward.wq1"), "1252"},
                               kReaders)["files"]
                                .toObject();
    // Numbers are numeric cells everywhere. DIF has no date cells, so a date
    // is its day number; SYLK gives it a date picture; Lotus and Quattro
    // hold it as a label of its text.
    const std::vector<std::string> dayNumbers = {"0", "45351", "", "36526"};
    const std::vector<std::string> dayTexts = {"1899-12-30", "2024-02-29", "", "2000-01-01"};
    const std::string note = "say \"hi\", then\nleave; now";
    // libwps, the only reader of Quattro Pro files here, drops the control
    // characters of a label, so it shows that line break as nothing.
    const std::string noteWithoutBreak = "say \"hi\", thenleave; now";
    struct Expected {
        const char* file;
        const std::vector<std::string>& days;
        const std::string& note;
    };
    for (const Expected& e : {Expected{"awkward.dif", dayNumbers, note}, Expected{"awkward.slk", dayTexts, note},
                              Expected{"awkward.wk1", dayTexts, note},
                              Expected{"awkward.wq1", dayTexts, noteWithoutBreak}}) {
        SCOPED_TRACE(e.file);
        QJsonArray rows = files[e.file].toArray();
        ASSERT_EQ(rows.size(), 4);
        auto cell = [&](int row, int col) {
            QJsonArray cells = rows[row].toArray();
            return col < cells.size() ? cells[col].toString().toStdString() : std::string();
        };
        const std::vector<std::vector<std::string>> expected = {
                {"Anna M\xC3\xBCller", e.note, e.days[0], "-12.5", "3"},
                {"Stra\xC3\x9F" "e, \xE2\x82\xAC", "a,b", e.days[1], "-0.25", "-40000"},
                {"", "", "", "", ""},
                {"'single'", "x", e.days[3], "99999999.99", "0"},
        };
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 5; ++c)
                EXPECT_EQ(cell(r, c), expected[std::size_t(r)][std::size_t(c)]) << "row " << r << ", column " << c;
    }
}

TEST_F(FormatsFidelitySheets, DifAndSylkCarryALongMemoWhole)
{
    if (!tavix::test::ProgramAvailable("soffice"))
        GTEST_SKIP() << "LibreOffice (soffice) is not installed: DIF and SYLK are read back by its Calc";
    // Lotus and Quattro labels stop at 253 characters, and such a text
    // stops their export; DIF and SYLK cells have no such limit.
    std::string memo;
    while (memo.size() < 400)
        memo += "Lorem ipsum dolor sit amet, ";
    memo.resize(400);
    data_.FieldDefs().Add("Note", TFieldType::ftMemo);
    data_.Open();
    data_.AppendRecord({Variant(memo)});
    data_.First();
    ASSERT_NO_FATAL_FAILURE(WriteColumns<TKVExportToDIF>("memo.dif", {"Note"}));
    ASSERT_NO_FATAL_FAILURE(WriteColumns<TKVExportToSYLK>("memo.slk", {"Note"}));
    QJsonObject files =
            Oracle({"sheets", Path("memo.dif"), "1252", Path("memo.slk"), "1252"}, kReaders)["files"].toObject();
    for (const char* file : {"memo.dif", "memo.slk"}) {
        const QJsonArray rows = files[file].toArray();
        ASSERT_EQ(rows.size(), 1) << file;
        const QJsonArray cells = rows[0].toArray();
        ASSERT_EQ(cells.size(), 1) << file;
        EXPECT_EQ(cells[0].toString().toStdString(), memo) << file;
    }
}

TEST_F(FormatsFidelitySheets, LotusAndQuattroDefaultPageReadsBackWhenTheReaderIsToldIt)
{
    if (!tavix::test::ProgramAvailable("soffice"))
        GTEST_SKIP() << "LibreOffice (soffice) is not installed: Lotus is read back by its Calc";
    // Letters that DOS pages 850 and 437 put at different bytes (read as
    // page 437, "\xC3\x98re" would come back as "\xC2\xA5re").
    const std::string name = "\xC3\x98re \xC3\xA5 Stra\xC3\x9F" "e M\xC3\xBCller \xC3\x81";
    data_.FieldDefs().Add("Name", TFieldType::ftString, 30);
    data_.FieldDefs().Add("Qty", TFieldType::ftInteger);
    data_.Open();
    data_.AppendRecord({Variant(name), Variant(7)});
    data_.First();
    // The writers' own default page, which the fixture replaces.
    ASSERT_EQ(TKVExportToWKS().CodePage, 850);
    ASSERT_EQ(TKVExportToQuattro().CodePage, 850);
    ASSERT_NO_FATAL_FAILURE(WriteColumns<TKVExportToWKS>("default.wk1", {"Name", "Qty"}, 850));
    ASSERT_NO_FATAL_FAILURE(WriteColumns<TKVExportToQuattro>("default.wq1", {"Name", "Qty"}, 850));
    QJsonObject files =
            Oracle({"sheets", Path("default.wk1"), "850", Path("default.wq1"), "850"}, kReaders)["files"].toObject();
    for (const char* file : {"default.wk1", "default.wq1"}) {
        const QJsonArray rows = files[file].toArray();
        ASSERT_EQ(rows.size(), 1) << file;
        const QJsonArray row = rows[0].toArray();
        ASSERT_EQ(row.size(), 2) << file;
        EXPECT_EQ(row[0].toString().toStdString(), name) << file;
        EXPECT_EQ(row[1].toString().toStdString(), "7") << file;
    }
}

TEST_F(FormatsFidelitySheets, DifAndSylkCountTheirColumnsAndRows)
{
    FillAwkward();
    Write<TKVExportToDIF>("counts.dif");
    Write<TKVExportToSYLK>("counts.slk");
    auto text = [this](const char* name) {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    };
    const std::string dif = text("counts.dif");
    EXPECT_NE(dif.find("VECTORS\r\n0,5\r\n"), std::string::npos) << dif;
    EXPECT_NE(dif.find("TUPLES\r\n0,4\r\n"), std::string::npos) << dif;
    EXPECT_NE(dif.find("0,-12.5\r\nV\r\n"), std::string::npos) << dif;
    const std::string slk = text("counts.slk");
    EXPECT_NE(slk.find("B;Y4;X5\r\n"), std::string::npos) << slk;
    EXPECT_NE(slk.find(";K-12.5\r\n"), std::string::npos) << slk;
}

TEST_F(FormatsFidelitySheets, DifRefusesAPageItsReadersDoNotTake)
{
    FillAwkward();
    auto writer = MakeWriter<TKVExportToDIF>("utf8.dif");
    writer->CodePage = 65001;
    AddColumns(*writer, {"Name"});
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
    EXPECT_FALSE(std::filesystem::exists(Path("utf8.dif").toStdString()));
}

} // namespace

} // namespace tavix::exporter::test
