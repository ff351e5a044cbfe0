// The recent datasources: AddRecent, the menu captions, reopening with and
// without a secret store, and the manager's multi-delete.
#include "MainWindowFixture.h"

#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

namespace tavix::app::testing {

namespace {

// Builds a list entry with ADO as the default kind; fields not set here keep the defaults of
// TDBPickItem.
TDBPickItem Entry(const QString& name, const QString& user = {}, std::uint8_t kind = dkADO)
{
    TDBPickItem item;
    item.DBType = kind;
    item.DBName = name;
    item.UserName = user;
    return item;
}

// Reads the texts as the menu holds them now, so call it after the menu has been refilled.
QStringList Captions(QMenu* menu)
{
    QStringList captions;
    for (QAction* item : menu->actions())
        captions << item->text();
    return captions;
}

} // namespace

TEST(AppMainRecentList, AddRecentMovesEqualEntriesToTheTop)
{
    TRecentList list;
    AddRecent(list, Entry("A", "sa"));
    AddRecent(list, Entry("B"));
    // Equal to the first entry, so it moves up instead of being added: the order goes from B, A to
    // A, B and the size stays 2.
    AddRecent(list, Entry("A", "sa"));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].DBName, "A");
    EXPECT_EQ(list[1].DBName, "B");
    // Another user, kind, host or letter case is another datasource.
    AddRecent(list, Entry("A", "guest"));
    AddRecent(list, Entry("a", "sa"));
    AddRecent(list, Entry("A", "sa", dkODBC));
    // The two entries from before plus three that each differ in one field: user, letter case and
    // kind.
    EXPECT_EQ(list.size(), 5u);
    // A new password updates the entry instead of adding a twin.
    TDBPickItem changed = Entry("B");
    // The password takes no part in the comparison of entries, so B is found, moved to the top and
    // given the new password.
    changed.Password = "new";
    AddRecent(list, changed);
    EXPECT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].Password, "new");
}

