// The login dialog driven through the scripted dialog service: the write-back
// of every kind, the panels and the dialect field per entry, the lists and
// their exclusions, the file choice for the engine's folder, masking.
#include "app/opening/DBLogin.h"
#include "app/settings/Reopen.h"
#include "platform/ui/DialogScript.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace tavix::app;
using tavix::ui::DialogKind;
using tavix::ui::DialogScript;
using tavix::ui::FileRequest;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

namespace {

// Drives the login dialog with a scripted dialog service and fixed list providers. The fixture
// swaps the shared LoginLists() callbacks before a test and puts them back afterwards. Some tests
// go through Run, which fills in the open dialog, clicks OK and leaves the result in the item;
// others build a TfrmDBLogin themselves and look at its panels and lists. A window, message or
// file choice has to be expected on Dialogs before the action that brings it up.
class AppOpenLogin : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoginLists().Aliases = [] { return QStringList{"Work", "DEMOS"}; };
        // An alias other than "Work" gets the DEMOS folder and an empty user name. The BDE cases
        // rely on both directions: Work must yield "/data/work" and "worker", and the DEMOS path
        // must lead back to its alias.
        LoginLists().AliasParams = [](const QString& alias) {
            QMap<QString, QString> params;
            params["PATH"] = alias == "Work" ? "/data/work" : "/data/demos";
            params["USER NAME"] = alias == "Work" ? "worker" : "";
            return params;
        };
        // Not in sorted order, while the dialog sorts its lists, so the ODBC case looks dsnB up by
        // text and not by position.
        LoginLists().DataSources = [] { return QStringList{"dsnB", "dsnA"}; };
        LoginLists().Drivers = [] { return QStringList{"drvX"}; };
    }
    // LoginLists() hands out one shared object; left as it is, the lambdas of this test would
    // serve later tests in the same process.
    void TearDown() override { LoginLists() = Saved; }

    // Runs the dialog with the main window's preset and the given script.
    bool Run(TDBPickItem& item, std::function<void(TfrmDBLogin&)> script)
    {
        // Registered first because ExecuteDBLogin shows the dialog before it returns. The handler
        // clicks OK after the script, so the script must not close the dialog itself.
        Dialogs.ExpectWindow("frmDBLogin", [script](QDialog& dialog) {
            auto& login = static_cast<TfrmDBLogin&>(dialog);
            script(login);
            login.btnOK->click();
        });
        // The item's fields are the preset on the way in and the result on the way out.
        return ExecuteDBLogin(item.DBType, item.DBName, item.UserName, item.Protocol, item.Port, item.Host,
            item.SQLDialect, item.IsAlias, item.Password);
    }

    // Setting the index from code does not emit activated, so the click handler is called by hand.
    // The helper returns void because ASSERT_GE needs that; a missing entry ends this helper but
    // not the calling test.
    static void Select(TfrmDBLogin& login, const QString& entry)
    {
        const int index = login.cbDBType->findText(entry);
        ASSERT_GE(index, 0) << entry.toStdString();
        login.cbDBType->setCurrentIndex(index);
        login.rbBDEClick();
    }

    // Starts at ADO, so another kind in the result must come from the dialog. Dialect -1 is also
    // what the cases expect where no dialect applies or the text is not a number.
    static TDBPickItem Preset()
    {
        TDBPickItem item;
        item.DBType = dkADO;
        item.IsAlias = false;
        item.SQLDialect = -1;
        return item;
    }

    // Copied while the fixture is constructed, before SetUp assigns the callbacks. Taken later, it
    // would save the test's own lambdas.
    TLoginLists Saved = LoginLists();
    DialogScript Dialogs;
};

// One row of the table: fill acts on the open dialog, the other fields are what the item must hold
// afterwards. The protocol is empty except for driver packs (kind 7).
struct TWriteBackCase {
    const char* name;
    std::function<void(TfrmDBLogin&)> fill;
    std::uint8_t kind;
    QString dbName;
    bool isAlias;
    int dialect;
    QString protocol;
};

