// The report's Excel file names the code page of its labels, so xlrd reads
// them without being told an encoding.
#include "report/report_docexport/DocTestSupport.h"
#include "report/WorksheetExport.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

namespace tavix::report {
namespace {

// xlrd as a reader without encoding_override: the file's CODEPAGE record decides.
const char* kXlsTexts = R"(
import sys, json, xlrd
s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
print(json.dumps([s.cell_value(r,c) for r in range(s.nrows) for c in range(s.ncols)]))
)";

TEST(TextEncodingsReportWorkbook, XlrdReadsTheLabelsInThePageTheFileNames) {
    struct Case {
        int codePage;
        QString text;
    };
    const Case cases[] = {{1252, QStringLiteral("Müller")}, {1250, QStringLiteral("Łódź")},
                          {1251, QStringLiteral("Привет")}, {1253, QStringLiteral("Ελλάδα")}};
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        auto exporter = std::make_unique<TKVRExportToExcel>();
        exporter->CodePage = c.codePage;
        const QString path = dir.filePath(QString::number(c.codePage) + ".xls");
        testing::RunExport(std::move(exporter), {{testing::GridSheet({{c.text, QStringLiteral("x")}})}},
                           path.toStdString(), false);
        const QJsonArray texts = testing::Python(QString::fromLatin1(kXlsTexts), path).array();
        ASSERT_EQ(texts.size(), 2);
        EXPECT_EQ(texts[0].toString(), c.text);
    }
}

} // namespace
} // namespace tavix::report