TEST(AppMainRecentList, CaptionsKeepThirtyCharactersAndCutLonger)
{
    const QString thirty(30, 'x');
    // 27 + 4 = 31 characters, one above the limit. The caption keeps the first 27 and adds three
    // dots, which makes 30 again.
    const QString thirtyOne = QString(27, 'y') + "abcd";
    struct Case {
        TDBPickItem item;
        QString caption;
    };
    const Case cases[] = {
        {Entry(thirty), thirty},
        {Entry(thirtyOne), QString(27, 'y') + "..."},
        {Entry(thirtyOne, "sa"), QString(27, 'y') + "... (sa)"},
        {Entry("orders", "sa"), "orders (sa)"},
        {Entry(""), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecentCaption(c.item), c.caption) << c.item.DBName.toStdString();
}

TEST(AppMainRecentList, SecretKeysTellEntriesApart)
{
    // Lengths precede the parts, so moving text between fields changes the key.
    EXPECT_NE(RecentSecretKey(Entry("a:b", "c")), RecentSecretKey(Entry("a", "b:c")));
    // Equal entries must give equal keys, or a stored password could not be found again.
    EXPECT_EQ(RecentSecretKey(Entry("a", "b")), RecentSecretKey(Entry("a", "b")));
    TDBPickItem withPassword = Entry("a", "b");
    withPassword.Password = "p";
    // The key leaves the password out, so it can be computed while the password is still unknown,
    // which is the case when reopening.
    EXPECT_EQ(RecentSecretKey(withPassword), RecentSecretKey(Entry("a", "b")));
}

TEST_F(MainWindowTest, RecentMenusFollowTheList)
{
    Opening = std::make_shared<TTestOpening>();
    TfrmMain& main = CreateMain();
    main.AddRecent(Entry("orders", "sa", dkODBC));
    // Added last, so it heads the list and takes menu position 0, which leaves "orders" at
    // position 1.
    main.AddRecent(Entry(QString(31, 'n')));
    // Refreshes the recent menus from the list; the captions are read only after this.
    main.miDatasourcesClick();
    EXPECT_EQ(Captions(main.miReopen), QStringList({QString(27, 'n') + "...", "orders (sa)"}));
    EXPECT_EQ(Captions(main.pmRecent), Captions(main.miReopen));
    QAction* second = main.miReopen->actions().at(1);
    // The action's data is the entry's index in the list. The status tip has the bare datasource
    // name, without the user, and the image index is the datasource kind.
    EXPECT_EQ(second->data().toInt(), 1);
    EXPECT_EQ(second->statusTip(), "orders");
    EXPECT_EQ(second->property("imageIndex").toInt(), dkODBC);
    EXPECT_TRUE(main.miReopen->menuAction()->isEnabled());
    EXPECT_EQ(main.OpenButton()->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(main.OpenButton()->menu(), main.pmRecent);
    // Opening a menu twice does not add items.
    emit main.pmRecent->aboutToShow();
    EXPECT_EQ(main.miReopen->actions().size(), 2);
}

// Without a secret store nothing keeps the password: reopening asks for it,
// masked, and Cancel opens nothing.
TEST_F(MainWindowTest, ReopenWithoutSecretStoreAsksForThePassword)
{
    Opening = std::make_shared<TTestOpening>();
    TfrmMain& main = CreateMain();
    TDBPickItem item = Entry("orders", "sa");
    item.Password = "s3cret";
    main.AddRecent(item);
    // With no store to hold it, the password is also dropped from the list entry and is not kept
    // there in plain text.
    EXPECT_TRUE(main.TavixOptions().RecentList[0].Password.isEmpty());

    Dialogs.ExpectInput("Password for sa", [](ui::InputRequest& request) {
        EXPECT_TRUE(request.password);
        request.value = "typed";
        // True stands for OK and passes on request.value; the password flag checked above is what
        // masks the input.
        return true;
    });
    main.miRecentItemClick(0);
    ASSERT_EQ(Opening->Opened.size(), 1u);
    EXPECT_EQ(Opening->Opened[0].Password, "typed");
    EXPECT_EQ(Opening->Opened[0].UserName, "sa");

    // An empty optional answers the prompt with Cancel, so the number of opened datasources stays
    // at 1.
    Dialogs.ExpectInput("Password for sa", std::optional<QString>());
    main.miRecentItemClick(0);
    EXPECT_EQ(Opening->Opened.size(), 1u);
    // Entries without a user name are asked too: a password can belong to
    // them as well (a connection string's).
    main.AddRecent(Entry("Provider=MSDASQL;DSN=sales"));
    Dialogs.ExpectInput("Password:", [](ui::InputRequest& request) {
        EXPECT_TRUE(request.password);
        // An empty password confirmed with OK is a valid answer and opens the datasource, unlike
        // Cancel.
        request.value = "";
        return true;
    });
    main.miRecentItemClick(0);
    ASSERT_EQ(Opening->Opened.size(), 2u);
    EXPECT_EQ(Opening->Opened[1].Password, "");
}

// A folder of desktop tables has no login: reopening it asks nothing, with
// or without a secret store; a BDE alias may stand for a server and asks.
TEST_F(MainWindowTest, ReopenOfATableFolderAsksNoPassword)
{
    Opening = std::make_shared<TTestOpening>();
    TfrmMain& main = CreateMain();
    struct Case {
        const char* what;
        std::uint8_t kind;
        bool alias;
        bool asks;
    };
    const Case cases[] = {
        {"engine folder", dkISAM, false, false},
        {"BDE folder", dkBDE, false, false},
        {"BDE alias", dkBDE, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A different name for each case makes each a new entry at the top, so index 0 is the one
        // just added.
        TDBPickItem item = Entry(QString("/data/") + c.what);
        item.DBType = c.kind;
        item.IsAlias = c.alias;
        main.AddRecent(item);
        const std::size_t before = Opening->Opened.size();
        if (c.asks)
            Dialogs.ExpectInput("Password:", std::optional<QString>());
        main.miRecentItemClick(0);
        // The prompt is answered with Cancel, so a case that asks opens nothing and one that does
        // not ask opens exactly one more.
        EXPECT_EQ(Opening->Opened.size(), before + (c.asks ? 0 : 1));
    }
}

TEST_F(MainWindowTest, ReopenTakesThePasswordFromTheSecretStore)
{
    Opening = std::make_shared<TTestOpening>();
    Secrets = std::make_shared<TMemorySecretStore>();
    {
        TfrmMain& main = CreateMain();
        TDBPickItem item = Entry("orders", "sa");
        item.Password = "s3cret";
        // The login returns this item, password included, so miOpenClick() goes through the
        // complete path of login, opening and remembering.
        Opening->LoginAnswer = item;
        main.miOpenClick();
        EXPECT_EQ(Opening->LoginPreset.DBType, dkADO);
        EXPECT_EQ(Opening->LoginPreset.SQLDialect, -1);
        ASSERT_EQ(main.TavixOptions().RecentList.size(), 1u);
        // Ends the first window so that the next one starts from the settings file. The reference
        // main is invalid from here on, which the enclosing block keeps from being used later.
        Main.reset();
    }
    Opening->Opened.clear();
    TfrmMain& main = CreateMain();
    main.miRecentItemClick(0);
    ASSERT_EQ(Opening->Opened.size(), 1u);
    // No input is scripted for this reopen: the password comes from the secret store, which both
    // windows share.
    EXPECT_EQ(Opening->Opened[0].Password, "s3cret");
    EXPECT_EQ(main.MDIChildCount(), 1);

    // A store that refuses keeps nothing; the next reopen asks.
    Secrets->Refuse = true;
    // Empties the store so that nothing from the first part is left while writes are refused.
    Secrets->Secrets.clear();
    TDBPickItem other = Entry("stock", "sa");
    other.Password = "x";
    main.AddRecent(other);
    EXPECT_TRUE(main.TavixOptions().RecentList[0].Password.isEmpty());
}

TEST_F(MainWindowTest, FailedOpenLeavesTheListAlone)
{
    Opening = std::make_shared<TTestOpening>();
    Secrets = std::make_shared<TMemorySecretStore>();
    Opening->Succeed = false;
    TfrmMain& main = CreateMain();
    main.AddRecent(Entry("first"));
    main.AddRecent(Entry("second"));
    // The newest entry comes first, so index 1 is "first". The failed opening is recorded but must
    // not move it to the top.
    main.miRecentItemClick(1);
    ASSERT_EQ(Opening->Opened.size(), 1u);
    EXPECT_EQ(main.TavixOptions().RecentList[0].DBName, "second");
    Opening->Succeed = true;
    // Index 1 still means "first" because the failure left the order alone; this time the opening
    // succeeds and the entry moves up.
    main.miRecentItemClick(1);
    EXPECT_EQ(main.TavixOptions().RecentList[0].DBName, "first");
}

TEST_F(MainWindowTest, UnsupportedKindsOpenNothing)
{
    Opening = std::make_shared<TTestOpening>();
    TfrmMain& main = CreateMain();
    // Covers a kind that has a name and a bare number; both must give the warning, once per pass.
    for (std::uint8_t kind : {std::uint8_t(dkAdvantage), std::uint8_t(9)}) {
        Dialogs.ExpectMessage(ui::TMsgDlgType::mtWarning, "not supported", ui::TModalResult::mrOk);
        main.OpenDatasource(Entry("x", "", kind));
    }
    // The kind is turned down before the opening service is called, so not even a failed attempt
    // is recorded.
    EXPECT_TRUE(Opening->Opened.empty());
}

TEST_F(MainWindowTest, ManagerDeletesExactlyTheSelectedEntries)
{
    Secrets = std::make_shared<TMemorySecretStore>();
    TfrmMain& main = CreateMain();
    // Added from "e" to "a", so the list reads a, b, c, d, e from the top.
    for (const char* name : {"e", "d", "c", "b", "a"}) {
        TDBPickItem item = Entry(name, "u");
        item.Password = "p";
        main.AddRecent(item);
    }
    // One secret for each entry, as the different names give different keys.
    ASSERT_EQ(Secrets->Secrets.size(), 5u);
    Dialogs.ExpectWindow("frmReopenList", [](QDialog& dialog) {
        auto& manager = static_cast<TfrmReopenList&>(dialog);
        EXPECT_EQ(manager.windowTitle(), "Reopen list");
        // A failed ASSERT inside the handler leaves only the handler, not the test around it.
        ASSERT_EQ(manager.lbReopen->count(), 5);
        // The manager shows the name alone here, although the entry has a user name.
        EXPECT_EQ(manager.lbReopen->item(0)->text(), "a");
        EXPECT_EQ(manager.lbReopen->sizeHintForRow(0), 21);
        // Rows 1, 3 and 4 are b, d and e. The mix of separate and adjacent rows would expose a
        // deletion that uses stale positions after the list has shrunk; a and c must remain.
        manager.lbReopen->item(1)->setSelected(true);
        manager.lbReopen->item(3)->setSelected(true);
        manager.lbReopen->item(4)->setSelected(true);
        manager.btnDelete->click();
        ASSERT_EQ(manager.lbReopen->count(), 2);
        EXPECT_EQ(manager.lbReopen->item(0)->text(), "a");
        EXPECT_EQ(manager.lbReopen->item(1)->text(), "c");
        manager.btnClose->click();
    });
    main.miReopenManagerClick();
    const TRecentList& list = main.TavixOptions().RecentList;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].DBName, "a");
    EXPECT_EQ(list[1].DBName, "c");
    // Deleting an entry also deletes its stored password: 5 - 3 = 2.
    EXPECT_EQ(Secrets->Secrets.size(), 2u);
}

} // namespace tavix::app::testing

