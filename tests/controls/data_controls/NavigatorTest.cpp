// The data navigator: when its buttons act and are enabled, the replacing
// events, delete, copy and refresh, its layout, hints, keys and repeat timer.
#include "controls/DBNavigator.h"
#include "DataControlsSupport.h"

#include "platform/ui/DialogScript.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavix::controls::test {

using B = TKVNavigateBtn;
using tavix::db::TDataSetState;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

namespace {

// Walks the ordinals from 0, so it relies on the enumerators being consecutive. Tests use it to
// cover hidden buttons as well as visible ones.
std::vector<B> AllButtons()
{
    std::vector<B> all;
    for (int i = 0; i < kNavButtonCount; ++i)
        all.push_back(static_cast<B>(i));
    return all;
}

// Most tests share a navigator on five numbered records, with OnClick logging each button
// reported. Tests that damage or replace the data attach a dataset of their own to the source and
// put this one back before theirs is destroyed.
class DataControlsNavigator : public ::testing::Test {
protected:
    void SetUp() override
    {
        FillNumbered(dataSet, 5);
        source.SetDataSet(&dataSet);
        navigator.SetDataSource(&source);
        navigator.OnClick = [this](TKVDBNavigator&, B button) { clicks.push_back(button); };
    }
    // The IDs run from 1 to 5 in record order, so the value also serves as the cursor position.
    int Id() { return dataSet.FieldByName("ID")->Value().AsInteger(); }

    // The dataset and source are declared before the navigator, so they are destroyed after it.
    TCachedDataSet dataSet;
    tavix::db::TDataSource source;
    TKVDBNavigator navigator;
    std::vector<B> clicks;
};

} // namespace

TEST(DataControlsNavigatorSetup, DefaultsAndTables)
{
    TKVDBNavigator navigator;
    // Folds the visible set into one number, with each button's ordinal as its bit, so a single
    // comparison covers every button.
    int bits = 0;
    for (B button : AllButtons())
        if (navigator.VisibleButtons().Contains(button))
            bits |= 1 << static_cast<int>(button);
    // Bits 0 to 4, 6, 7 and 12 to 14 are set. That makes ten buttons, which is the count behind
    // the width checked below.
    EXPECT_EQ(bits, 0x70DF);
    EXPECT_TRUE(navigator.ConfirmDelete());
    EXPECT_TRUE(navigator.ShowGlyph());
    EXPECT_FALSE(navigator.ShowCaption());
    EXPECT_FALSE(navigator.Flat());
    EXPECT_FALSE(navigator.TabStop());
    EXPECT_EQ(navigator.FocusedButton(), B::sbFirst);
    EXPECT_EQ(navigator.width(), 240) << "241 fitted to ten buttons of 24";
    EXPECT_EQ(navigator.height(), 25);
    EXPECT_EQ(navigator.Button(B::sbPost)->toolTip(), QStringLiteral("Save changes"));
    // sbClear is not in the default visible set, yet it has its hint already.
    EXPECT_EQ(navigator.Button(B::sbClear)->toolTip(), QStringLiteral("Clear a record choose"));
    EXPECT_TRUE(navigator.Button(B::sbPrior)->AutoRepeat());
    EXPECT_TRUE(navigator.Button(B::sbNext)->AutoRepeat());
    EXPECT_FALSE(navigator.Button(B::sbLast)->AutoRepeat());
    for (B button : AllButtons()) {
        EXPECT_TRUE(navigator.Button(button)->HasGlyph()) << NavButtonName(button);
        EXPECT_TRUE(navigator.Button(button)->text().isEmpty());
    }
    // The icon size follows the button and is not one common size for the whole bar.
    EXPECT_EQ(navigator.Button(B::sbChoice)->iconSize(), QSize(15, 14));
    EXPECT_EQ(navigator.Button(B::sbFirst)->iconSize(), QSize(16, 16));

    navigator.SetShowCaption(true);
    // Captions are matched by ordinal. An empty line, or a list that ends early, falls back to the
    // built-in caption, as Prev and Save show below.
    navigator.SetCaptions({QStringLiteral("Top"), QString(), QStringLiteral("Down")});
    EXPECT_EQ(navigator.Button(B::sbFirst)->text(), QStringLiteral("Top"));
    EXPECT_EQ(navigator.Button(B::sbPrior)->text(), QStringLiteral("Prev"));
    EXPECT_EQ(navigator.Button(B::sbNext)->text(), QStringLiteral("Down"));
    EXPECT_EQ(navigator.Button(B::sbPost)->text(), QStringLiteral("Save"));
    navigator.SetShowGlyph(false);
    EXPECT_FALSE(navigator.Button(B::sbFirst)->HasGlyph());
}

