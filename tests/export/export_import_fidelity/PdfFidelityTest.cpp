// The data-export PDF read back by pdftotext: a tab inside a value keeps its
// words apart and a line break starts a new line of the cell.
#include "export/export_import_fidelity/FidelityFixture.h"

#include "export/KVE2PDF.h"

namespace tavix::exporter::test {

namespace {

class ExportImportFidelityPdf : public FidelityFixture {};

TEST_F(ExportImportFidelityPdf, TabsAndLineBreaksReadBackAsBlanksAndLines)
{
    FillAwkward();
    auto writer = MakeWriter<TKVExportToPDF>("rows.pdf");
    Run(*writer);
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    QStringList lines;
    for (const QJsonValue& row : ReadWith({"pdf", Path("rows.pdf")})["rows"].toArray())
        lines << row.toArray()[0].toString();
    const QString text = lines.join('\n');
    auto lineOf = [&](const QString& words) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(words))
                return i;
        return -1;
    };
    for (const char* words : {"tab here", "next line", "line one", "line two", "Say \"hi\" to 'them'"})
        EXPECT_GE(lineOf(words), 0) << words << " in\n" << text.toStdString();
    EXPECT_LT(lineOf("tab here"), lineOf("next line")) << text.toStdString();
    EXPECT_LT(lineOf("line one"), lineOf("line two")) << text.toStdString();
    EXPECT_FALSE(text.contains("herenext") || text.contains("onel")) << text.toStdString();
}

} // namespace

} // namespace tavix::exporter::test
