// The table report exported as text and CSV keeps its columns: each value of
// a record stands apart from its neighbours in the text file, and in the CSV
// file (read by Python's csv module) every value sits under its column's
// title, one value per column.
#include "../report_table/TableFixture.h"
#include "support/LocaleScope.h"

#include <QFile>

namespace tavix::report::testing {
namespace {

// Exports one prepared table report as text and then as CSV, and compares both files with the
// display texts read straight from the dataset. Records() gathers those expected values before the
// first export, one list per record in dataset order. The text is cut at its spaces, while a
// Python process parses the CSV and hands its rows back as JSON. Titles come first in both, so
// record r is looked up at index r + 1.
class ExportImportFidelityReportText : public TableFixture {
protected:
    QString Path(const char* name) const { return folder_.filePath(QString::fromLatin1(name)); }

    // Each record's values as the grid shows them.
    std::vector<QStringList> Records()
    {
        std::vector<QStringList> records;
        for (data_.First(); !data_.Eof(); data_.Next()) {
            QStringList values;
            for (int i = 0; i < data_.FieldCount(); ++i)
                values << QString::fromStdString(data_.Fields()[i]->DisplayText());
            records.push_back(values);
        }
        // The walk ends past the last record, so the shared cursor goes back to the first one
        // before the exports run.
        data_.First();
        return records;
    }

    QTemporaryDir folder_;
};

TEST_F(ExportImportFidelityReportText, EveryValueStandsInItsOwnColumn)
{
    // Set before anything is formatted, so the expected and the exported texts are made under the
    // same locale.
    tavix::test::LocaleScope locale("C.UTF-8");
    Widths(60);
    report_->Prepare();
    ASSERT_TRUE(report_->Ready());
    const std::vector<QStringList> records = Records();

    report_->Export(Path("table.txt"), false, QStringLiteral("TKVRExportToText"));
    QFile text(Path("table.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    QStringList lines;
    for (const QString& line : QString::fromUtf8(text.readAll()).split(QStringLiteral("\r\n")))
        if (!line.trimmed().isEmpty())
            lines << line;
    ASSERT_GE(lines.size(), int(records.size()) + 1);
    // Runs of padding count as one separator, which works only while no value is empty or holds a
    // space: "New York" would come back as two parts and fail the comparison.
    const QStringList titles = lines[0].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    EXPECT_EQ(titles, (QStringList{"ID", "Region", "Name", "Amount", "Sold", "Paid"}));
    for (std::size_t r = 0; r < records.size(); ++r)
        EXPECT_EQ(lines[int(r) + 1].split(QLatin1Char(' '), Qt::SkipEmptyParts), records[r]) << "record " << r + 1;

    report_->Export(Path("table.csv"), false, QStringLiteral("TKVRExportToCSV"));
    // Rows with nothing but empty cells are dropped, which keeps the index r + 1 valid; newline=''
    // leaves the line ends to the csv module.
    const auto run = emf::testing::RunOracle(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import csv, json, sys\n"
                        "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8'), delimiter=';'))\n"
                        "print(json.dumps([[c for c in row] for row in rows if any(row)]))\n"),
         Path("table.csv")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(run.Out).array();
    ASSERT_GE(rows.size(), qsizetype(records.size()) + 1);
    const QJsonArray header = rows[0].toArray();
    ASSERT_EQ(header.size(), 6) << QJsonDocument(header).toJson().toStdString();
    for (std::size_t r = 0; r < records.size(); ++r) {
        const QJsonArray row = rows[qsizetype(r) + 1].toArray();
        ASSERT_EQ(row.size(), header.size()) << "record " << r + 1;
        for (int c = 0; c < header.size(); ++c)
            EXPECT_EQ(row[c].toString(), records[r][c]) << "record " << r + 1 << ", " << header[c].toString().toStdString();
    }
}

} // namespace
} // namespace tavix::report::testing