namespace tavix::app::testing {

TEST_F(MainWindowTest, LongNamesSurviveTheFileAndAreCutOnlyInMenus)
{
    const QString thirty = "C:\\Data\\Sales\\2003\\orders1.mdb";
    const QString thirtyOne = "C:\\Data\\Sales\\2003\\orders12.mdb";
    // Confirms the lengths on both sides of the limit, since each doubled backslash in the source
    // counts as one character.
    ASSERT_EQ(thirty.size(), 30);
    ASSERT_EQ(thirtyOne.size(), 31);
    {
        TfrmMain& main = CreateMain();
        main.AddRecent(Entry(thirtyOne, "admin"));
        main.AddRecent(Entry(thirty));
        // Closes the window so that the one created next reads the list back from the file.
        Main.reset();
    }
    TfrmMain& main = CreateMain();
    ASSERT_EQ(main.TavixOptions().RecentList.size(), 2u);
    EXPECT_EQ(main.TavixOptions().RecentList[1].DBName, thirtyOne);
    main.miDatasourcesClick();
    // The 27 characters kept end with "orders12"; the extension is replaced by the dots. The path
    // with 30 characters is shown whole.
    EXPECT_EQ(Captions(main.miReopen), QStringList({thirty, "C:\\Data\\Sales\\2003\\orders12... (admin)"}));
    // The status tip shows the complete name, so the cut affects only the caption.
    EXPECT_EQ(main.miReopen->actions().at(1)->statusTip(), thirtyOne);
}

} // namespace tavix::app::testing
