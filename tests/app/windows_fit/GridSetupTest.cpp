// Grid setup over a grid whose fonts are set in pixels, as the grid frame
// sets them: the font edits show the size the font is drawn at, and OK after
// changing only a caption leaves every column as wide as it was.
#include "controls/GridSetupDialog.h"
#include "controls/KVDBGrid.h"
#include "platform/db/CachedDataSet.h"
#include "platform/db/DataSource.h"
#include "platform/ui/DialogScript.h"

#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tavix::app::testing {

TEST(WindowsFitGridSetup, PixelFontsShowTheirSizeAndACaptionKeepsTheWidths)
{
    db::TCachedDataSet dataSet;
    for (const char* name : {"A", "B", "C"})
        dataSet.FieldDefs().Add(name, db::TFieldType::ftString, 10);
    dataSet.Open();
    db::TDataSource source;
    source.SetDataSet(&dataSet);
    controls::TKVDBGrid grid;
    grid.SetDataSource(&source);
    grid.Loaded();
    QFont pixelFont("DejaVu Sans");
    pixelFont.setPixelSize(13);
    const int widths[] = {101, 77, 53};
    for (int i = 0; i < 3; ++i) {
        ui::TColumn* column = grid.Columns().Add();
        column->SetFieldName(QString(QChar('A' + i)));
        column->Title().SetFont(ui::TFont(pixelFont));
        column->SetFont(ui::TFont(pixelFont));
        column->SetWidth(widths[i]);
    }
    controls::TKVSetDBGridDialog dialog;
    dialog.SetDBGrid(&grid);
    const QString expected =
        pixelFont.family() + ", " + QString::number(qRound(QFontInfo(pixelFont).pointSizeF()));
    ui::DialogScript dialogs;
    dialogs.ExpectWindow("frmGridSetup", [&](QDialog& d) {
        auto& window = dynamic_cast<controls::TfrmGridSetup&>(d);
        window.SelectItem(1);
        EXPECT_EQ(window.edTitleFont->text(), expected);
        EXPECT_EQ(window.edDataFont->text(), expected);
        EXPECT_FALSE(window.edDataFont->text().contains("-1"));
        window.edTitleCaption->setText("Renamed");
        window.btnOk->click();
    });
    ASSERT_TRUE(dialog.Execute());
    dialogs.VerifyAllConsumed();
    ASSERT_EQ(grid.Columns().Count(), 3);
    EXPECT_EQ(grid.Columns()[1]->Title().Caption(), "Renamed");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(grid.Columns()[i]->Width(), widths[i]) << "column " << i;
}

} // namespace tavix::app::testing
