// The text writer end to end: delimited files read back by Python's csv
// module in the writer's own dialect, exact bytes of the plain layouts, and
// a character the code page cannot hold.
#include "export/KVE2TXT.h"
#include "platform/db/CachedDataSet.h"
#include "platform/ui/DialogScript.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavix::exporter::test {

namespace {

using tavix::db::TFieldType;
using tavix::sys::Variant;
using Rows = std::vector<std::vector<std::string>>;

// The amount is kept twice: as the number that goes into the dataset and as the text expected from
// the file. Tests that compare exact bytes leave amountText empty.
struct Record {
    int id;
    std::string text;
    double amount;
    std::string amountText; // with "." as decimal separator
};

// Each row holds a different trap: both qualifiers inside a text, all four separators used below,
// a line break within a field, a text that looks like a formula, and characters outside ASCII. All
// have to come back unchanged.
const std::vector<Record> kHostile = {
    {1, "say \"hi\", it's", 12.5, "12.5"},
    {2, "a;b,c\td|e", 0.25, "0.25"},
    {3, "line1\r\nline2", -3, "-3"},
    {4, "=SUM(A1:A2)", 1000, "1000"},
    {5, "\xC3\xA9\xE2\x82\xAC", 7.75, "7.75"}, // é€, both in 1252
};

// Reads the file with Python's csv module; fields joined by 0x1F, rows by 0x1E.
Rows ReadCsv(const QString& path, char delimiter, char quote, const char* encoding)
{
    // newline='' keeps CR LF inside a field as written. strict=True turns malformed quoting into
    // an exception, and so into an exit code other than 0. The result goes out as UTF-8 bytes
    // through sys.stdout.buffer, which leaves line ends and characters untouched by the locale.
    const char* script = R"(
import csv, sys
path, delim, quote, enc = sys.argv[1:5]
with open(path, newline='', encoding=enc) as f:
    if quote:
        rows = list(csv.reader(f, delimiter=delim, quotechar=quote, doublequote=True, strict=True))
    else:
        rows = list(csv.reader(f, delimiter=delim, quoting=csv.QUOTE_NONE))
sys.stdout.buffer.write('\x1e'.join('\x1f'.join(r) for r in rows).encode('utf-8'))
)";
    QProcess python;
    // A zero qualifier is passed as an empty argument, which the script takes as false and answers
    // with QUOTE_NONE.
    python.start("/usr/bin/python3", {"-c", script, path, QString(QChar(delimiter)),
                                      quote ? QString(QChar(quote)) : QString(), encoding});
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    Rows rows;
    // The marks 0x1E and 0x1F must not occur in test data, since they alone separate rows and
    // fields here. Empty output still gives one row with one empty field.
    for (const QByteArray& row : python.readAllStandardOutput().split('\x1e')) {
        rows.emplace_back();
        for (const QByteArray& field : row.split('\x1f'))
            rows.back().push_back(field.toStdString());
    }
    return rows;
}

