// The formats this program writes and reads itself come back exactly: the
// same awkward rows written with each writer's defaults and imported with
// the matching importer's defaults. A text a format cannot hold whole stops
// the export before a file exists.
#include "export/KVE2TXT.h"
#include "export/KVE2WKS.h"
#include "export/KVE2XML.h"
#include "import/KVI2TXT.h"
#include "import/KVI2WKS.h"
#include "import/KVI2WQ.h"
#include "import/KVI2XML.h"
#include "platform/db/CachedDataSet.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/sys/FormatSettings.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace tavix::importer::test {
namespace {

namespace db = tavix::db;
namespace sys = tavix::sys;
namespace ex = tavix::exporter;
using tavix::sys::Variant;

// Each turn adds 28 characters, so the loop stops at 420 after fifteen turns and the cut leaves
// exactly 400. The last eight are "Lorem ip", so the text ends in a letter and trimming trailing
// blanks cannot shorten it.
const std::string kMemo400 = [] {
    std::string text;
    while (text.size() < 400)
        text += "Lorem ipsum dolor sit amet, ";
    return text.substr(0, 400);
}();

// NAME, NOTE, AMOUNT, QTY: quotes, commas, accents, the euro sign, negative
// decimals and a row of NULLs.
void FillAwkward(db::TCachedDataSet& data, bool withLineBreak)
{
    data.FieldDefs().Add("NAME", db::TFieldType::ftString, 30);
    data.FieldDefs().Add("NOTE", db::TFieldType::ftMemo);
    data.FieldDefs().Add("AMOUNT", db::TFieldType::ftFloat);
    data.FieldDefs().Add("QTY", db::TFieldType::ftInteger);
    data.Open();
    data.AppendRecord({Variant("Anna M\xC3\xBCller"), Variant("say \"hi\", then go"), Variant(-12.5), Variant(3)});
    // The literal is split after \x9F because a hex escape takes every hex digit that follows, and
    // the "e" of "Straße" would be read as part of it.
    data.AppendRecord({Variant("Stra\xC3\x9F" "e, \xE2\x82\xAC 'x'"),
                       Variant(withLineBreak ? "line one\r\nline two" : "Zo\xC3\xAB"), Variant(-0.25),
                       Variant(-40000)});
    data.AppendRecord({Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
    data.AppendRecord({Variant("\"quoted\""), Variant("a,b;c"), Variant(99999999.99), Variant(0)});
    // Appending leaves the cursor away from the start, so it is put back on the first row before
    // the data set goes to a writer.
    data.First();
}

// The rows FillAwkward appends without a line break, in the same order and as Texts gives them. A
// change to either must be made in both, and the row of NULLs must stay at index 2, where the
// Lotus and Quattro test reaches for it.
const std::vector<std::vector<std::string>> kAwkwardTexts = {
        {"Anna M\xC3\xBCller", "say \"hi\", then go", "-12.5", "3"},
        {"Stra\xC3\x9F" "e, \xE2\x82\xAC 'x'", "Zo\xC3\xAB", "-0.25", "-40000"},
        {"<null>", "<null>", "<null>", "<null>"},
        {"\"quoted\"", "a,b;c", "99999999.99", "0"},
};

// Fields A..D as the importers name columns without a title row.
std::unique_ptr<db::TCachedDataSet> Destination(int textWidth = 2000)
{
    auto table = std::make_unique<db::TCachedDataSet>();
    table->FieldDefs().Add("A", db::TFieldType::ftString, textWidth);
    table->FieldDefs().Add("B", db::TFieldType::ftString, textWidth);
    table->FieldDefs().Add("C", db::TFieldType::ftFloat);
    table->FieldDefs().Add("D", db::TFieldType::ftInteger);
    table->SetPublishedTableName("DEST");
    table->CreateDataSet();
    return table;
}

// Reads by field position, so it serves tables with different field names. NULL becomes "<null>"
// before AsString is asked, which keeps it apart from an empty text. The table's cursor is left at
// the end.
std::vector<std::vector<std::string>> Texts(db::TDataSet& table)
{
    std::vector<std::vector<std::string>> rows;
    for (table.First(); !table.Eof(); table.Next()) {
        std::vector<std::string> row;
        for (int i = 0; i < table.FieldCount(); ++i) {
            db::TField* f = table.Fields()[i];
            row.push_back(f->IsNull() ? "<null>" : f->AsString());
        }
        rows.push_back(row);
    }
    return rows;
}

// Every test gets its own fixture and with it a new temporary folder, which goes away with the
// fixture. The English settings go with the expected texts, whose numbers have a decimal point.
class FormatsFidelityOwnRoundTrip : public ::testing::Test {
protected:
    FormatsFidelityOwnRoundTrip() : formats_(tavix::sys::TFormatSettings::English()) {}

    // Makes a writer with its defaults, apart from the quiet options and the number separators. It
    // is given the data set by address, so the caller's data set has to live until the writer has
    // executed.
    template <class Writer>
    std::unique_ptr<Writer> MakeWriter(const std::string& name, db::TDataSet& data)
    {
        auto writer = std::make_unique<Writer>();
        writer->AnimatedStatus = false;
        writer->Options.Exclude(ex::TKVOption::soShowMessage);
        writer->ColumnSource = ex::TColumnSource::csDataSet;
        writer->SetDataSet(&data);
        writer->DataFormats.DecimalSeparator = ".";
        writer->DataFormats.ThousandSeparator = ",";
        writer->FileName = Path(name);
        return writer;
    }
    // Importer settings such as the mappings, the page or the row of names must be made before
    // this call, as it executes at once. A failed ASSERT leaves only this function, so the calling
    // test still goes on to its own comparisons.
    template <class Importer>
    void Import(Importer& importer, db::TDataSet& table, const std::string& file)
    {
        importer.AnimatedStatus = false;
        importer.Options.Exclude(TKVIOption::soShowMessage);
        importer.SetDataSet(&table);
        importer.SourceFileName = file;
        importer.Execute();
        ASSERT_EQ(importer.Statistic().Result, TKVIResult::irExecuted);
    }
    std::string Path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }
    bool FolderEmpty() const { return std::filesystem::is_empty(dir_.path().toStdString()); }

    tavix::sys::FormatSettingsGuard formats_;
    QTemporaryDir dir_;
};

TEST_F(FormatsFidelityOwnRoundTrip, LotusAndQuattroGiveBackEveryValue)
{
    // The two formats differ only in these factories, which hand back the common base types so
    // that one loop body can drive both. The file name stands twice in each case, once for the
    // writer and once for the import, and the two must agree.
    struct Case {
        const char* file;
        std::function<std::unique_ptr<ex::TKVExportToCellFile>(db::TDataSet&)> writer;
        std::function<std::unique_ptr<TKVImportFromCell>()> importer;
    };
    const std::vector<Case> cases = {
            {"round.wk1", [this](db::TDataSet& d) { return MakeWriter<ex::TKVExportToWKS>("round.wk1", d); },
             [] { return std::make_unique<TKVImportFromWKS>(); }},
            {"round.wq1", [this](db::TDataSet& d) { return MakeWriter<ex::TKVExportToQuattro>("round.wq1", d); },
             [] { return std::make_unique<TKVImportFromQuattro>(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        db::TCachedDataSet data;
        FillAwkward(data, false);
        auto writer = c.writer(data);
        // The euro sign needs a Windows page (the format's default, DOS page
        // 850, lacks it): the writer writes the page chosen, and the importer
        // told the same page reads it back.
        writer->CodePage = 1252;
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, ex::TKVEResult::erCompleted);
        auto table = Destination();
        auto importer = c.importer();
        importer->AnsiCodePage = 1252;
        // Zero says that no row holds column names, so the first record is read as data and all
        // four rows arrive.
        importer->RowFieldNames = 0;
        Import(*importer, *table, Path(c.file));
        // A label holds a text, so a NULL text is written as an empty one,
        // which the Quattro reader gives back as such; a NULL number stays
        // an empty cell either way.
        auto rows = Texts(*table);
        // Stops the test here if rows are missing, since the lines below index row 2 directly.
        ASSERT_EQ(rows.size(), kAwkwardTexts.size());
        // Only the two text columns are evened out: "" and "<null>" both become "<null>". The
        // amount and the quantity of that row are left alone, so a NULL number that came back as
        // an empty text or as 0 would still fail.
        for (int col : {0, 1})
            if (rows[2][std::size_t(col)].empty())
                rows[2][std::size_t(col)] = "<null>";
        EXPECT_EQ(rows, kAwkwardTexts);
    }
}

TEST_F(FormatsFidelityOwnRoundTrip, LotusAndQuattroDefaultsShareOnePage)
{
    // Both sides default to the page the format's readers take, so accented
    // letters come back without a page chosen on either side.
    const std::vector<std::string> expected = {"Anna M\xC3\xBCller, Stra\xC3\x9F" "e, Zo\xC3\xAB", "", "1", "2"};
    for (bool quattro : {false, true}) {
        SCOPED_TRACE(quattro ? "Quattro" : "Lotus");
        db::TCachedDataSet data;
        data.FieldDefs().Add("NAME", db::TFieldType::ftString, 30);
        data.FieldDefs().Add("NOTE", db::TFieldType::ftMemo);
        data.FieldDefs().Add("AMOUNT", db::TFieldType::ftFloat);
        data.FieldDefs().Add("QTY", db::TFieldType::ftInteger);
        data.Open();
        // The name has accented letters but no euro sign, because the default page 850 has the
        // former and lacks the latter.
        data.AppendRecord({Variant(expected[0]), Variant(""), Variant(1.0), Variant(2)});
        data.First();
        const char* file = quattro ? "pages.wq1" : "pages.wk1";
        std::unique_ptr<ex::TKVExportToCellFile> writer;
        // An if rather than a conditional expression, because the two branches yield unique_ptrs
        // of different types with no common one. Each converts to the base pointer only on
        // assignment.
        if (quattro)
            writer = MakeWriter<ex::TKVExportToQuattro>(file, data);
        else
            writer = MakeWriter<ex::TKVExportToWKS>(file, data);
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, ex::TKVEResult::erCompleted);
        auto table = Destination();
        std::unique_ptr<TKVImportFromCell> importer;
        if (quattro)
            importer = std::make_unique<TKVImportFromQuattro>();
        else
            importer = std::make_unique<TKVImportFromWKS>();
        importer->RowFieldNames = 0;
        Import(*importer, *table, Path(file));
        const auto rows = Texts(*table);
        ASSERT_EQ(rows.size(), 1u);
        // Only the name is compared, as it alone depends on the code page.
        EXPECT_EQ(rows[0][0], expected[0]);
    }
}

TEST_F(FormatsFidelityOwnRoundTrip, ATextLongerThanALabelStopsLotusAndQuattroBeforeAFileExists)
{
    for (bool quattro : {false, true}) {
        SCOPED_TRACE(quattro ? "Quattro" : "Lotus");
        db::TCachedDataSet data;
        FillAwkward(data, false);
        // The long note goes into the last row, behind three rows that fit, so the failure has to
        // come before any of those has reached a file.
        data.Last();
        data.Edit();
        data.FieldByName("NOTE")->SetAsString(kMemo400);
        data.Post();
        data.First();
        std::unique_ptr<ex::TKVExportToCellFile> writer;
        if (quattro)
            writer = MakeWriter<ex::TKVExportToQuattro>("long.wq1", data);
        else
            writer = MakeWriter<ex::TKVExportToWKS>("long.wk1", data);
        writer->Execute();
        // The refusal is reported in the statistic, not thrown out of Execute. Both formats use
        // the same folder, so the second pass also relies on the first having left nothing behind.
        EXPECT_EQ(writer->Statistic.Result, ex::TKVEResult::erFailed);
        EXPECT_TRUE(FolderEmpty());
    }
}

TEST_F(FormatsFidelityOwnRoundTrip, FixedWidthGivesBackEveryValue)
{
    db::TCachedDataSet data;
    FillAwkward(data, false);
    auto writer = MakeWriter<ex::TKVExportToText>("round.txt", data);
    writer->Fixed = true;
    writer->Execute();
    ASSERT_EQ(writer->Statistic.Result, ex::TKVEResult::erCompleted);
    // The columns fit their widest values: the name's field width of 30
    // stands, the note takes its widest 17 characters, the amount its 11
    // and the whole number the 10 of its display width.
    auto table = std::make_unique<db::TCachedDataSet>();
    table->FieldDefs().Add("A", db::TFieldType::ftString, 30);
    table->FieldDefs().Add("B", db::TFieldType::ftString, 17);
    table->FieldDefs().Add("C", db::TFieldType::ftString, 11);
    table->FieldDefs().Add("D", db::TFieldType::ftString, 10);
    table->SetPublishedTableName("DEST");
    table->CreateDataSet();
    TKVImportFromText importer;
    importer.Fixed = true;
    // The padding is the layout's, not the values'.
    importer.TrimSpaces = TKVITrimSpaces::tsTrimLeftRight;
    importer.SetMappings({"A=Field1", "B=Field2", "C=Field3", "D=Field4"});
    Import(importer, *table, Path("round.txt"));
    // The row of NULLs is blank in the file, and its trimmed columns are expected back as NULL,
    // not as empty texts.
    EXPECT_EQ(Texts(*table), kAwkwardTexts);
}

TEST_F(FormatsFidelityOwnRoundTrip, EveryXmlFormGivesBackEveryValue)
{
    // Source and destination share these definitions, so a difference in the result comes from the
    // file and not from the field types.
    auto fill = [](db::TCachedDataSet& data) {
        data.FieldDefs().Add("ID", db::TFieldType::ftInteger);
        data.FieldDefs().Add("NAME", db::TFieldType::ftString, 40);
        data.FieldDefs().Add("NOTE", db::TFieldType::ftMemo);
        data.FieldDefs().Add("BORN", db::TFieldType::ftDate);
        data.FieldDefs().Add("AMOUNT", db::TFieldType::ftFloat);
    };
    db::TCachedDataSet data;
    fill(data);
    data.Open();
    // Characters XML treats specially: markup signs and quotes need escaping, and a parser turns a
    // raw CR LF into a single LF. The date is day 0 of the date-time values, which must not be
    // taken for the NULL date of the third row.
    data.AppendRecord({Variant(1), Variant("Anna M\xC3\xBCller <&> \"q\""), Variant("a\tb\r\nc"),
                       Variant::FromDate(sys::EncodeDate(1899, 12, 30)), Variant(-12.5)});
    data.AppendRecord({Variant(2), Variant("Stra\xC3\x9F" "e, \xE2\x82\xAC"), Variant(kMemo400),
                       Variant::FromDate(sys::EncodeDate(2024, 2, 29)), Variant(-0.25)});
    data.AppendRecord({Variant(3), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
    data.First();
    const std::vector<std::vector<std::string>> expected = {
            {"1", "Anna M\xC3\xBCller <&> \"q\"", "a\tb\r\nc", "1899-12-30", "-12.5"},
            {"2", "Stra\xC3\x9F" "e, \xE2\x82\xAC", kMemo400, "2024-02-29", "-0.25"},
            {"3", "<null>", "<null>", "<null>", "<null>"},
    };
    for (ex::TKVEXMLFormat format :
         {ex::TKVEXMLFormat::xmlIE, ex::TKVEXMLFormat::xmlClientDataset, ex::TKVEXMLFormat::xmlElement}) {
        SCOPED_TRACE(int(format));
        auto writer = MakeWriter<ex::TKVExportToXML>("round.xml", data);
        writer->Format = format;
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, ex::TKVEResult::erCompleted);
        data.First();
        // A new table for each form, since the import adds rows: a shared one would hold six after
        // the second pass.
        db::TCachedDataSet table;
        fill(table);
        table.SetPublishedTableName("DEST");
        table.CreateDataSet();
        TKVImportFromXML importer;
        importer.SetMappings({"ID=ID", "NAME=NAME", "NOTE=NOTE", "BORN=BORN", "AMOUNT=AMOUNT"});
        Import(importer, table, Path("round.xml"));
        // Import checks only for irExecuted, which a run with some refused rows also reports, so
        // the errors are counted here.
        EXPECT_EQ(importer.Statistic().TotalErrors, 0);
        std::vector<std::vector<std::string>> rows;
        for (table.First(); !table.Eof(); table.Next()) {
            std::vector<std::string> row;
            for (int i = 0; i < table.FieldCount(); ++i) {
                db::TField* f = table.Fields()[i];
                // Texts is not used because the date in column 3 has to be compared in ISO form,
                // whatever the date settings are.
                row.push_back(f->IsNull() ? "<null>"
                              : i == 3    ? sys::FormatDateTime("yyyy-mm-dd", f->AsDateTime())
                                          : f->AsString());
            }
            rows.push_back(row);
        }
        EXPECT_EQ(rows, expected);
    }
}

} // namespace
} // namespace tavix::importer::test
