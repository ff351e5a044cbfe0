// Connection strings given as datasource names: their password keys reach no
// settings file, tip, status text or secret-store key, and reopening from the
// recent list still connects with the password kept in the store.
#include "app/settings/ConnectionText.h"
#include "app/settings/Settings.h"
#include "app/settings/SecretStore.h"
#include "app/settings/Reopen.h"
#include "app/MainWindowFixture.h"

#include <QFile>

namespace tavix::app::testing {

namespace {

// A store that records every key and secret it is handed.
class TRecordingStore : public TMemorySecretStore {
public:
    QStringList KeysWritten;
    QStringList KeysRead;
    bool WriteSecret(const QString& key, const QString& secret) override
    {
        // Noted before the base class stores it, so a write counts here whatever its outcome,
        // while the store still works for reopening.
        KeysWritten << key;
        return TMemorySecretStore::WriteSecret(key, secret);
    }
    std::optional<QString> ReadSecret(const QString& key) override
    {
        KeysRead << key;
        return TMemorySecretStore::ReadSecret(key);
    }
};

struct StripCase {
    const char* name;
    const char* stripped;
    const char* password;
};

// Key names match in any case and with spaces around them, but only as whole names: Password Hint
// stays. A quoted or braced value may hold semicolons, and a doubled closing mark stands for one:
// "hun;ter""2" gives hun;ter"2, and {hun;ter}}2} gives hun;ter}2. With two password keys both are
// removed and the first value wins, so PWD=one;Password=two gives one.
const StripCase kStripCases[] = {
    {"Provider=MSDASQL;PWD=hunter2", "Provider=MSDASQL", "hunter2"},
    {"Provider=MSDASQL;Password=hunter2;Data Source=x", "Provider=MSDASQL;Data Source=x", "hunter2"},
    {"pwd=hunter2;DSN=orders", "DSN=orders", "hunter2"},
    {"DSN=orders; PassWord = hunter2 ;UID=sa", "DSN=orders;UID=sa", "hunter2"},
    {"DSN=orders;PWD=\"hun;ter\"\"2\";UID=sa", "DSN=orders;UID=sa", "hun;ter\"2"},
    {"DSN=orders;Password='hun;ter2';UID=sa", "DSN=orders;UID=sa", "hun;ter2"},
    {"DSN=orders;PWD={hun;ter}}2};UID=sa", "DSN=orders;UID=sa", "hun;ter}2"},
    {"DSN=orders;UID=sa", "DSN=orders;UID=sa", ""},
    {"/data/orders.dat", "/data/orders.dat", ""},
    {"DSN=a;PWD=one;Password=two", "DSN=a", "one"},
    {"Password Hint=x;DSN=a", "Password Hint=x;DSN=a", ""},
};

class HardeningShellMainWindow : public MainWindowTest {};

} // namespace

TEST(HardeningShellPasswordKeys, StripsEveryFormOfThePasswordKeys)
{
    for (const StripCase& c : kStripCases) {
        // Declared inside the loop, so a case without a password key is not judged by the value of
        // the case before it.
        QString password;
        EXPECT_EQ(StripPasswordKeys(c.name, &password), c.stripped) << c.name;
        EXPECT_EQ(password, c.password) << c.name;
    }
}

TEST_F(HardeningShellMainWindow, ConnectionStringsKeepTheirPasswordInTheStoreOnly)
{
    // The test keeps its own pointer because the store must outlive the first window: it carries
    // the passwords into the second session, and its key lists are read afterwards.
    auto store = std::make_shared<TRecordingStore>();
    Secrets = store;
    Opening = std::make_shared<TTestOpening>();
    const char* const secret = "hunter2";
    // The same password bare, in double quotes, in single quotes and in braces. The names still
    // differ once stripped, so the recent list keeps four entries.
    const QStringList names = {
        "Provider=MSDASQL;PWD=hunter2;DSN=orders",
        "Provider=SQLOLEDB;Password=\"hunter2\";Data Source=db1",
        "Provider=MSDASQL;pWd='hunter2';DSN=stock",
        "Provider=MSDASQL;PASSWORD={hunter2};DSN=sales",
    };
    {
        // The block limits this reference to the first session, as the window it refers to ends
        // with Main.reset().
        TfrmMain& main = CreateMain();
        for (const QString& name : names) {
            TDBPickItem login;
            login.DBType = dkADO;
            login.DBName = name; // no user name: the password came in the string
            Opening->LoginAnswer = login;
            main.miOpenClick();
        }
        main.miDatasourcesClick();
        for (QAction* item : main.miReopen->actions()) {
            EXPECT_FALSE(item->text().contains(secret)) << item->text().toStdString();
            EXPECT_FALSE(item->toolTip().contains(secret)) << item->toolTip().toStdString();
            EXPECT_FALSE(item->statusTip().contains(secret)) << item->statusTip().toStdString();
        }
        for (const TDBPickItem& entry : main.TavixOptions().RecentList)
            EXPECT_FALSE(entry.DBName.contains(secret)) << entry.DBName.toStdString();
        Main.reset(); // saves the settings
    }
    for (const QString& key : store->KeysWritten)
        EXPECT_FALSE(key.contains(secret)) << key.toStdString();
    QFile file(SettingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    EXPECT_FALSE(content.contains(secret)) << content.toStdString();
    // Backs up the check above, which an empty file or one without the entry would pass as well.
    EXPECT_TRUE(content.contains("Provider=MSDASQL;DSN=orders"));

    // Reopening from the list still connects with the password from the store.
    Opening->Opened.clear();
    TfrmMain& main = CreateMain();
    ASSERT_EQ(main.TavixOptions().RecentList.size(), 4u);
    for (int index = 0; index < 4; ++index) {
        main.miRecentItemClick(index);
        // Opened was cleared, so the click on index 0 must leave one entry, the next two, and so
        // on: one opening for each click. The order of the list does not matter, as all four
        // entries share the password.
        ASSERT_EQ(Opening->Opened.size(), static_cast<std::size_t>(index + 1));
        EXPECT_EQ(Opening->Opened.back().Password, secret);
        EXPECT_FALSE(Opening->Opened.back().DBName.contains(secret));
    }
    for (const QString& key : store->KeysRead)
        EXPECT_FALSE(key.contains(secret)) << key.toStdString();
}

TEST_F(HardeningShellMainWindow, AnOldFilesConnectionStringLosesItsPassword)
{
    auto store = std::make_shared<TRecordingStore>();
    Secrets = store;
    Opening = std::make_shared<TTestOpening>();
    QFile file(SettingsPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[ReOpen]\r\nCount=1\r\nRDBType1=1\r\nRDBName1=Provider=MSDASQL;PWD=hunter2;DSN=orders\r\n");
    // Closed before the window is created, so the text has left QFile's buffer when the settings
    // are read.
    file.close();
    {
        TfrmMain& main = CreateMain();
        ASSERT_EQ(main.TavixOptions().RecentList.size(), 1u);
        // The key is gone from the name as soon as the file is loaded, before anything is opened,
        // yet its password must still reach the opening below.
        EXPECT_EQ(main.TavixOptions().RecentList[0].DBName, "Provider=MSDASQL;DSN=orders");
        main.miRecentItemClick(0);
        ASSERT_EQ(Opening->Opened.size(), 1u);
        EXPECT_EQ(Opening->Opened[0].Password, "hunter2");
        // Saves the settings over the prepared file, so the read below sees what this session
        // wrote.
        Main.reset();
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("hunter2"));
}

TEST_F(HardeningShellMainWindow, APasswordWithoutAUserIsNotLostOnReopen)
{
    Secrets = std::make_shared<TMemorySecretStore>();
    Opening = std::make_shared<TTestOpening>();
    TfrmMain& main = CreateMain();
    TDBPickItem item;
    item.DBType = dkISAM;
    item.DBName = "/data/protected";
    item.Password = "tablepass";
    // The item has a password but no user name, and the password must survive that, first within
    // this session and then through the store.
    main.AddRecent(item);
    main.miRecentItemClick(0);
    ASSERT_EQ(Opening->Opened.size(), 1u);
    EXPECT_EQ(Opening->Opened[0].Password, "tablepass");

    // Reopened in a new session, the password comes from the store.
    Main.reset();
    Opening->Opened.clear();
    TfrmMain& again = CreateMain();
    again.miRecentItemClick(0);
    ASSERT_EQ(Opening->Opened.size(), 1u);
    EXPECT_EQ(Opening->Opened[0].Password, "tablepass");

    // When the store has lost it, an engine folder opens without asking (its
    // folder needs no login); a server login is asked for, user name or not.
    Main.reset();
    // Emptied after the old window is gone and before the next one exists, so nothing the old one
    // does on closing can put the password back.
    Secrets->Secrets.clear();
    Opening->Opened.clear();
    TfrmMain& third = CreateMain();
    third.miRecentItemClick(0);
    // The opening still takes place, once and with an empty password, though this test sets no
    // LoginAnswer.
    ASSERT_EQ(Opening->Opened.size(), 1u);
    EXPECT_TRUE(Opening->Opened[0].Password.isEmpty());
}

} // namespace tavix::app::testing
