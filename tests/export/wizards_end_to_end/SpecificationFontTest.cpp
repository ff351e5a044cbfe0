// An export specification keeps a column's font size also when the font was
// set in pixels, as the grid's column fonts are: saved by the wizard and
// loaded again, the size is the one the font was drawn at, not the default.
#include "export/KVEWiz.h"

#include <QFontInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavix::exporter::test {
namespace {

TEST(WizardsEndToEndSpecificationFont, AFontSetInPixelsKeepsItsSize)
{
    QTemporaryDir dir;
    QFont font("DejaVu Sans");
    font.setPixelSize(15);
    font.setItalic(true);
    const int drawn = QFontInfo(font).pointSize();
    ASSERT_GT(drawn, 0);

    TKVEWizardDlg saved;
    TKVEColumn& column = saved.Columns.Add();
    column.FieldName = "NAME";
    static_cast<QFont&>(column.Font) = font;
    static_cast<QFont&>(column.Title.Font) = font;
    const std::string file = dir.filePath("names.kve").toStdString();
    saved.SaveSpecification("Names", file, false);

    TKVEWizardDlg loaded;
    loaded.LoadSpecification(file);
    ASSERT_EQ(loaded.Columns.Count(), 1);
    for (const QFont& read : {static_cast<const QFont&>(loaded.Columns[0].Font),
                              static_cast<const QFont&>(loaded.Columns[0].Title.Font)}) {
        EXPECT_EQ(read.pointSize(), drawn);
        EXPECT_TRUE(read.italic());
        EXPECT_EQ(read.family().toStdString(), "DejaVu Sans");
    }
}

} // namespace
} // namespace tavix::exporter::test
