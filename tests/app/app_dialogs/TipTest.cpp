// The tip of the day: the fourteen tips as written, every one reachable
// through "&Next" (repeats allowed), and the start-up switch copied back.
#include "app/program/ProgramRandom.h"
#include "app/shell/Tip.h"
#include "platform/ui/DialogScript.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <set>

namespace tavix::app::testing {

namespace {

// A second copy of the texts, kept apart from Tips so that any change to the wording there shows
// up. Grammar, spelling and the \r\n breaks are all part of the comparison, so an edit to a tip
// has to be made in both places.
const char* const ExpectedTips[] = {
    "You can select the layer using which you will connect to your database.\r\nYou can select between BDE, ADO, ODBC, Direct Oracle, Tarn and Direct Interbase.\r\nThe successful layer selection can increase a speed of access to data and expand the additional possibilities.",
    "You can create the SQL-statement for SELECT in one click:\r\nselect the wished SQL-template from AutoSQL menu or press a wished button in toolbar.",
    "You can create a report from your data in one click:\r\nselect a Print button only.",
    "You can generate the SQL-dump with data from current table/view/query:\r\npress the Export button and select SQL-file.",
    "You can export a data in Excel/Word file:\r\npress the Export button and select a wished export file format.",
    "If you needs to find a record in recordset by some condition, press the Find button in toolbar or navigator.",
    "If you want to view a properties of current connection, select the Properties button in toolbar.",
    "If you want to view a properties of installed BDE on your PC, select the BDE Properties button in toolbar.",
    "If you want to change the order of records, click on column of wished field.",
    "You can filter a data:\r\nselect a Filter button in toolbar on Navigator and define the wished condition.",
    "You can switch between db-objects (tables/views/stored procedures etc):\r\nselect a wished item in combobox above object list or in View item of main menu.",
    "You can filter a db-object list:\r\npress a right button mouse on list of objects, select a Table Mask item and define a wished condition.",
    "You can remove a deleted records (in Paradox/DBase):\r\npress a right button mouse on list of objects, select a Pack Table item.",
    "You can rename a db-object (table/view/SP etc):\r\nselect a wished object, press a right button mouse on list of objects, select a Rename item.\r\n\r\nPS: this feature must be supported on db-layer level.",};

} // namespace

TEST(AppDialogsTip, TipsAreKeptAsWritten)
{
    // A tip added or removed on one side only stops the build, which also keeps the index below
    // within both arrays.
    static_assert(std::size(ExpectedTips) == TipCount);
    for (int i = 0; i < TipCount; ++i)
        EXPECT_EQ(std::string(Tips[i]), std::string(ExpectedTips[i])) << "tip " << i;
}

TEST(AppDialogsTip, NextDrawsEveryTipAndMayRepeat)
{
    // Has to come before the window is constructed, since the constructor already draws the first
    // tip.
    SeedProgramRandom(1234);
    TfrmTip tip;
    EXPECT_EQ(tip.windowTitle(), "Tip of the Day");
    EXPECT_EQ(tip.lblHeading->text(), "Did you know...");
    EXPECT_EQ(tip.lblHeading->font().family(), "Times New Roman");
    EXPECT_TRUE(tip.lblHeading->font().bold());
    EXPECT_EQ(tip.btnClose->text(), "&Close");
    EXPECT_EQ(tip.btnNext->text(), "&Next");
    EXPECT_EQ(tip.cbStartup->text(), "Show on startup");
    EXPECT_TRUE(tip.lblTip->wordWrap());

    // The window shows a tip as soon as it exists: the first draw of the seed.
    SeedProgramRandom(1234);
    // With the seed set back, this repeats the draw made by the constructor. It holds only while
    // the window makes the same Random(TipCount) call as its first use of the generator.
    const int first = static_cast<int>(Random(TipCount));
    EXPECT_EQ(tip.CurrentTip(), first);
    EXPECT_EQ(tip.lblTip->text(), QString::fromUtf8(ExpectedTips[first]));

    // A fresh seed fixes the sequence for the clicks below, whatever was drawn before.
    SeedProgramRandom(42);
    std::set<QString> shown;
    int repeats = 0;
    QString previous = tip.lblTip->text();
    // Each click draws one tip out of TipCount without regard to the last one. In 300 clicks a
    // given tip is missed with a chance of roughly one in several billion, and about 21 immediate
    // repeats are to be expected.
    for (int click = 0; click < 300; ++click) {
        tip.btnNext->click();
        const QString text = tip.lblTip->text();
        EXPECT_EQ(text, QString::fromUtf8(ExpectedTips[tip.CurrentTip()]));
        shown.insert(text);
        // The comparison adds 0 or 1. For the first click, previous is the tip that the window
        // opened with.
        repeats += text == previous;
        previous = text;
    }
    EXPECT_EQ(shown.size(), static_cast<std::size_t>(TipCount));
    EXPECT_GT(repeats, 0);
}

TEST(AppDialogsTip, StartupSwitchIsCopiedBackHoweverTheWindowCloses)
{
    struct Case {
        bool before;
        bool ticked;
        bool byCloseButton;
    };
    // The cases cover switching off, switching on and leaving the switch alone, with the "&Close"
    // button used once and the window closed directly twice.
    for (const Case c : {Case{true, false, true}, Case{false, true, false}, Case{true, true, false}}) {
        SCOPED_TRACE(std::to_string(c.before) + std::to_string(c.ticked) + std::to_string(c.byCloseButton));
        // Passed by reference: it sets the check box when the window opens and receives its state
        // when the window closes.
        bool showOnStartUp = c.before;
        ui::DialogScript dialogs;
        dialogs.ExpectWindow("frmTip", [&](QDialog& dialog) {
            auto& tip = static_cast<TfrmTip&>(dialog);
            EXPECT_EQ(tip.cbStartup->isChecked(), c.before);
            tip.cbStartup->setChecked(c.ticked);
            if (c.byCloseButton)
                tip.btnClose->click();
            else
                tip.close();
        });
        ShowDailyTips(showOnStartUp);
        // There is no way to cancel here: the box as last seen counts, even when the window is
        // closed without its button.
        EXPECT_EQ(showOnStartUp, c.ticked);
    }
}

} // namespace tavix::app::testing