class ExportTextWriter : public ::testing::Test {
protected:
    // Expects a closed dataset without field definitions, because it adds its own three; a test
    // that fills twice has to clear them first. The values of a record follow the order of the
    // definitions.
    void Fill(const std::vector<Record>& records)
    {
        data_.FieldDefs().Add("Id", TFieldType::ftInteger);
        data_.FieldDefs().Add("Text", TFieldType::ftString, 40);
        data_.FieldDefs().Add("Amount", TFieldType::ftFloat);
        data_.Open();
        for (const Record& r : records)
            data_.AppendRecord({Variant(r.id), Variant(r.text), Variant(r.amount)});
        data_.First();
    }
    std::unique_ptr<TKVExportToText> Writer(const char* name = "out.csv")
    {
        auto writer = std::make_unique<TKVExportToText>();
        // These tests check the 8-bit output: ANSI in code page 1252, whatever the locale.
        writer->CharacterSet = TCharacterSet::csANSI_WINDOWS;
        writer->CodePage = 1252;
        writer->AnimatedStatus = false;
        writer->Options.Exclude(TKVOption::soShowMessage);
        writer->ColumnSource = TColumnSource::csDataSet;
        writer->SetDataSet(&data_);
        // The decimal separator is fixed so that 1.5 is written alike under any locale; tests that
        // need a comma set it afterwards.
        writer->DataFormats.DecimalSeparator = ".";
        writer->FileName = dir_.filePath(name).toStdString();
        for (const char* field : {"Id", "Text", "Amount"}) {
            TKVEColumn& column = writer->Columns.Add();
            column.FieldName = field;
            column.Title.Caption = field;
            // The width counts in the fixed layout, where the id 1 becomes five blanks and a 1.
            column.Width = 6;
        }
        return writer;
    }
    std::string Bytes(const char* name = "out.csv") const
    {
        // Opened without QIODevice::Text, so CR LF and a closing 0x1A reach the comparison as they
        // are in the file.
        QFile file(dir_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll().toStdString();
    }
    tavix::db::TCachedDataSet data_;
    QTemporaryDir dir_;
};

TEST_F(ExportTextWriter, HostileValuesReadBackByPythonsCsvModule)
{
    struct Case {
        char separator;
        char qualifier;
        TKVETextQualifying qualifying;
        const char* decimal;
    };
    // The first case joins a comma separator with a decimal comma while asking for qualified
    // strings only. 12.5 is written as 12,5 and still needs the qualifier, or the reader would see
    // two fields. In the third case the apostrophe in "it's" is the qualifier itself and has to be
    // doubled.
    const Case cases[] = {
        {',', '"', TKVETextQualifying::tqStringOnly, ","},
        {';', '"', TKVETextQualifying::tqAny, "."},
        {'\t', '\'', TKVETextQualifying::tqNoNumber, ","},
        {'|', '"', TKVETextQualifying::tqStringOnly, "."},
    };
    Fill(kHostile);
    // The cases share one dataset and one file name, with no First() in between. Each run
    // therefore has to export all records from the start and replace the file of the run before.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("separator ") + c.separator + " qualifier " + c.qualifier);
        auto writer = Writer();
        writer->Separator = c.separator;
        writer->TextQualifier = c.qualifier;
        writer->TextQualifying = c.qualifying;
        writer->DataFormats.DecimalSeparator = c.decimal;
        writer->AddTitle = true;
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        Rows expected = {{"Id", "Text", "Amount"}};
        for (const Record& r : kHostile) {
            // Puts the case's decimal separator in place of the dot: "12.5" becomes "12,5", while
            // "-3" has no dot and stays.
            std::string amount = r.amountText;
            if (auto dot = amount.find('.'); dot != std::string::npos)
                amount.replace(dot, 1, c.decimal);
            expected.push_back({std::to_string(r.id), r.text, amount});
        }
        EXPECT_EQ(ReadCsv(dir_.filePath("out.csv"), c.separator, c.qualifier, "cp1252"), expected);
    }
}

TEST_F(ExportTextWriter, ExactBytesOfThePlainLayouts)
{
    struct Case {
        const char* name;
        std::function<void(TKVExportToText&)> setUp;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"defaults: tab, no qualifier, CR LF", [](auto& w) { w.AddTitle = true; },
         "Id\tText\tAmount\r\n1\tab\t1.5\r\n42\tx\"y\t-2\r\n"},
        {"qualified numbers only when they hold the separator",
         [](auto& w) {
             // 1.5 becomes 1,5 and is enclosed because it holds the separator, while -2 stays
             // bare. The quote inside x"y is doubled.
             w.Separator = ',';
             w.TextQualifier = '"';
             w.DataFormats.DecimalSeparator = ",";
         },
         "1,\"ab\",\"1,5\"\r\n42,\"x\"\"y\",-2\r\n"},
        {"fixed width without separator and qualifier, header padded at width index 1, Ctrl+Z after the footer",
         [](auto& w) {
             // The widths are 6, 3 and 6. Numbers are padded on the left and text on the right, so
             // the first record is five blanks and 1, then "ab" and a blank, then three blanks and
             // 1.5. Header and footer are filled up to 3, the width of column 1.
             w.Fixed = true;
             w.Separator = '\0';
             w.TextQualifier = '\0';
             w.Header = QStringList{"H"};
             w.Footer = QStringList{"F"};
             w.AddCtrlZ = true;
             w.Columns[1].Width = 3;
         },
         "H  \r\n     1ab    1.5\r\n    42x\"y    -2\r\nF  \r\n\x1A"},
        {"blank line after the captions carries no delimiters",
         [](auto& w) {
             w.AddTitle = true;
             w.Options.Include(TKVOption::soBlankRowAfterCaptions);
             w.Separator = ';';
         },
         "Id;Text;Amount\r\n\r\n1;ab;1.5\r\n42;x\"y;-2\r\n"},
        {"tqAny encloses everything",
         [](auto& w) {
             // The double quote in x"y is not doubled here, as the qualifier is the apostrophe.
             // Numbers are enclosed too, and records end in a bare LF.
             w.TextQualifier = '\'';
             w.TextQualifying = TKVETextQualifying::tqAny;
             w.RecordSeparator = "\n";
         },
         "'1'\t'ab'\t'1.5'\n'42'\t'x\"y'\t'-2'\n"},
    };
    Fill({{1, "ab", 1.5, ""}, {42, "x\"y", -2, ""}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto writer = Writer();
        // Runs after Writer(), so a case states only what differs from the common settings.
        c.setUp(*writer);
        writer->Execute();
        EXPECT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        EXPECT_EQ(Bytes(), c.bytes);
    }
}