TEST_F(AppOpenLogin, WriteBackOfEveryKind)
{
    const std::vector<TWriteBackCase> cases = {
        {"BDE alias", [](TfrmDBLogin& l) {
             Select(l, "BDE");
             l.cbAlias->setCurrentIndex(l.cbAlias->findText("Work"));
             // Fetches the alias's parameters into the folder and user name fields. The loop
             // overwrites "worker" with "alice" later, so the name is checked here.
             l.cbAliasChange();
             EXPECT_EQ(l.edDirectory->text(), "/data/work");
             EXPECT_EQ(l.edUserName->text(), "worker");
         }, 0, "Work", true, -1, ""},
        {"BDE path", [](TfrmDBLogin& l) {
             Select(l, "BDE");
             l.edDirectory->setText("/data/free");
             // No alias has this folder, so leaving the field clears the alias choice and the path
             // itself is written back with isAlias false.
             l.edDirectoryExit();
             EXPECT_EQ(l.cbAlias->currentIndex(), -1);
         }, 0, "/data/free", false, -1, ""},
        {"BDE path of an alias", [](TfrmDBLogin& l) {
             Select(l, "BDE");
             // Differs from the path of DEMOS in case alone. The comparison ignores case, so the
             // result is the alias DEMOS and not the typed path.
             l.edDirectory->setText("/DATA/demos");
             l.edDirectoryExit();
         }, 0, "DEMOS", true, -1, ""},
        {"ADO", [](TfrmDBLogin& l) {
             Select(l, "ADO");
             l.edADOConnection->setText("Provider=X;Data Source=y");
         }, 1, "Provider=X;Data Source=y", false, -1, ""},
        {"ODBC DSN", [](TfrmDBLogin& l) {
             Select(l, "ODBC");
             l.cbODBCDSN->setCurrentIndex(l.cbODBCDSN->findText("dsnB"));
             // Emitted by hand, as setCurrentIndex does not do it. A DSN is written back with
             // isAlias true, a driver with false.
             emit l.cbODBCDSN->activated(l.cbODBCDSN->currentIndex());
         }, 2, "dsnB", true, -1, ""},
        {"ODBC driver after a DSN", [](TfrmDBLogin& l) {
             Select(l, "ODBC");
             l.cbODBCDSN->setCurrentIndex(0);
             emit l.cbODBCDSN->activated(0);
             l.cbODBCDriver->setCurrentIndex(0);
             // Choosing a driver drops the DSN picked just before; otherwise two sources would
             // compete for the name. The result is drvX.
             emit l.cbODBCDriver->activated(0);
             EXPECT_EQ(l.cbODBCDSN->currentIndex(), -1);
         }, 2, "drvX", false, -1, ""},
        {"Oracle", [](TfrmDBLogin& l) {
             Select(l, "Oracle");
             // The name is not in a list here: the box is editable and takes free text.
             l.cbOraName->setEditText("orcl");
         }, 3, "orcl", false, -1, ""},
        {"Tarn", [](TfrmDBLogin& l) {
             Select(l, "Tarn");
             // This kind borrows the folder field of the BDE panel but hides the user name panel.
             // The loop still fills the hidden field, and "alice" is written back.
             EXPECT_FALSE(l.pnlBDE->isHidden());
             EXPECT_TRUE(l.pnlUserName->isHidden());
             l.edDirectory->setText("/data/tables");
         }, 4, "/data/tables", false, -1, ""},
        {"Interbase dialect 3", [](TfrmDBLogin& l) {
             Select(l, "Interbase");
             l.edDirectory->setText("srv:/db/emp.gdb");
             l.edIBDialect->setText("3");
         }, 6, "srv:/db/emp.gdb", false, 3, ""},
        {"Interbase dialect abc", [](TfrmDBLogin& l) {
             Select(l, "Interbase");
             l.edDirectory->setText("emp.gdb");
             // Text that is no number gives -1, which differs from leaving the field alone: the
             // next case does that and gets 1.
             l.edIBDialect->setText("abc");
         }, 6, "emp.gdb", false, -1, ""},
        {"Interbase dialect 1", [](TfrmDBLogin& l) {
             Select(l, "Interbase");
             l.edDirectory->setText("emp.gdb");
         }, 6, "emp.gdb", false, 1, ""},
        {"driver pack interbase", [](TfrmDBLogin& l) {
             // Shows the dialect field as Interbase does, but without the alias list. The entry's
             // text becomes the protocol.
             Select(l, "interbase-6");
             EXPECT_FALSE(l.edIBDialect->isHidden());
             EXPECT_TRUE(l.cbAlias->isHidden());
             l.edDirectory->setText("/db/emp.gdb");
             l.edIBDialect->setText("3");
         }, 7, "/db/emp.gdb", false, 3, "interbase-6"},
        {"driver pack postgresql", [](TfrmDBLogin& l) {
             Select(l, "postgresql-7.3");
             // The hidden field still counts: the dialect comes back as 1, not as the preset's -1.
             EXPECT_TRUE(l.edIBDialect->isHidden());
             l.edDirectory->setText("shop");
         }, 7, "shop", false, 1, "postgresql-7.3"},
        {"driver pack mysql", [](TfrmDBLogin& l) {
             Select(l, "mysql-4.0");
             EXPECT_TRUE(l.edIBDialect->isHidden());
             l.edDirectory->setText("shop");
         }, 7, "shop", false, 1, "mysql-4.0"},
    };
    for (const TWriteBackCase& c : cases) {
        SCOPED_TRACE(c.name);
        TDBPickItem item = Preset();
        // Credentials are typed after fill, since choosing an alias can change the user name.
        const bool confirmed = Run(item, [&c](TfrmDBLogin& login) {
            c.fill(login);
            login.edUserName->setText("alice");
            login.edPassword->setText("s3cret");
        });
        EXPECT_TRUE(confirmed);
        EXPECT_EQ(item.DBType, c.kind);
        EXPECT_EQ(item.DBName, c.dbName);
        EXPECT_EQ(item.IsAlias, c.isAlias);
        EXPECT_EQ(item.SQLDialect, c.dialect);
        EXPECT_EQ(item.Protocol, c.protocol);
        EXPECT_EQ(item.UserName, "alice");
        EXPECT_EQ(item.Password, "s3cret");
        EXPECT_EQ(item.Port, 0);
        EXPECT_EQ(item.Host, "");
    }
}

