// The delimited text writer with its own defaults and a comma, read back by
// Python's csv module: every value whole, quotes and line breaks included;
// without a qualifier a value that would split is refused, naming it.
#include "export/export_import_fidelity/FidelityFixture.h"

#include "export/KVE2TXT.h"

#include <QFileInfo>

namespace tavix::exporter::test {

namespace {

class ExportImportFidelityText : public FidelityFixture {};

QJsonArray Row(std::initializer_list<const char*> cells)
{
    QJsonArray row;
    for (const char* cell : cells)
        row.append(QString::fromUtf8(cell));
    return row;
}

TEST_F(ExportImportFidelityText, QuotedCsvReadsBackEveryValue)
{
    FillAwkward();
    auto writer = MakeWriter<TKVExportToText>("rows.csv");
    writer->Separator = ',';
    writer->TextQualifier = '"'; // as the export wizard sets it for delimited text
    writer->AddTitle = true;
    Run(*writer);
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    const QJsonArray rows = ReadWith({"csv", Path("rows.csv")})["rows"].toArray();
    const std::string memo = Memo400();
    const QJsonArray expected{
        Row({"ID", "Name", "Note", "Amount", "Price", "Day", "Paid"}),
        Row({"1", kNameComma, kNoteBreaks, "1.5", "12.34", "12/30/1899", "True"}),
        Row({"2", kNameQuote, memo.c_str(), "-2.25", "0.5", "2/28/1900", "False"}),
        Row({"3", kNameFormula, kNoteLines, "1234.125", "99.99", "2/29/2024", "True"}),
        Row({"4", "", "", "", "", "", ""}),
    };
    EXPECT_EQ(rows, expected) << QJsonDocument(rows).toJson().toStdString();
}

TEST_F(ExportImportFidelityText, WithoutQualifierAValueThatWouldSplitStopsTheExport)
{
    FillAwkward();
    struct Case {
        char separator;
        const char* field;
        int record;
    };
    // A comma splits record 1's name; a tab splits record 1's note (before
    // the name, which holds no tab); a semicolon meets the first line break.
    const Case cases[] = {{',', "Name", 1}, {'\t', "Note", 1}, {';', "Note", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("separator ") + c.separator);
        auto writer = MakeWriter<TKVExportToText>("plain.csv");
        writer->Separator = c.separator;
        writer->TextQualifier = '\0';
        const QString message = Run(*writer);
        EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
        EXPECT_TRUE(message.contains(QString("record %1, field \"%2\"").arg(c.record).arg(c.field)))
            << message.toStdString();
    }
}

} // namespace

} // namespace tavix::exporter::test
