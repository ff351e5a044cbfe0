// "Records per file" with the sheet writers: every file starts at its first
// row below its own titles, records refused by OnBeforeRecord leave no gap,
// and a file never reaches the sheet's row limit because earlier files did.
// Read back by python3-xlrd and by Gnumeric's ssconvert.
#include "export/export_import_fidelity/FidelityFixture.h"

#include "export/KVE2SYLK.h"
#include "export/KVE2XLS.h"

#include <QFile>
#include <QRegularExpression>

#include <functional>

namespace tavix::exporter::test {

namespace {

// Fixture for the split-file tests. FillNumbered loads the dataset, a test runs a writer over it,
// and Rows reads each resulting file back through a separate reader, so that the writer's own idea
// of its rows is never the evidence.
class ExportImportFidelityRecordsPerFile : public FidelityFixture {
protected:
    void FillNumbered(int count)
    {
        // The fields must be defined before Open. Twenty characters leave ample room for the
        // longest name used, "N70000".
        data_.FieldDefs().Add("ID", TFieldType::ftInteger);
        data_.FieldDefs().Add("Name", TFieldType::ftString, 20);
        data_.Open();
        for (int id = 1; id <= count; ++id)
            data_.AppendRecord({Variant(id), Variant("N" + std::to_string(id))});
        // Appending moves the cursor along, so the dataset is put back on record 1 for the export.
        data_.First();
    }
    // The rows a reader finds in a file, each as "ID Name" texts.
    QStringList Rows(const char* reader, const QString& path)
    {
        // The reader is compared by its text, since comparing two char pointers would compare
        // addresses. "xls" is a mode of the reading script itself; another name is passed on as
        // the program that converts the file first.
        const QJsonObject answer = std::string(reader) == "xls" ? ReadWith({"xls", path})
                                                                : ReadWith({"convert", reader, path});
        QStringList rows;
        // Numeric cells come back as doubles. QString::number prints six significant digits by
        // default, so ids up to 999999 stay whole (70000 gives "70000"), while 1000000 would turn
        // into "1e+06" and no longer match.
        for (const QJsonValue& row : answer["rows"].toArray()) {
            QStringList cells;
            for (const QJsonValue& cell : row.toArray())
                cells << (cell.isDouble() ? QString::number(cell.toDouble()) : cell.toString());
            rows << cells.join(' ');
        }
        return rows;
    }
};

TEST_F(ExportImportFidelityRecordsPerFile, EachFileStartsAtItsFirstRowWithoutGaps)
{
    FillNumbered(7);
    struct Target {
        const char* name;
        const char* file;
        const char* reader;
        // A factory, because MakeWriter is a template and each target has its own writer type; the
        // loop then needs only the common base class.
        std::function<std::unique_ptr<TKVExportBaseComponent>()> make;
    };
    const Target targets[] = {
        {"XLS", "part.xls", "xls", [this] { return MakeWriter<TKVExportToXLS>("part.xls"); }},
        {"SYLK", "part.slk", "ssconvert",
         [this] { return MakeWriter<TKVExportToSYLK>("part.slk"); }},
    };
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        std::unique_ptr<TKVExportBaseComponent> writer = target.make();
        writer->AddTitle = true;
        writer->RowsPerFile = 2;
        // Record 2 and 5 are refused: the files hold 1 3 | 4 6 | 7.
        writer->OnBeforeRecord = [this](QObject&, bool& accept) {
            const int id = data_.FieldByName("ID")->AsInteger();
            accept = id != 2 && id != 5;
        };
        Run(*writer);
        ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
        // "part" is four characters long, so mid(4) leaves ".xls" or ".slk". The first file keeps
        // the plain name and the next ones get 001 and 002 before the extension.
        const QString ext = QString(target.file).mid(4);
        const QStringList parts{Path(target.file), dir_.filePath("part001" + ext), dir_.filePath("part002" + ext)};
        // Two records per file do not include the title row: a full file has three rows, and the
        // last one has two because five accepted records divide as 2 + 2 + 1.
        const QList<QStringList> expected{{"ID Name", "1 N1", "3 N3"}, {"ID Name", "4 N4", "6 N6"},
                                          {"ID Name", "7 N7"}};
        for (int i = 0; i < parts.size(); ++i)
            EXPECT_EQ(Rows(target.reader, parts[i]), expected[i]) << parts[i].toStdString();
    }
}

TEST_F(ExportImportFidelityRecordsPerFile, SylkDeclaresTheRowsItsCellsUse)
{
    FillNumbered(5);
    auto writer = MakeWriter<TKVExportToSYLK>("part.slk");
    writer->AddTitle = true;
    writer->RowsPerFile = 2;
    Run(*writer);
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    for (const char* name : {"part.slk", "part001.slk", "part002.slk"}) {
        SCOPED_TRACE(name);
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(file.readAll());
        // In SYLK the B record declares the size of the sheet and its Y is the number of rows. The
        // multiline option lets ^ match at the start of each line instead of only at the start of
        // the text.
        const QRegularExpressionMatch bounds = QRegularExpression("^B;Y(\\d+);", QRegularExpression::MultilineOption)
                                                   .match(text);
        ASSERT_TRUE(bounds.hasMatch()) << text.toStdString();
        // C records are the cells. The highest row among them is compared with the declared one,
        // since a cell's record need not come in row order.
        int lastRow = 0;
        for (const QRegularExpressionMatch& cell :
             QRegularExpression("^C;Y(\\d+);", QRegularExpression::MultilineOption).globalMatch(text))
            lastRow = std::max(lastRow, cell.captured(1).toInt());
        // The declared bound may be larger than the last used row but not smaller. Records 1 and 2
        // below a title use row 3, so a bound of 2 that left the title out would fail here.
        EXPECT_LE(lastRow, bounds.captured(1).toInt()) << text.toStdString();
    }
}

TEST_F(ExportImportFidelityRecordsPerFile, LaterFilesDoNotInheritEarlierRows)
{
    // An .xls sheet ends at row 65536. 70000 records pass that in total, while 40000 and 30000
    // each fit, so a row counter carried over from the first file would run out in the second.
    FillNumbered(70000);
    auto writer = MakeWriter<TKVExportToXLS>("big.xls");
    writer->RowsPerFile = 40000;
    Run(*writer);
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    const QStringList second = Rows("xls", Path("big001.xls"));
    // No title is asked for, so the 70000 - 40000 = 30000 rows are all records, and the first of
    // them must be 40001.
    ASSERT_EQ(second.size(), 30000);
    EXPECT_EQ(second.front(), "40001 N40001");
    EXPECT_EQ(second.back(), "70000 N70000");
}

} // namespace

} // namespace tavix::exporter::test