TEST_F(AppOpenLogin, EveryDriverPackEntryIsKindSevenWithItsImage)
{
    TfrmDBLogin login;
    // Seven fixed entries, whose position equals their kind, then twelve driver-pack entries that
    // share kind 7.
    ASSERT_EQ(login.cbDBType->count(), 7 + 12);
    const QStringList fixed = {"BDE", "ADO", "ODBC", "Oracle", "Tarn", "Advantage", "Interbase"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(login.cbDBType->itemText(i), fixed[i]);
        EXPECT_EQ(LoginKindOfEntry(i), i);
        EXPECT_EQ(login.EntryImage(i), i);
    }
    // Image numbers by driver family: both mysql versions share 9, and interbase-5 and
    // firebird-1.5 reuse 6, the image of the fixed Interbase entry. Entries missing from this map
    // are not checked for their image.
    const std::map<QString, int> images = {{"mssql", 7}, {"sybase", 10}, {"mysql-3.20", 9}, {"mysql-4.0", 9},
        {"postgresql-6.5", 8}, {"postgresql-7.3", 8}, {"interbase-5", 6}, {"firebird-1.5", 6}};
    for (int i = 7; i < login.cbDBType->count(); ++i) {
        EXPECT_EQ(LoginKindOfEntry(i), 7);
        auto found = images.find(login.cbDBType->itemText(i));
        if (found != images.end()) {
            EXPECT_EQ(login.EntryImage(i), found->second) << found->first.toStdString();
        }
    }
    EXPECT_EQ(login.cbDBType->itemText(7), "mssql");
    EXPECT_EQ(login.windowTitle(), "Database Login");
    EXPECT_EQ(login.edPassword->echoMode(), QLineEdit::Password);
}

TEST_F(AppOpenLogin, EmptyNameOrCancelOpensNothing)
{
    TDBPickItem item = Preset();
    // OK with an empty name returns false, yet the chosen kind is written back: the item goes from
    // ADO to 7.
    EXPECT_FALSE(Run(item, [](TfrmDBLogin& l) { Select(l, "postgresql-7.3"); }));
    EXPECT_EQ(item.DBType, 7);

    TDBPickItem kept = Preset();
    kept.DBName = "before";
    // Set up without Run, which would click OK after the script. Rejecting must leave the item as
    // it was, including the name "before".
    Dialogs.ExpectWindow("frmDBLogin", [](QDialog& dialog) {
        auto& login = static_cast<TfrmDBLogin&>(dialog);
        login.edADOConnection->setText("changed");
        login.reject();
    });
    EXPECT_FALSE(ExecuteDBLogin(kept.DBType, kept.DBName, kept.UserName, kept.Protocol, kept.Port, kept.Host,
        kept.SQLDialect, kept.IsAlias, kept.Password));
    EXPECT_EQ(kept.DBName, "before");
    EXPECT_EQ(kept.DBType, dkADO);
}