// Nothing fires and every button is disabled while there is nothing to act on.
TEST(DataControlsNavigatorInactive, NothingFiresAndAllDisabled)
{
    struct Case {
        const char* name;
        bool withSource;
        bool withDataSet;
        bool open;
    };
    // Each case has one more link of the chain from navigator to data in place, and still no open
    // dataset at the end of it.
    const Case cases[] = {
        {"no data source", false, false, false},
        {"data source without dataset", true, false, false},
        {"closed dataset", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCachedDataSet dataSet;
        FillNumbered(dataSet, 3);
        if (!c.open)
            dataSet.Close();
        tavix::db::TDataSource source;
        if (c.withDataSet)
            source.SetDataSet(&dataSet);
        TKVDBNavigator navigator;
        if (c.withSource)
            navigator.SetDataSource(&source);
        // One counter serves the events that come before, instead of and after an action, so any
        // of them firing fails the case.
        int events = 0;
        navigator.BeforeAction = [&](TKVDBNavigator&, B&, bool&) { ++events; };
        navigator.OnClick = [&](TKVDBNavigator&, B) { ++events; };
        navigator.OnRefreshData = [&](TKVDBNavigator&) { ++events; };
        for (B button : AllButtons()) {
            EXPECT_FALSE(navigator.Button(button)->isEnabled()) << NavButtonName(button);
            // BtnClick is called directly and so does not pass through the disabled widget. The
            // navigator itself has to refuse the action.
            navigator.BtnClick(button);
        }
        EXPECT_EQ(events, 0);
    }
}

TEST_F(DataControlsNavigator, BeforeActionVetoesOrReplacesTheButton)
{
    // The before function receives the same two references as the event, so a case can veto the
    // click or swap the button.
    struct Case {
        const char* name;
        std::function<void(B&, bool&)> before;
        B clicked;
        int expectedId;
        std::vector<B> expectedClicks;
    };
    const std::vector<Case> cases = {
        {"veto", [](B&, bool& canClick) { canClick = false; }, B::sbNext, 1, {}},
        {"replaced by sbLast", [](B& button, bool&) { button = B::sbLast; }, B::sbFirst, 5, {B::sbLast}},
        {"untouched", [](B&, bool&) {}, B::sbNext, 2, {B::sbNext}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts on record 1, which makes expectedId independent of where the previous
        // case left the cursor.
        dataSet.First();
        clicks.clear();
        std::vector<B> seen;
        // The handler refers to locals of this iteration, so it is installed afresh for each case.
        navigator.BeforeAction = [&](TKVDBNavigator&, B& button, bool& canClick) {
            seen.push_back(button);
            c.before(button, canClick);
        };
        navigator.BtnClick(c.clicked);
        // The event sees the button that was clicked, while the action and OnClick use the one it
        // leaves behind. Clicking sbFirst replaced by sbLast gives sbFirst here, record 5 and a
        // logged sbLast.
        EXPECT_EQ(seen, std::vector<B>{c.clicked});
        EXPECT_EQ(Id(), c.expectedId);
        EXPECT_EQ(clicks, c.expectedClicks);
    }
}

TEST_F(DataControlsNavigator, DeleteAsksUnlessToldOrReplaced)
{
    struct Case {
        const char* name;
        bool confirm;
        bool replaced;
        std::optional<TModalResult> answer;  // a box is expected when set
        int expectedRows;
        int expectedHandlerCalls;
    };
    const Case cases[] = {
        {"confirmed with OK", true, false, TModalResult::mrOk, 4, 0},
        {"cancelled", true, false, TModalResult::mrCancel, 5, 0},
        {"no confirmation", false, false, std::nullopt, 4, 0},
        {"OnDeleteRecord", true, true, std::nullopt, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two of the cases remove a record, so every case gets five fresh ones.
        TCachedDataSet rows;
        FillNumbered(rows, 5);
        // Deleting from record 2 shows where the cursor lands; from record 1 it could not be told
        // from a jump back to the start.
        rows.Next();
        source.SetDataSet(&rows);
        navigator.SetConfirmDelete(c.confirm);
        int handlerCalls = 0;
        // The lambda is wrapped because a lambda and nullptr have no common type for the
        // conditional operator.
        navigator.OnDeleteRecord = c.replaced ? TKVDBNavigator::TNotifyEvent([&](TKVDBNavigator&) { ++handlerCalls; })
                                              : nullptr;
        clicks.clear();
        {
            DialogScript dialogs;
            // Without an answer no box is scripted, since neither switched-off confirmation nor a
            // replacing handler should bring one up.
            if (c.answer)
                dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, QString::fromLatin1(SDeleteRecordConfirm),
                                      *c.answer);
            navigator.BtnClick(B::sbDelete);
        }
        EXPECT_EQ(rows.RecordCount(), c.expectedRows);
        EXPECT_EQ(handlerCalls, c.expectedHandlerCalls);
        if (c.expectedRows == 4) {
            EXPECT_EQ(rows.FieldByName("ID")->Value().AsInteger(), 3) << "the next record follows the deleted one";
        }
        // OnClick is reported in all four cases, so it fires even when the user cancelled and
        // nothing was deleted.
        EXPECT_EQ(clicks, std::vector<B>{B::sbDelete});
        // The source must let go of the local dataset before the iteration ends and destroys it.
        source.SetDataSet(&dataSet);
    }
}

// The data and editing rules in the states the Parts single out.
TEST_F(DataControlsNavigator, EnablingFollowsTheDatasetState)
{
    // Only two buttons are visible, yet the cases expect hidden ones such as sbNext to be enabled.
    // Enabling is kept up to date for them as well.
    navigator.SetVisibleButtons(TKVButtonSet{B::sbFirst, B::sbClear});
    struct Case {
        const char* name;
        std::function<void(TCachedDataSet&)> prepare;
        std::vector<B> enabled;  // every other button disabled
    };
    // On the first record First and Prior are off, and Post and Cancel need an edit. An empty
    // dataset loses all movement, Copy, Delete and Choice but keeps Edit if it can be modified.
    // While editing, Copy, Edit, Filter, Find, Print, Export, Choice and Clear are off.
    const std::vector<Case> cases = {
        {"browsing the first of five",
         [](TCachedDataSet&) {},
         {B::sbNext, B::sbLast, B::sbInsert, B::sbCopy, B::sbDelete, B::sbEdit, B::sbFilter, B::sbFind, B::sbPrint,
          B::sbExport, B::sbRefresh, B::sbChoice, B::sbClear}},
        {"empty and modifiable",
         [](TCachedDataSet& rows) { rows.EmptyDataSet(); },
         {B::sbInsert, B::sbEdit, B::sbFilter, B::sbFind, B::sbPrint, B::sbExport, B::sbRefresh, B::sbClear}},
        {"empty and read-only",
         [](TCachedDataSet& rows) {
             // The records are emptied first, while the dataset can still be modified. Closing and
             // opening again makes it start with the read-only setting in force.
             rows.EmptyDataSet();
             rows.SetReadOnly(true);
             rows.Close();
             rows.Open();
         },
         {B::sbFilter, B::sbFind, B::sbPrint, B::sbExport, B::sbRefresh, B::sbClear}},
        {"editing",
         [](TCachedDataSet& rows) { rows.Edit(); },
         {B::sbNext, B::sbLast, B::sbInsert, B::sbDelete, B::sbPost, B::sbCancel, B::sbRefresh}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCachedDataSet rows;
        FillNumbered(rows, 5);
        source.SetDataSet(&rows);
        // The dataset is already attached when its state changes, so the buttons have to follow
        // the dataset's own notifications and not just the assignment of a source.
        c.prepare(rows);
        for (B button : AllButtons()) {
            const bool expected = std::find(c.enabled.begin(), c.enabled.end(), button) != c.enabled.end();
            EXPECT_EQ(navigator.Button(button)->isEnabled(), expected) << NavButtonName(button);
        }
        source.SetDataSet(&dataSet);
    }
    // Disabling the navigator overrides the data rules: the fixture dataset is open with five
    // records, and still no button may be enabled.
    navigator.setEnabled(false);
    for (B button : AllButtons())
        EXPECT_FALSE(navigator.Button(button)->isEnabled()) << NavButtonName(button);
}

TEST_F(DataControlsNavigator, CopyInsertsTheSameValuesThenTellsTheOwner)
{
    // Copying record 2 rather than the first makes the copied values easy to tell apart.
    dataSet.Next();
    std::vector<bool> copies;
    // The event has two roles. After a copy it is called with true once the new record is filled;
    // for sbEdit it is called with false in place of the edit.
    navigator.OnEditRecord = [&](TKVDBNavigator&, bool isCopy) { copies.push_back(isCopy); };
    navigator.BtnClick(B::sbCopy);
    EXPECT_EQ(dataSet.State(), TDataSetState::dsInsert);
    // The cursor is on the new, unposted record, so this ID was copied from record 2.
    EXPECT_EQ(Id(), 2);
    EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "Name 2");
    EXPECT_EQ(copies, std::vector<bool>{true});
    EXPECT_EQ(clicks, std::vector<B>{B::sbCopy});

    // Drops the copied record, so that the edit click starts from browsing and the state check at
    // the end means something.
    dataSet.Cancel();
    navigator.BtnClick(B::sbEdit);
    EXPECT_EQ(copies, (std::vector<bool>{true, false})) << "OnEditRecord replaces the edit";
    EXPECT_EQ(dataSet.State(), TDataSetState::dsBrowse);
}

// A failure is reported in an error box and OnClick does not fire; a silent
// abort stays silent.
TEST_F(DataControlsNavigator, FailuresAreShownAndAbortsAreSilent)
{
    {
        SCOPED_TRACE("post the dataset refuses");
        // The inserted record leaves Name empty, so the dataset refuses to post it.
        dataSet.FieldByName("Name")->SetRequired(true);
        dataSet.Insert();
        DialogScript dialogs;
        dialogs.ExpectMessage(TMsgDlgType::mtError, QStringLiteral("Name"), TModalResult::mrOk);
        navigator.BtnClick(B::sbPost);
        EXPECT_TRUE(clicks.empty());
        EXPECT_EQ(dataSet.State(), TDataSetState::dsInsert);
        // The refused record is still being inserted and has to be cancelled before the next
        // block.
        dataSet.Cancel();
    }
    {
        SCOPED_TRACE("silent abort");
        navigator.OnPostData = [](TKVDBNavigator&) { throw tavix::sys::EAbort(); };
        // No message is scripted: EAbort ends the action without a box, and without OnClick.
        DialogScript dialogs;
        navigator.BtnClick(B::sbPost);
        EXPECT_TRUE(clicks.empty());
        navigator.OnPostData = nullptr;
    }
    {
        SCOPED_TRACE("copy stopped by a read-only field");
        // Undoes the first block's setting, so the read-only flag is the one thing that can stop
        // the copy.
        dataSet.FieldByName("Name")->SetRequired(false);
        dataSet.FieldByName("Name")->SetReadOnly(true);
        DialogScript dialogs;
        dialogs.ExpectMessage(TMsgDlgType::mtError, QStringLiteral("Name"), TModalResult::mrOk);
        navigator.BtnClick(B::sbCopy);
        EXPECT_EQ(dataSet.State(), TDataSetState::dsInsert) << "the new record stays";
        // Fields are assigned in order, so ID was already copied when Name failed. The half-filled
        // record is neither undone nor posted, and cancelling it is left to the caller.
        EXPECT_EQ(Id(), 1) << "fields before the read-only one are assigned";
        EXPECT_TRUE(clicks.empty());
        dataSet.Cancel();
    }
}

// Refresh first asks what to do with pending cached updates. Yes applies them and No cancels them,
// and either way the dataset is reopened. Cancel, or an apply that fails, leaves it open with its
// updates still pending.
TEST_F(DataControlsNavigator, RefreshSettlesCachedUpdatesBeforeReopening)
{
    struct Case {
        const char* name;
        TModalResult answer;
        bool failApply;
        bool expectError;
        bool expectReopen;
        // Counts attempts rather than successes, which is why the refused case expects 1.
        int applied;
        int cancelled;
    };
    const Case cases[] = {
        {"Cancel", TModalResult::mrCancel, false, false, false, 0, 0},
        {"Yes", TModalResult::mrYes, false, false, true, 1, 0},
        {"No", TModalResult::mrNo, false, false, true, 0, 1},
        {"Yes but the server refuses", TModalResult::mrYes, true, true, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CachingDataSet rows;
        FillNumbered(rows, 5);
        // Moves from record 1 to record 3, so returning to it after the reopen cannot be mistaken
        // for a plain start at the first record.
        rows.MoveBy(2);
        rows.failApply = c.failApply;
        int opens = 0;
        // Hooked after the records are filled in, so only openings caused by the refresh are
        // counted.
        rows.AfterOpen = [&](tavix::db::TDataSet&) { ++opens; };
        source.SetDataSet(&rows);
        clicks.clear();
        {
            DialogScript dialogs;
            dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, QString::fromLatin1(SSaveCachedUpdates), c.answer);
            // A refused apply brings a second box after the question, so the two are scripted in
            // that order.
            if (c.expectError)
                dialogs.ExpectMessage(TMsgDlgType::mtError, QString::fromLatin1(SCannotSaveCachedUpdates),
                                      TModalResult::mrOk);
            navigator.BtnClick(B::sbRefresh);
        }
        EXPECT_EQ(opens, c.expectReopen ? 1 : 0);
        EXPECT_EQ(rows.applied, c.applied);
        EXPECT_EQ(rows.cancelled, c.cancelled);
        // Updates are settled exactly when the dataset is reopened, so no reopen can silently
        // throw pending changes away.
        EXPECT_EQ(rows.UpdatesPending(), !c.expectReopen);
        EXPECT_EQ(rows.FieldByName("ID")->Value().AsInteger(), 3) << "the reopened dataset returns to its record";
        // OnClick fires even after Cancel or a refused apply, unlike a post or copy that fails.
        EXPECT_EQ(clicks, std::vector<B>{B::sbRefresh});
        source.SetDataSet(&dataSet);
    }
}

TEST_F(DataControlsNavigator, RefreshPostsAnEditAndReplacingEventTakesOver)
{
    // An edit on the last record shows both effects: the changed text survives the refresh, and
    // the cursor is back on record 5 and not on the first.
    dataSet.Last();
    dataSet.Edit();
    dataSet.FieldByName("Name")->SetAsString("changed");
    navigator.BtnClick(B::sbRefresh);
    EXPECT_EQ(dataSet.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Id(), 5);
    EXPECT_EQ(dataSet.FieldByName("Name")->AsString(), "changed");

    int refreshed = 0;
    navigator.OnRefreshData = [&](TKVDBNavigator&) { ++refreshed; };
    int opens = 0;
    // With a handler set, the navigator leaves the whole refresh to it. The zero below shows that
    // it does not reopen the dataset as well.
    dataSet.AfterOpen = [&](tavix::db::TDataSet&) { ++opens; };
    navigator.BtnClick(B::sbRefresh);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(opens, 0);
}

TEST(DataControlsNavigatorLayout, GapBeforeClearAndSpreadPixels)
{
    struct Case {
        const char* name;
        TKVButtonSet visible;
        TAlign align;
        int wantedWidth;
        int expectedWidth;
        std::vector<std::pair<B, QRect>> geometry;  // x, 0, width, height 25
    };
    TKVButtonSet withClear = kDefaultVisibleButtons;
    withClear.Include(B::sbClear);
    // With sbClear there are eleven buttons and a gap, or twelve widths: 241 / 12 gives 20 and a
    // bar of 240, with sbClear at 11 * 20 = 220. At 400 each is 33, which makes 396. The docked
    // bar keeps its 245, so ten buttons of 24 leave 5 pixels to hand out: sbPrior gets one, and
    // sbRefresh starts at 9 * 24 + 4 = 220.
    const std::vector<Case> cases = {
        {"sbClear added: one empty width before it", withClear, TAlign::alNone, 241, 240,
         {{B::sbFirst, {0, 0, 20, 25}}, {B::sbRefresh, {180, 0, 20, 25}}, {B::sbClear, {220, 0, 20, 25}}}},
        {"wider, trimmed to whole buttons", withClear, TAlign::alNone, 400, 396,
         {{B::sbClear, {363, 0, 33, 25}}}},
        {"docked: the 5 spare pixels go one each to spread buttons", kDefaultVisibleButtons, TAlign::alTop, 245,
         245, {{B::sbFirst, {0, 0, 24, 25}}, {B::sbPrior, {24, 0, 25, 25}}, {B::sbRefresh, {220, 0, 25, 25}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TKVDBNavigator navigator;
        navigator.show();  // a hidden widget gets its size messages only when shown
        // Alignment is set before the resize because it decides whether the width is trimmed to
        // whole buttons or kept and shared out.
        navigator.SetAlign(c.align);
        navigator.SetVisibleButtons(c.visible);
        navigator.resize(c.wantedWidth, 25);
        EXPECT_EQ(navigator.width(), c.expectedWidth);
        for (const auto& [button, rect] : c.geometry)
            EXPECT_EQ(navigator.Button(button)->geometry(), rect) << NavButtonName(button);
        // QRect::right() is x + width - 1, so 1 is added to get the edge. The rightmost visible
        // button must end exactly at the bar's width, with no strip left over.
        int right = 0;
        for (B button : AllButtons())
            if (c.visible.Contains(button))
                right = std::max(right, navigator.Button(button)->geometry().right() + 1);
        EXPECT_EQ(right, c.expectedWidth);
        // sbChoice is in none of the visible sets used here.
        EXPECT_GT(navigator.Button(B::sbChoice)->x(), navigator.width()) << "hidden buttons are parked outside";
    }
}

TEST(DataControlsNavigatorHints, TwentyLinesAndAnEmptyOne)
{
    TKVDBNavigator navigator;
    QStringList hints;
    for (int i = 0; i < 20; ++i)
        hints.append(QStringLiteral("hint %1").arg(i));
    // A blank line means no hint of one's own, so the button at ordinal 3 goes back to its
    // built-in text.
    hints[3].clear();
    navigator.SetHints(hints);
    for (B button : AllButtons()) {
        const int i = static_cast<int>(button);
        const QString expected = i == 3 ? QStringLiteral("Last record") : QStringLiteral("hint %1").arg(i);
        EXPECT_EQ(navigator.Button(button)->toolTip(), expected) << i;
    }
    // An empty list restores the built-in hints, so nothing of the earlier list lingers.
    navigator.SetHints({});
    EXPECT_EQ(navigator.Button(B::sbFirst)->toolTip(), QStringLiteral("First record"));
}

// The cursor is traced through one hold: 1 after the press, 2 and 3 after two ticks, and 4 after
// the release.
TEST_F(DataControlsNavigator, HeldNextRepeatsAfter400ThenEvery100)
{
    navigator.show();
    TKVNavButton* next = navigator.Button(B::sbNext);
    ASSERT_EQ(next->RepeatTimer(), nullptr) << "made on the first press";
    QTest::mousePress(next, Qt::LeftButton, {}, next->rect().center());
    ASSERT_NE(next->RepeatTimer(), nullptr);
    EXPECT_TRUE(next->RepeatTimer()->isActive());
    EXPECT_EQ(next->RepeatTimer()->interval(), 400);
    EXPECT_EQ(Id(), 1) << "the press alone does not move";
    EXPECT_EQ(navigator.FocusedButton(), B::sbNext);

    // The tick is called directly, so the test does not wait for real time. The first one also
    // shortens the interval from the initial pause to the repeat rate.
    next->RepeatTick();
    EXPECT_EQ(next->RepeatTimer()->interval(), 100);
    EXPECT_EQ(Id(), 2);
    next->RepeatTick();
    EXPECT_EQ(Id(), 3);

    QTest::mouseRelease(next, Qt::LeftButton, {}, next->rect().center());
    EXPECT_FALSE(next->RepeatTimer()->isActive());
    EXPECT_EQ(Id(), 4) << "releasing over the button adds its ordinary click";
    // The button has to check that it is still pressed, not just stop its timer.
    next->RepeatTick();
    EXPECT_EQ(Id(), 4) << "a late tick after the release does not click";

    QTest::mousePress(next, Qt::LeftButton, {}, next->rect().center());
    EXPECT_EQ(next->RepeatTimer()->interval(), 400) << "every press starts with the long pause";
    QTest::mouseRelease(next, Qt::LeftButton, {}, next->rect().center());
}

TEST_F(DataControlsNavigator, SpaceClicksAndArrowsMoveTheFocusOverVisibleButtons)
{
    navigator.SetVisibleButtons(TKVButtonSet{B::sbFirst, B::sbNext, B::sbLast});
    // Keys go to the navigator itself, which tracks the focused button on its own.
    auto key = [&](Qt::Key k) { QTest::keyClick(&navigator, k); };
    key(Qt::Key_Left);
    EXPECT_EQ(navigator.FocusedButton(), B::sbFirst) << "stops at the first";
    key(Qt::Key_Right);
    EXPECT_EQ(navigator.FocusedButton(), B::sbNext) << "skips the hidden Prior";
    key(Qt::Key_Space);
    EXPECT_EQ(Id(), 2);
    // The first press reaches sbLast. The second finds no visible button further on and runs
    // through to the last ordinal.
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    EXPECT_EQ(navigator.FocusedButton(), B::sbClear) << "stops at the last ordinal, hidden or not";
    // Going back passes over the hidden buttons, so one key press is enough to return to a visible
    // one.
    key(Qt::Key_Left);
    EXPECT_EQ(navigator.FocusedButton(), B::sbLast);
    key(Qt::Key_Space);
    EXPECT_EQ(Id(), 5);
    // The cursor is already on the last record, so sbLast is disabled and this press must leave
    // the log unchanged.
    key(Qt::Key_Space);
    EXPECT_EQ(clicks, (std::vector<B>{B::sbNext, B::sbLast})) << "a disabled focused button is not clicked";
}

TEST(DataControlsNavigatorSource, ForgetsADataSourceThatGoesAway)
{
    TCachedDataSet dataSet;
    FillNumbered(dataSet, 2);
    TKVDBNavigator navigator;
    {
        // The source is destroyed at the end of this block, before both the navigator and the
        // dataset.
        tavix::db::TDataSource source;
        source.SetDataSet(&dataSet);
        navigator.SetDataSource(&source);
        EXPECT_TRUE(navigator.Button(B::sbNext)->isEnabled());
    }
    EXPECT_EQ(navigator.DataSource(), nullptr);
    EXPECT_FALSE(navigator.Button(B::sbNext)->isEnabled());
    // With the source gone, the click has to return without touching the old pointer. No check
    // follows because returning is the whole expectation.
    navigator.BtnClick(B::sbNext);
}

} // namespace tavix::controls::test
