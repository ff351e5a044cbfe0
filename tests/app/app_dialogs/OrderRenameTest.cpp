// The order dialog (an index is applied only when one is selected) and the
// rename dialog (True only for a changed name; "..." only with a folder).
#include "app/dialogs/Order.h"
#include "app/dialogs/RenameDlg.h"
#include "platform/ui/DialogScript.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace tavix::app::testing {

TEST(AppDialogsOrder, AnIndexIsChosenOnlyWithASelection)
{
    struct Case {
        const char* name;
        int select;  // -1: none
        bool confirm;
        bool expect;
        QString expectName;
    };
    // OK alone is not enough: without a selected row the dialog returns false, just as it does on
    // Cancel. Row 1 of the list passed below is "ByName".
    const Case cases[] = {
        {"selected and confirmed", 1, true, true, "ByName"},
        {"confirmed without a selection", -1, true, false, "unchanged"},
        {"selected but cancelled", 0, false, false, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A marker value that is no index name, so any write to the argument in the failing cases
        // would show.
        QString indexName = "unchanged";
        ui::DialogScript dialogs;
        dialogs.ExpectWindow("frmOrder", [&](QDialog& dialog) {
            auto& order = static_cast<TfrmOrder&>(dialog);
            EXPECT_EQ(order.windowTitle(), "Set a record order...");
            EXPECT_EQ(order.gbIndex->title(), " Select the index: ");
            ASSERT_EQ(order.lbIndex->count(), 3);
            // Entries keep the order in which they were passed, which the row numbers in the cases
            // rely on.
            EXPECT_EQ(order.lbIndex->item(2)->text(), "ByDate");
            // With -1 nothing is touched, so that case also shows that the dialog opens with no
            // index chosen in advance.
            if (c.select >= 0)
                order.lbIndex->setCurrentRow(c.select);
            (c.confirm ? order.btnOk : order.btnCancel)->click();
        });
        EXPECT_EQ(ShowOrderDialog({"<primary>", "ByName", "ByDate"}, indexName), c.expect);
        EXPECT_EQ(indexName, c.expectName);
    }
}

TEST(AppDialogsRename, TrueOnlyForAChangedConfirmedName)
{
    struct Case {
        const char* name;
        QString typed;
        bool confirm;
        bool expect;
        QString expectName;
    };
    // The result says whether there is something to rename: confirming the unchanged name gives
    // false. The comparison is exact, so "orders" counts as a new name for "ORDERS".
    const Case cases[] = {
        {"same name", "ORDERS", true, false, "ORDERS"},
        {"new name", "ORDERS2", true, true, "ORDERS2"},
        {"differs only in case", "orders", true, true, "orders"},
        {"cancelled", "ORDERS2", false, false, "ORDERS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The argument is overwritten even when the result is false. After Cancel it holds the
        // current name, neither "stale" nor the discarded "ORDERS2", so callers must go by the
        // return value.
        QString newName = "stale";
        ui::DialogScript dialogs;
        dialogs.ExpectWindow("RenameDialog", [&](QDialog& dialog) {
            auto& rename = static_cast<TRenameDialog&>(dialog);
            EXPECT_EQ(rename.windowTitle(), "Rename Table");
            EXPECT_EQ(rename.lblCurName->text(), "Current Table Name:  ");
            EXPECT_EQ(rename.lblNewName->text(), "&New Table Name:  ");
            EXPECT_EQ(rename.edCurName->text(), "ORDERS");
            EXPECT_TRUE(rename.edCurName->isReadOnly());
            // The new name starts as a copy of the current one, which is why an untouched dialog
            // confirmed with OK reports no change.
            EXPECT_EQ(rename.edNewName->text(), "ORDERS");
            rename.edNewName->setText(c.typed);
            (c.confirm ? rename.btnOk : rename.btnCancel)->click();
        });
        EXPECT_EQ(ExecuteRenameDialog("ORDERS", "", newName), c.expect);
        EXPECT_EQ(newName, c.expectName);
    }
}

TEST(AppDialogsRename, FolderButtonNeedsAFolderAndPutsTheChosenPath)
{
    {
        // Built directly and not shown, because the button's state is already settled by the
        // folder given to the constructor.
        TRenameDialog without("");
        EXPECT_FALSE(without.btnGetDir->isEnabled());
        EXPECT_EQ(without.btnGetDir->text(), "...");
    }
    QString newName;
    ui::DialogScript dialogs;
    dialogs.ExpectWindow("RenameDialog", [](QDialog& dialog) {
        auto& rename = static_cast<TRenameDialog&>(dialog);
        EXPECT_TRUE(rename.btnGetDir->isEnabled());
        rename.btnGetDir->click();  // cancelled: the name stays
        EXPECT_EQ(rename.edNewName->text(), "ORDERS");
        rename.btnGetDir->click();
        // The chosen path replaces the whole name; "ORDERS" is not appended to it.
        EXPECT_EQ(rename.edNewName->text(), "/data/archive");
        rename.btnOk->click();
    });
    // Answers are used up in order, one for each click on the folder button: nullopt stands for a
    // cancelled choice, the second answer is the chosen path.
    dialogs.ExpectFolder("Select the folder for table", std::nullopt);
    dialogs.ExpectFolder("Select the folder for table", QString("/data/archive"));
    EXPECT_TRUE(ExecuteRenameDialog("ORDERS", "/data", newName));
    EXPECT_EQ(newName, "/data/archive");
}

} // namespace tavix::app::testing