TEST_F(ExportTextWriter, MergeAppendsAndExtensionsFollowFixed)
{
    Fill({{7, "z", 0.5, ""}});
    auto writer = Writer();
    writer->Options.Include(TKVOption::soMergeData);
    writer->Execute();
    // The second run adds its record behind the first one. Without soMergeData the file would hold
    // one line.
    writer->Execute();
    EXPECT_EQ(Bytes(), "7\tz\t0.5\r\n7\tz\t0.5\r\n");
    std::string ext;
    writer->GetDefaultExt(ext);
    EXPECT_EQ(ext, ".CSV");
    // Text kind and default extension both depend on Fixed: 2 and .CSV for delimited output, 1 and
    // .TXT for fixed width.
    EXPECT_EQ(writer->GetTextKind(), 2);
    writer->Fixed = true;
    writer->GetDefaultExt(ext);
    EXPECT_EQ(ext, ".TXT");
    EXPECT_EQ(writer->GetTextKind(), 1);
}

TEST_F(ExportTextWriter, ACharacterTheCodePageLacksFailsNamingRowAndColumn)
{
    Fill({{1, "ok", 1, ""}, {2, "\xE6\x97\xA5", 2, ""}}); // 日 is not in 1252
    auto writer = Writer();
    writer->AddTitle = true;
    // Writer() switches messages off; here the message is what the test checks, so it is switched
    // on and its answer scripted before Execute(). The failure shows in Statistic.Result and does
    // not leave Execute() as an exception.
    writer->Options.Include(TKVOption::soShowMessage);
    tavix::ui::DialogScript dialogs;
    // Records are counted from 1 and the caption line is not included: the faulty text is in the
    // second record although a title row precedes it.
    dialogs.ExpectMessage(tavix::ui::TMsgDlgType::mtInformation,
                          "Error of data export.: The character '\xE6\x97\xA5' (U+65E5) of record 2, field "
                          "\"Text\", cannot be represented in code page 1252",
                          tavix::ui::TModalResult::mrOk);
    writer->Execute();
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
}

