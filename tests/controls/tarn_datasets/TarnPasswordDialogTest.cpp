// The session's password window, answered by script: its buttons' states,
// Add, Remove and OK reaching the session, and an encrypted table opened
// with the password typed into it.
#include "controls/TarnPasswordDialog.h"

#include "isam/tarn_tables/TablesTestSupport.h"

#include "isam/dataset/ComponentOwner.h"
#include "isam/dataset/TarnDatabase.h"
#include "isam/dataset/TarnSession.h"
#include "isam/dataset/TarnTable.h"
#include "platform/ui/ScriptedDialogs.h"

#include <QLineEdit>
#include <QPushButton>

namespace tarn::test {
namespace {

// The tests share the default session, found under an empty name, so passwords are cleared both
// before and after each test. Otherwise a password left by one test could open the encrypted table
// of another without any window.
class TarnDatasetsPasswordDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The returned service is the one in place before, kept so that TearDown can put it back.
        previous_ = tavix::ui::InstallDialogService(&script_);
        tavix::controls::InstallTarnPasswordDialog();
        Sessions().FindSession({})->RemoveAllPasswords();
    }
    void TearDown() override
    {
        // The check for scripted windows that never appeared comes first. The old service is then
        // restored before script_ is destroyed with the fixture, so the installed pointer does not
        // dangle.
        script_.VerifyAllConsumed();
        tavix::ui::InstallDialogService(previous_);
        SessionPasswordDialog() = nullptr;
        Sessions().FindSession({})->RemoveAllPasswords();
    }

    // Creates the table through the engine rather than the dataset classes. EngineSession() is
    // dereferenced unchecked, and the calling test activates the session first.
    void CreateEncryptedTable(const std::string& folder, const std::string& password)
    {
        TDataSession& engine = *Sessions().FindSession({})->EngineSession();
        TDataDirectory& directory = engine.OpenDirectory("", folder);
        TTableDefinition definition = MakeDefinition(SimpleFields());
        definition.Encrypted = true;
        definition.Password = password;
        TDataCursor cursor(directory);
        cursor.SetTableName("SECRET");
        cursor.SetExclusive(true);
        cursor.CreateTable(definition);
        engine.CloseDirectory(&directory);
    }

    // Complaints from the script become non-fatal test failures, so the test body runs on after
    // one.
    tavix::ui::ScriptedDialogs script_{[](const QString& message) { ADD_FAILURE() << message.toStdString(); }};
    tavix::ui::DialogService* previous_ = nullptr;
};

TEST_F(TarnDatasetsPasswordDialog, ButtonsFollowTheTextAndReachTheSession)
{
    TTarnSession& session = *Sessions().FindSession({});
    session.SetActive(true);
    // The window is built directly and never shown modally, so this test needs no scripted answer.
    tavix::controls::TTarnPasswordDialog dialog(session);
    EXPECT_EQ(dialog.windowTitle(), "Enter password");
    EXPECT_EQ(dialog.edPassword->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(dialog.btnAdd->isEnabled());
    EXPECT_FALSE(dialog.btnRemove->isEnabled());
    EXPECT_FALSE(dialog.btnOk->isEnabled());
    EXPECT_TRUE(dialog.btnRemoveAll->isEnabled());
    dialog.edPassword->setText("one");
    EXPECT_TRUE(dialog.btnAdd->isEnabled());
    EXPECT_TRUE(dialog.btnOk->isEnabled());
    // click() runs the connected handlers before it returns and does nothing on a disabled button,
    // so the results can be checked at once.
    dialog.btnAdd->click();
    EXPECT_TRUE(session.EngineSession()->HasPassword("one"));
    EXPECT_TRUE(dialog.edPassword->text().isEmpty());
    // A password was added: OK stays possible with an empty text.
    EXPECT_TRUE(dialog.btnOk->isEnabled());
    EXPECT_FALSE(dialog.btnAdd->isEnabled());
    // Add emptied the edit, so the text has to be typed again: Remove works on the typed password.
    dialog.edPassword->setText("one");
    dialog.btnRemove->click();
    EXPECT_FALSE(session.EngineSession()->HasPassword("one"));
    dialog.edPassword->setText("two");
    dialog.btnAdd->click();
    // "one" is already gone, so the list holds just "two" when everything is removed.
    dialog.btnRemoveAll->click();
    EXPECT_EQ(session.EngineSession()->PasswordCount(), 0u);
}

TEST_F(TarnDatasetsPasswordDialog, TheTypedPasswordOpensAnEncryptedTable)
{
    TTablesFolder folder;
    Sessions().FindSession({})->SetActive(true);
    CreateEncryptedTable(folder.Path(), "open sesame");
    // Declared before the database and the table, so it is destroyed after both.
    TTarnComponentOwner owner;
    TTarnDatabase database(&owner);
    database.SetDatabaseName("dbSecret");
    database.SetDirectory(folder.Path());
    TTarnTable table(&owner);
    table.SetDatabaseName("dbSecret");
    table.SetTableName("SECRET");

    // Cancel: the table stays closed.
    script_.ExpectWindow("TarnPasswordDialog", tavix::ui::TModalResult::mrCancel);
    // Open() raises the window during the call, so its answer is queued beforehand. The Cancel
    // also shows that creating the table left no usable password in the session, or no window
    // would have been needed.
    EXPECT_NE(EngineErrorOf([&] { table.Open(); }), 0);
    EXPECT_FALSE(table.Active());

    // OK adds the typed text even without "&Add".
    script_.ExpectWindow("TarnPasswordDialog", [](QDialog& dialog) {
        // The cast is unchecked and relies on the window name given to ExpectWindow. The lambda
        // runs inside table.Open(), while the window is waiting for its answer.
        auto& window = static_cast<tavix::controls::TTarnPasswordDialog&>(dialog);
        window.edPassword->setText("open sesame");
        window.btnOk->click();
    });
    table.Open();
    EXPECT_TRUE(table.Active());
    table.Close();
}

} // namespace
} // namespace tarn::test
