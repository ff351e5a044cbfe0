// The Excel worksheet writer read by python3-xlrd, LibreOffice and Gnumeric's
// ssconvert: texts whole in every reader, dates shown as dates, and a text
// longer than a cell holds stops the export naming it instead of being cut.
#include "export/export_import_fidelity/FidelityFixture.h"

#include "export/KVE2XLS.h"

namespace tavix::exporter::test {

namespace {

class ExportImportFidelityXls : public FidelityFixture {
protected:
    // One column of a reader's rows, as texts.
    static QStringList Column(const QJsonObject& answer, int column)
    {
        QStringList cells;
        for (const QJsonValue& row : answer["rows"].toArray()) {
            const QJsonValue cell = row.toArray().at(column);
            cells << (cell.isDouble() ? QString::number(cell.toDouble()) : cell.toString());
        }
        return cells;
    }
};

TEST_F(ExportImportFidelityXls, EveryReaderGetsTheTextsAndTheDates)
{
    FillAwkward(false);
    auto writer = MakeWriter<TKVExportToXLS>("rows.xls");
    writer->AddTitle = true;
    Run(*writer);
    ASSERT_EQ(writer->Statistic.Result, TKVEResult::erCompleted);
    const QStringList names{"Name", kNameComma, kNameQuote, kNameFormula, ""};
    const QStringList notes{"Note", kNoteBreaks, kShortMemo, kNoteLines, ""};

    const QJsonObject xlrd = ReadWith({"xls", Path("rows.xls")});
    EXPECT_EQ(Column(xlrd, 1), names);
    EXPECT_EQ(Column(xlrd, 2), notes);
    // Days counted from 1899-12-30, the origin LibreOffice reads them from.
    EXPECT_EQ(Column(xlrd, 5), (QStringList{"Day", "0", "60", "45351", ""}));
    // Day numbers with a date format: readers show them as dates.
    EXPECT_EQ(xlrd["date_cells"].toArray(), (QJsonArray{QJsonArray{1, 5}, QJsonArray{2, 5}, QJsonArray{3, 5}}));

    const QJsonObject office = ReadWith({"convert", "soffice", Path("rows.xls")});
    EXPECT_EQ(Column(office, 1), names);
    EXPECT_EQ(Column(office, 5), (QStringList{"Day", "12/30/1899", "2/28/1900", "2/29/2024", ""}));

    const QJsonObject gnumeric = ReadWith({"convert", "ssconvert", Path("rows.xls")});
    EXPECT_EQ(Column(gnumeric, 1), names);
    EXPECT_EQ(Column(gnumeric, 2), notes);
}

TEST_F(ExportImportFidelityXls, ATextLongerThanACellStopsTheExportNamingIt)
{
    FillAwkward();
    auto writer = MakeWriter<TKVExportToXLS>("long.xls");
    const QString message = Run(*writer, tavix::ui::TMsgDlgType::mtError);
    EXPECT_EQ(writer->Statistic.Result, TKVEResult::erFailed);
    EXPECT_TRUE(message.contains("record 2, field \"Note\"")) << message.toStdString();
}

} // namespace

} // namespace tavix::exporter::test