// The writer's columns keep their names over runs and rows while the
// dataset's fields change under them: each cell is the field that bears the
// column's name when the cell is written. Between rows a handler renames
// fields in place, trades their names or drops one; between runs the fields
// come back in other slots, one of them missing, or a column is named anew.
TEST_F(ExportTextWriter, CellsFollowFieldListsChangedBetweenRowsAndRuns)
{
    // Changes the name on the field object itself, so the field keeps its slot, type and values.
    auto rename = [](tavix::db::TDataSet& data, const char* from, const char* to) {
        data.FieldByName(from)->SetFieldName(to);
    };
    struct Case {
        const char* name;
        // Done after the first record of the first run.
        std::function<void(tavix::db::TDataSet&)> betweenRows;
        // Done between the two runs.
        std::function<void(tavix::db::TCachedDataSet&, TKVExportToText&)> betweenRuns;
        std::string firstRun, secondRun;
    };
    // Rebuilds the dataset with the given fields in the given order. For Other, Text, Id the rows
    // are (100, "t1", 1) and (200, "t2", 2): the factor 100 makes a value taken from the wrong
    // slot visible. Column Amount then finds no field and is written as an empty qualified text.
    auto refill = [](tavix::db::TCachedDataSet& data, std::vector<const char*> names) {
        data.Close();
        data.FieldDefs().Clear();
        for (const char* name : names)
            data.FieldDefs().Add(name, std::string(name) == "Text" ? TFieldType::ftString : TFieldType::ftInteger,
                                 std::string(name) == "Text" ? 40 : 0);
        data.Open();
        // Reopening in the same layout can bring back old rows, so they are removed before the new
        // ones are added.
        data.EmptyDataSet();
        for (int id = 1; id <= 2; ++id) {
            std::vector<Variant> values;
            for (const char* name : names)
                values.push_back(std::string(name) == "Text" ? Variant("t" + std::to_string(id))
                                                             : Variant(id * (std::string(name) == "Id" ? 1 : 100)));
            data.AppendRecord(values);
        }
        data.First();
    };
    const std::vector<Case> cases = {
        {"nothing changes", [](auto&) {}, [](auto&, auto&) {}, "1,\"a\",1.5\r\n2,\"b\",2.5\r\n",
         "1,\"a\",1.5\r\n2,\"b\",2.5\r\n"},
        {"a field renamed in place, then another to its old name",
         [&](auto& data) {
             // Text is renamed first, which frees the name for Amount. From record 2 on, column
             // Text shows 2.5 without a qualifier, as it now reads a number, and column Amount has
             // no field and gives "". The names stay changed, so the second run shows this from
             // record 1.
             rename(data, "Text", "Old");
             rename(data, "Amount", "Text");
         },
         [](auto&, auto&) {}, "1,\"a\",1.5\r\n2,2.5,\"\"\r\n", "1,1.5,\"\"\r\n2,2.5,\"\"\r\n"},
        {"two fields trade names",
         [&](auto& data) {
             // The spare name T keeps the two fields from bearing the same name during the trade.
             // Record 2 then reads 2.5,"b",2 where it would have been 2,"b",2.5.
             rename(data, "Id", "T");
             rename(data, "Amount", "Id");
             rename(data, "T", "Amount");
         },
         [](auto&, auto&) {}, "1,\"a\",1.5\r\n2.5,\"b\",2\r\n", "1.5,\"a\",1\r\n2.5,\"b\",2\r\n"},
        {"fields back in other slots, one missing, another added",
         [](auto&) {},
         [&](auto& data, auto&) { refill(data, {"Other", "Text", "Id"}); }, "1,\"a\",1.5\r\n2,\"b\",2.5\r\n",
         "1,\"t1\",\"\"\r\n2,\"t2\",\"\"\r\n"},
        {"a column named anew",
         [](auto&) {},
         [](auto&, auto& writer) { writer.Columns[0].FieldName = "Amount"; }, "1,\"a\",1.5\r\n2,\"b\",2.5\r\n",
         "1.5,\"a\",1.5\r\n2.5,\"b\",2.5\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The dataset keeps its rows over a reopening in the same layout.
        if (data_.Active())
            data_.EmptyDataSet();
        data_.Close();
        data_.FieldDefs().Clear();
        Fill({{1, "a", 1.5, ""}, {2, "b", 2.5, ""}});
        auto writer = Writer();
        writer->Separator = ',';
        writer->TextQualifier = '"';
        int records = 0;
        // The counter lets the change happen once, after record 1 has been written and before
        // record 2 is read by name. The expected first line therefore still shows the old fields.
        writer->OnAfterRecord = [&](QObject&, bool&) {
            if (++records == 1)
                c.betweenRows(data_);
        };
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        EXPECT_EQ(Bytes(), c.firstRun);
        // The handler is removed before the second run, which must see just the changes already
        // made and those of betweenRuns.
        writer->OnAfterRecord = nullptr;
        c.betweenRuns(data_, *writer);
        data_.First();
        // The same writer runs again, so anything it remembered about fields in the first run
        // would show here as a wrong cell. Without soMergeData the file holds the second run
        // alone.
        writer->Execute();
        ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        EXPECT_EQ(Bytes(), c.secondRun);
    }
}

} // namespace

} // namespace tavix::exporter::test
