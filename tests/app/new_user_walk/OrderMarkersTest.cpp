// The order dialog of the engine window opens on the order the table has
// now, and the order chosen there shows in the table grid's titles: the
// columns of the index in force carry the sort marker, the others not.
#include "app/app_tarn/TarnWindowSupport.h"

#include "app/dialogs/Order.h"
#include "app/datasources/frameData.h"
#include "controls/KVDBGrid.h"
#include "platform/ui/DialogScript.h"

#include <QListWidget>
#include <QPushButton>

using namespace tavix::app;
using namespace tavix::app::testing;

namespace {

class NewUserWalkOrderMarkers : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeSampleTable(Tables.Path(), "CUSTOMER");
    }

    // The titles that carry a sort marker.
    static QStringList MarkedTitles(TfrmDBTarn& window)
    {
        QStringList marked;
        tavix::controls::TKVDBGridColumns& columns = window.frameTableData->dbgData->Columns();
        for (int i = 0; i < columns.Count(); ++i)
            if (columns[i]->SortType() != tavix::controls::TKVSortType::stNone)
                marked << columns[i]->FieldName();
        return marked;
    }

    // Opens the order dialog: the entry it shows selected, then OK on `entry`.
    QString Choose(TfrmDBTarn& window, const QString& entry)
    {
        QString shown;
        Dialogs.ExpectWindow("frmOrder", [&](QDialog& dialog) {
            auto& order = static_cast<TfrmOrder&>(dialog);
            shown = order.lbIndex->currentItem() ? order.lbIndex->currentItem()->text() : QString();
            order.lbIndex->setCurrentItem(order.lbIndex->findItems(entry, Qt::MatchExactly).front());
            order.btnOk->click();
        });
        window.miOrder->trigger();
        Dialogs.VerifyAllConsumed();
        return shown;
    }

    tarn::test::TTablesFolder Tables;
    tavix::ui::DialogScript Dialogs;
};

} // namespace

TEST_F(NewUserWalkOrderMarkers, TheDialogShowsTheOrderInForceAndTheTitlesTheOrderChosen)
{
    auto window = OpenWindow(Tables.Path());
    ASSERT_EQ(window->tblData.TableName(), "CUSTOMER");
    EXPECT_EQ(Choose(*window, "BYNAME"), "<Primary>");
    EXPECT_EQ(window->tblData.IndexName(), "BYNAME");
    EXPECT_EQ(MarkedTitles(*window), QStringList{"NAME"});
    EXPECT_EQ(Choose(*window, "<Primary>"), "BYNAME");
    EXPECT_EQ(MarkedTitles(*window), QStringList{"ID"});
}