TEST_F(AppOpenLogin, AdvantageSaysSoAndKeepsThePanels)
{
    TfrmDBLogin login;
    Select(login, "ODBC");
    ASSERT_FALSE(login.pnlODBC->isHidden());
    // Expected ahead of Select, because the box comes up inside the click handler.
    Dialogs.ExpectMessage(TMsgDlgType::mtError, "Selected database type is not supported now.", TModalResult::mrOk);
    Select(login, "Advantage");
    EXPECT_FALSE(login.pnlODBC->isHidden());
    EXPECT_TRUE(login.pnlBDE->isHidden());
    // The kind does change to Advantage although the ODBC panel stays on screen.
    EXPECT_EQ(login.Kind(), dkAdvantage);

    // The engine's entry needs its folder panel and says nothing.
    Select(login, "Tarn");
    EXPECT_FALSE(login.pnlBDE->isHidden());
    EXPECT_TRUE(login.pnlODBC->isHidden());
}

TEST_F(AppOpenLogin, AdvantageConfirmedKeepsTheName)
{
    TDBPickItem item = Preset();
    // The message is expected from inside the script, while the login window is already open. No
    // name was entered, so the call returns false, but the kind is written back.
    EXPECT_FALSE(Run(item, [this](TfrmDBLogin& l) {
        Dialogs.ExpectMessage(TMsgDlgType::mtError, "not supported", TModalResult::mrOk);
        Select(l, "Advantage");
    }));
    EXPECT_EQ(item.DBType, dkAdvantage);
    EXPECT_EQ(item.DBName, "");
}

TEST_F(AppOpenLogin, ListsAreSortedAndFilledOnce)
{
    int calls = 0;
    // Replaced before the dialog is built. Going ODBC, BDE, ODBC asks for the same list twice, and
    // the counter must stay at 1.
    LoginLists().DataSources = [&calls] {
        ++calls;
        return QStringList{"zeta", "Alpha", "mid"};
    };
    TfrmDBLogin login;
    Select(login, "ODBC");
    Select(login, "BDE");
    Select(login, "ODBC");
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(login.cbODBCDSN->count(), 3);
    EXPECT_EQ(login.cbODBCDSN->itemText(0), "Alpha");
    EXPECT_EQ(login.cbODBCDSN->itemText(2), "zeta");
    // Filling the list selects nothing, so a DSN counts as chosen only after the user picks one.
    EXPECT_EQ(login.cbODBCDSN->currentIndex(), -1);
    EXPECT_EQ(login.cbAlias->itemText(0), "DEMOS");
}

TEST_F(AppOpenLogin, FailingListProviderLeavesOtherKindsUsable)
{
    // The return type is spelled out because a lambda that only throws would be deduced as void
    // and not fit the callback.
    LoginLists().DataSources = []() -> QStringList { throw std::runtime_error("libodbc.so.2 cannot be loaded"); };
    TfrmDBLogin login;
    Dialogs.ExpectMessage(TMsgDlgType::mtError, "libodbc.so.2", TModalResult::mrOk);
    Select(login, "ODBC");
    EXPECT_EQ(login.cbODBCDSN->count(), 0);
    // After the failure another kind still gets its panel.
    Select(login, "postgresql-7.3");
    EXPECT_FALSE(login.pnlBDE->isHidden());
}

TEST_F(AppOpenLogin, EngineFileChoiceGivesItsFolder)
{
    TfrmDBLogin login;
    Select(login, "Tarn");
    Dialogs.ExpectFile(DialogKind::OpenFile, "", [](FileRequest& request) {
        EXPECT_EQ(request.filter, "Database files (*.dat)|*.dat|All files|*.*");
        // Tarn works on a folder, so the chosen file is cut to its directory:
        // "/data/tables/orders.dat" gives "/data/tables". The firebird entry below keeps the whole
        // file path.
        request.files = QStringList{"/data/tables/orders.dat"};
        return true;
    });
    login.btnDirectoryClick();
    EXPECT_EQ(login.edDirectory->text(), "/data/tables");

    Select(login, "firebird-1.5");
    Dialogs.ExpectFile(DialogKind::OpenFile, "", [](FileRequest& request) {
        EXPECT_EQ(request.filter, "All files|*.*");
        request.files = QStringList{"/db/emp.fdb"};
        return true;
    });
    login.btnDirectoryClick();
    EXPECT_EQ(login.edDirectory->text(), "/db/emp.fdb");

    Select(login, "BDE");
    // BDE asks for a folder directly, without a file dialog.
    Dialogs.ExpectFolder("Select the folder with database", QString("/data/dbf"));
    login.btnDirectoryClick();
    EXPECT_EQ(login.edDirectory->text(), "/data/dbf");
}

} // namespace
