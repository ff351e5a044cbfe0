// The filter and table-mask dialog driven through the dialog service: the
// shared history, Cancel, the two modes' captions and the builder hand-off.
#include "DialogsSupport.h"

#include "app/dialogs/Filter.h"
#include "platform/db/CachedDataSet.h"
#include "platform/ui/DialogScript.h"

#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>

namespace tavix::app::testing {

namespace {

// One run of the dialog: history and given go in, typed replaces the edit text, and confirm picks
// OK or Cancel. The expect fields describe the return value and the two arguments that the dialog
// may change.
struct HistoryCase {
    const char* name;
    QStringList history;
    QString given;
    QString typed;
    bool confirm;
    bool expectResult;
    QString expectText;
    QStringList expectHistory;
};

} // namespace

TEST(AppDialogsFilter, HistoryFollowsTheConfirmedText)
{
    // A confirmed text ends up first and only once: C typed over A, B, C gives C, A, B. Empty text
    // is an entry like others, and "A" does not match "a", so both stay. A cancelled run must
    // leave text and history as they were.
    const HistoryCase cases[] = {
        {"present text moves to the top", {"A", "B", "C"}, "A", "C", true, true, "C", {"C", "A", "B"}},
        {"top text stays alone at the top", {"A", "B"}, "", "A", true, true, "A", {"A", "B"}},
        {"new text is inserted", {"A", "B"}, "A", "Name = 'x'", true, true, "Name = 'x'", {"Name = 'x'", "A", "B"}},
        {"empty text is inserted", {"A", "B"}, "A", "", true, true, "", {"", "A", "B"}},
        {"empty text present moves", {"A", ""}, "A", "", true, true, "", {"", "A"}},
        {"comparison is exact", {"a"}, "", "A", true, true, "A", {"A", "a"}},
        {"into an empty history", {}, "", "X > 1", true, true, "X > 1", {"X > 1"}},
        {"cancel changes nothing", {"A", "B"}, "B", "Z", false, false, "B", {"A", "B"}},
    };
    for (const HistoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        QString text = c.given;
        QStringList history = c.history;
        ui::DialogScript dialogs;
        // The script has to know the window before ShowFilterDialog opens it; the lambda then acts
        // as the user while the dialog is up. Its reference captures are valid because the call
        // returns within the same loop pass.
        dialogs.ExpectWindow("frmFilter", [&](QDialog& dialog) {
            auto& filter = static_cast<TfrmFilter&>(dialog);
            // The combo starts with the given text over the history in order.
            EXPECT_EQ(filter.cbFilter->currentText(), c.given);
            QStringList listed;
            for (int i = 0; i < filter.cbFilter->count(); ++i)
                listed << filter.cbFilter->itemText(i);
            // The given text shows in the edit line without joining the list, so an empty or
            // unlisted text adds no entry when the dialog opens.
            EXPECT_EQ(listed, c.history);
            // Changes only the edit line, not the list entries, so the history can change only
            // through the dialog's own handling of OK.
            filter.cbFilter->setEditText(c.typed);
            (c.confirm ? filter.btnOk : filter.btnCancel)->click();
        });
        EXPECT_EQ(ShowFilterDialog(nullptr, false, text, history), c.expectResult);
        EXPECT_EQ(text, c.expectText);
        EXPECT_EQ(history, c.expectHistory);
    }
}

TEST(AppDialogsFilter, CloseBoxCancels)
{
    QString text = "kept";
    QStringList history{"kept"};
    ui::DialogScript dialogs;
    // Closing the window without a button counts as Cancel: the typed "other" reaches neither the
    // text nor the history.
    dialogs.ExpectWindow("frmFilter", [](QDialog& dialog) {
        static_cast<TfrmFilter&>(dialog).cbFilter->setEditText("other");
        dialog.close();
    });
    EXPECT_FALSE(ShowFilterDialog(nullptr, true, text, history));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(history, QStringList{"kept"});
}

TEST(AppDialogsFilter, ModesCaptionsAndTheBuilderButton)
{
    // The cases overwrite FilterBuilder in the shared Handoffs(), so the guard is declared first
    // and lives until the test ends.
    HandoffsGuard keep;
    struct ModeCase {
        bool tableMask;
        bool builderRegistered;
        const char* title;
        const char* group;
        bool builderShown;
    };
    // The builder button needs both conditions: filter mode and a registered builder. In mask mode
    // it stays hidden even when a builder is registered.
    const ModeCase cases[] = {
        {false, true, "Set a table filter...", " Filter Expression ", true},
        {false, false, "Set a table filter...", " Filter Expression ", false},
        {true, true, "Set a table mask...", " Mask of the tables ", false},
        {true, false, "Set a table mask...", " Mask of the tables ", false},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(std::string(c.title) + (c.builderRegistered ? " with builder" : " without builder"));
        // Cleared on each pass, or the builder from the case before would still be registered in
        // the cases that expect none.
        Handoffs().FilterBuilder = nullptr;
        if (c.builderRegistered)
            Handoffs().FilterBuilder = [](TFilterBuilderRequest&) { return false; };
        QString text;
        QStringList history;
        ui::DialogScript dialogs;
        dialogs.ExpectWindow("frmFilter", [&](QDialog& dialog) {
            auto& filter = static_cast<TfrmFilter&>(dialog);
            EXPECT_EQ(filter.windowTitle(), c.title);
            EXPECT_EQ(filter.gbFilter->title(), c.group);
            EXPECT_EQ(filter.btnExtended->text(), "...");
            // isVisibleTo asks whether the button would show once its window does, so the result
            // does not depend on the window being on screen.
            EXPECT_EQ(filter.btnExtended->isVisibleTo(&filter), c.builderShown);
            EXPECT_EQ(filter.btnOk->text(), "OK");
            EXPECT_EQ(filter.btnCancel->text(), "Cancel");
            EXPECT_EQ(filter.KVDBFilterDialog.Caption, "Filter setup dialog");
            filter.btnCancel->click();
        });
        ShowFilterDialog(nullptr, c.tableMask, text, history);
    }
}

// One list passes through both modes: "old" becomes "CUST*", "old" after the mask is confirmed,
// and picking the second entry as the filter turns it into "old", "CUST*".
TEST(AppDialogsFilter, MaskAndFilterShareOneHistory)
{
    QStringList history{"old"};
    QString mask = "*";
    QString filter;
    ui::DialogScript dialogs;
    // Both modes open the same window class, so the titles are used here to tell the two runs
    // apart. The expectations stand in the order of the calls below.
    dialogs.ExpectWindow("Set a table mask...", [](QDialog& dialog) {
        static_cast<TfrmFilter&>(dialog).cbFilter->setEditText("CUST*");
        dialog.accept();
    });
    dialogs.ExpectWindow("Set a table filter...", [](QDialog& dialog) {
        auto& window = static_cast<TfrmFilter&>(dialog);
        // A failed ASSERT returns from this lambda only, before the entry is picked and the dialog
        // accepted.
        ASSERT_EQ(window.cbFilter->count(), 2);
        EXPECT_EQ(window.cbFilter->itemText(0), "CUST*");
        window.cbFilter->setEditText(window.cbFilter->itemText(1));
        dialog.accept();
    });
    ASSERT_TRUE(ShowFilterDialog(nullptr, true, mask, history));
    ASSERT_TRUE(ShowFilterDialog(nullptr, false, filter, history));
    EXPECT_EQ(mask, "CUST*");
    EXPECT_EQ(filter, "old");
    EXPECT_EQ(history, QStringList({"old", "CUST*"}));
}

TEST(AppDialogsFilter, BuilderGetsTheTextAndDatasetAndReturnsItsExpression)
{
    HandoffsGuard keep;
    db::TCachedDataSet table;
    table.FieldDefs().Add("ID", db::TFieldType::ftInteger);
    table.CreateDataSet();
    std::vector<TFilterBuilderRequest> seen;
    bool confirm = true;
    // Stands in for the expression builder. It rewrites the expression even when it reports a
    // cancel, so the dialog must look at the return value before it takes the text over.
    Handoffs().FilterBuilder = [&](TFilterBuilderRequest& request) {
        // The copy is made before the expression is overwritten, so seen holds what the dialog
        // sent.
        seen.push_back(request);
        request.Expression = "ID > 5";
        return confirm;
    };
    QString text = "ID > 1";
    QStringList history;
    ui::DialogScript dialogs;
    dialogs.ExpectWindow("frmFilter", [&](QDialog& dialog) {
        auto& window = static_cast<TfrmFilter&>(dialog);
        // The builder captured this flag by reference, so setting it here decides the outcome of
        // the next click.
        confirm = false;
        window.btnExtended->click();
        EXPECT_EQ(window.cbFilter->currentText(), "ID > 1");  // the builder was cancelled
        confirm = true;
        window.btnExtended->click();
        EXPECT_EQ(window.cbFilter->currentText(), "ID > 5");
        window.btnOk->click();
    });
    ASSERT_TRUE(ShowFilterDialog(&table, false, text, history));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Caption, "Filter setup dialog");
    EXPECT_EQ(seen[0].DataSet, &table);
    EXPECT_EQ(seen[0].Expression, "ID > 1");
    // The dialog fills in an owner by itself; ShowFilterDialog is given only the dataset, the
    // mode, the text and the history.
    EXPECT_NE(seen[0].Owner, nullptr);
    EXPECT_EQ(text, "ID > 5");
    // The expression from the builder enters the history like typed text, and only once OK
    // confirms it; the cancelled attempt leaves no entry.
    EXPECT_EQ(history, QStringList{"ID > 5"});
}

TEST(AppDialogsFilter, BuilderFailureIsReportedAndTheDialogStays)
{
    HandoffsGuard keep;
    // The return type must be spelled out: a body that only throws would be deduced as void, which
    // does not fit a callback returning bool.
    Handoffs().FilterBuilder = [](TFilterBuilderRequest&) -> bool { throw sys::Exception("No dataset to build on"); };
    QString text = "A";
    QStringList history;
    ui::DialogScript dialogs;
    dialogs.ExpectWindow("frmFilter", [](QDialog& dialog) {
        auto& window = static_cast<TfrmFilter&>(dialog);
        window.btnExtended->click();
        // Reached only if the exception was caught inside the button's handler. The edit line
        // still holds the old text, and the dialog can be used further until Cancel closes it.
        EXPECT_EQ(window.cbFilter->currentText(), "A");
        window.btnCancel->click();
    });
    dialogs.ExpectMessage(ui::TMsgDlgType::mtError, "No dataset to build on", ui::TModalResult::mrOk);
    EXPECT_FALSE(ShowFilterDialog(nullptr, false, text, history));
}

} // namespace tavix::app::testing
