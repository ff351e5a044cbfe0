// The session and database components' checks and their messages, the
// automatic session names, and an encrypted table opened with the password
// its session is asked for.
#include "isam/tarn_datasets/DatasetsTestSupport.h"

#include "isam/dataset/DatasetTexts.h"

#include <gmock/gmock.h>

namespace tarn::test {
namespace {

using ::testing::HasSubstr;

// Pins down the texts raised by misused session and database components, the numbering of
// automatic session names and the password request of an encrypted table. Each test builds on the
// fixture's connected dbTest database and puts extra sessions in owners of its own, while session
// names are still compared across all owners through the shared session list. State left on the
// default session outlives a test, so whatever is set there has to be taken back.
class TarnDatasetsComponents : public TDatasetsTest {};

TEST_F(TarnDatasetsComponents, SessionAndDatabaseChecksRaiseTheirMessages)
{
    TTarnComponentOwner owner;
    TTarnSession session(&owner);
    TTarnDatabase placed(&owner);
    struct TCase {
        const char* Title;
        std::function<void()> Body;
        const char* Message;
    };
    // The cases run in order and share session and placed, so they can't be shuffled freely. The
    // failed first activation leaves session inactive, which lets a later case rename it.
    const std::vector<TCase> cases = {
        {"missing session name", [&] { session.SetActive(true); }, "Session name is missing."},
        {"unknown session", [&] { Sessions().GetSession("Nowhere"); }, "Session name Nowhere is not valid."},
        {"taken session name", [&] { session.SetSessionName("default"); }, "Session name default already exists."},
        {"active session setting",
         [&] {
             // Rename and activation have to succeed here; only SetRemotePort raises. The session
             // stays active, and the next case depends on that.
             session.SetSessionName("Mine");
             session.SetActive(true);
             session.SetRemotePort(1);
         },
         "Cannot perform this operation on an active session."},
        {"active session name", [&] { session.SetSessionName("Other"); },
         "Cannot perform this operation on an active session."},
        {"database name with a path", [&] { placed.SetDatabaseName("C:/data"); }, "Database name C:\\data is not valid."},
        {"database name taken", [&] { placed.SetDatabaseName("dbTest"); }, "Database name dbTest already exists."},
        {"database name missing", [&] { placed.Open(); }, "Database name is missing."},
        {"transaction on a closed database", [&] { placed.OpenTransaction(); },
         "Cannot perform this operation on a closed database."},
        {"commit without a transaction", [&] { Database->FinishTransaction(); },
         "Database dbTest has no active transaction."},
        {"second transaction",
         [&] {
             // The first call starts the transaction and the second one raises. The first
             // transaction stays open after the case.
             Database->OpenTransaction();
             Database->OpenTransaction();
         },
         "Database dbTest already has an active transaction."},
        {"directory of an open database", [&] { Database->SetDirectory("/tmp"); },
         "Cannot perform this operation on an open database."},
        {"remote activation", [&] {
             TTarnSession remote(&owner);
             remote.SetSessionName("Far");
             remote.SetSessionType(TSessionType::stRemote);
             remote.SetActive(true);
         },
         "11280"},
    };
    // MessageOf gives "" when nothing is raised, so a check that stays silent fails the substring
    // match too.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Title);
        EXPECT_THAT(MessageOf(c.Body), HasSubstr(c.Message));
    }
    // Ends the transaction left open by the "second transaction" case.
    Database->AbandonTransaction();
    EXPECT_FALSE(Database->InTransaction());
    // 150 is accepted without an error but isn't kept: the property reads 20 afterwards.
    session.SetProgressSteps(150);
    EXPECT_EQ(session.ProgressSteps(), 20);
    EXPECT_EQ(session.EngineVersion(), "3.24");
    EXPECT_EQ(session.LockRetryCount(), 15);
    EXPECT_EQ(session.LockWaitTime(), 100);
    // The literal is two backslashes, "remote db", a backslash and a space. The outer backslashes
    // and the space are cut off, the inner space stays.
    placed.SetRemoteDatabase("\\\\remote db\\ ");
    EXPECT_EQ(placed.RemoteDatabase(), "remote db");
    // The folder is kept whole, however long.
    const std::string longFolder = "/tmp/" + std::string(300, 'f');
    placed.SetDirectory(longFolder);
    EXPECT_EQ(placed.Directory().size(), longFolder.size());
}

TEST_F(TarnDatasetsComponents, AutomaticSessionNamesTakeTheLowestFreeNumber)
{
    TTarnComponentOwner owner;
    TTarnSession session(&owner);
    // The automatic name is built from the component name, an underscore and a number, so the
    // component name must be set first.
    session.SetName("Name");
    TTarnTable table(&owner);
    session.SetAutoSessionName(true);
    EXPECT_EQ(session.SessionName(), "Name_1");
    // The table was given no session name; it takes over that of the automatic session with the
    // same owner.
    EXPECT_EQ(table.SessionName(), "Name_1");
    EXPECT_THAT(MessageOf([&] { session.SetSessionName("x"); }),
                HasSubstr("Cannot perform this operation on the active auto-session."));
    EXPECT_THAT(MessageOf([&] { TTarnSession second(&owner); }), HasSubstr("This auto-session already exists."));
    TTarnComponentOwner otherOwner;
    TTarnSession other(&otherOwner);
    other.SetName("Name");
    other.SetAutoSessionName(true);
    // Number 1 is held by a session of another owner, so this one gets 2.
    EXPECT_EQ(other.SessionName(), "Name_2");
    // Frees number 1 while Name_2 is still in use; the third session then gets 1, not 3.
    session.SetAutoSessionName(false);
    TTarnComponentOwner thirdOwner;
    TTarnSession third(&thirdOwner);
    third.SetName("Name");
    third.SetAutoSessionName(true);
    EXPECT_EQ(third.SessionName(), "Name_1");
}

TEST_F(TarnDatasetsComponents, AnEncryptedTableOpensWithThePasswordItsSessionIsGiven)
{
    {
        // Creates the table through the engine session behind the default session. The block ends
        // the cursor's life before the component opens the same table.
        TDataSession& engine = *Sessions().FindSession({})->EngineSession();
        TDataDirectory& directory = engine.OpenDirectory("", Folder.Path());
        TTableDefinition definition = MakeDefinition(SimpleFields());
        definition.Encrypted = true;
        definition.Password = "s3cret";
        TDataCursor cursor(directory);
        cursor.SetTableName("SECRET");
        cursor.SetExclusive(true);
        cursor.CreateTable(definition);
        engine.CloseDirectory(&directory);
    }
    TTarnTable& table = MakeTable("SECRET");
    TTarnSession& standard = *Sessions().FindSession({});
    // Without this a password already held by the session could open the table and hide the
    // failure expected next.
    standard.RemoveAllPasswords();
    // No handler and no dialog: the open fails.
    EXPECT_NE(EngineErrorOf([&] { table.Open(); }), 0);
    EXPECT_FALSE(table.Active());
    int asked = 0;
    // The handler both supplies the password and asks for the open to go on. One call is enough
    // for the open to succeed.
    standard.OnPassword = [&](TTarnSession& session, bool& continueOpen) {
        ++asked;
        session.AddPassword("s3cret");
        continueOpen = true;
    };
    table.Open();
    EXPECT_TRUE(table.Active());
    EXPECT_EQ(asked, 1);
    // The handler refers to the local variable asked, and the default session isn't owned by this
    // test, so it must not keep the handler. The password is removed below for the same reason.
    standard.OnPassword = nullptr;
    table.Close();
    standard.RemoveAllPasswords();
}

} // namespace
} // namespace tarn::test
