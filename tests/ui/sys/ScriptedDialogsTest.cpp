// The scripted answerer: expected dialogs get their scripted answers, anything
// else fails the test at once and is answered Cancel, and modal windows opened
// behind the service's back are closed instead of waiting for a user.
#include "platform/ui/DialogScript.h"
#include "ui/QtPrinters.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace tavix::ui;
using B = TMsgDlgBtn;
using R = TModalResult;

namespace {

// Stands in for the GoogleTest binding where a test examines the failures themselves.
struct Failures {
    // Failure texts in the order they were reported. Tests index into this list, so they assert
    // its size first.
    QStringList messages;
    // The returned handler holds a pointer to this object, so a Failures must stay in place and
    // outlive the scope it is given to. The scope may still report while it is being destroyed,
    // which is why tests declare Failures before the block that holds the scope.
    FailureHandler Handler()
    {
        return [this](const QString& message) { messages << message; };
    }
};

// Expectations are used up in the order they were queued. The text only has to occur in the
// dialog: "start the import" matches the longer question, and an empty text matches the "Locked"
// box whatever it says.
TEST(SysDialogService, ExpectedMessageBoxIsAnswered)
{
    DialogScript dialogs;
    dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, "Delete a record?", R::mrOk);
    dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, "start the import", R::mrNo);
    dialogs.ExpectMessage(TMsgDlgType::mtWarning, "", R::mrRetry);

    EXPECT_EQ(MessageDlg("Delete a record?", TMsgDlgType::mtConfirmation, mbOKCancel), R::mrOk);
    EXPECT_EQ(MessageDlg("Do you want to start the import process?", TMsgDlgType::mtConfirmation, mbYesNo), R::mrNo);
    EXPECT_EQ(MessageDlg("Locked", TMsgDlgType::mtWarning, mbAbortRetryIgnore), R::mrRetry);
    // Expectations still pending when the scope ends would be reported as failures; zero here
    // shows that the three calls used up the three expectations.
    EXPECT_EQ(dialogs.Pending(), 0u);
    // The log records what the program showed, with its full text, not the fragment the script was
    // looking for.
    EXPECT_EQ(dialogs.Log(), (QStringList{"message box (mtConfirmation) \"Delete a record?\"",
                                          "message box (mtConfirmation) \"Do you want to start the import process?\"",
                                          "message box (mtWarning) \"Locked\""}));
}

TEST(SysDialogService, UnexpectedMessageBoxFailsTheTestAtOnce)
{
    // The macro requires exactly one non-fatal failure containing the given text. The inner
    // EXPECT_EQ must therefore pass: if the box were not answered mrCancel, a second failure would
    // break the outer check as well.
    EXPECT_NONFATAL_FAILURE(
        {
            DialogScript dialogs;
            EXPECT_EQ(MessageDlg("Disk full", TMsgDlgType::mtError, {B::mbOK}), R::mrCancel);
        },
        "Unexpected message box (mtError) \"Disk full\"; no dialog was expected");

    Failures failures;
    {
        // The handler takes the place of GoogleTest reporting, so these failures are collected as
        // plain text and the test itself can still pass.
        ScriptedDialogsScope dialogs(failures.Handler());
        EXPECT_EQ(MessageDlg("Overwrite?", TMsgDlgType::mtConfirmation, mbYesNo), R::mrCancel);
        QString name = "a";
        // For an input query, the Cancel answer means a false result and an untouched variable, so
        // the name is still "a" afterwards.
        EXPECT_FALSE(InputQuery("Rename", "New name:", name));
        EXPECT_EQ(name, "a");
    }
    // Fatal on purpose: the lines below index the list, and a shorter list would be read out of
    // range.
    ASSERT_EQ(failures.messages.size(), 2);
    EXPECT_TRUE(failures.messages[0].contains("Overwrite?"));
    EXPECT_TRUE(failures.messages[1].contains("input query \"Rename\" \"New name:\""));
}

// One way for a request to disagree with the script. The expectation is queued first, then the
// request is made, and the one resulting message is searched for the failure text.
struct MismatchCase {
    const char* name;
    std::function<void(ScriptedDialogs&)> expect;
    std::function<void()> request;
    // A fragment of the message, not the whole of it, so a row can check only the part that
    // distinguishes its case.
    const char* failure;
};

TEST(SysDialogService, MismatchedDialogFailsAndConsumesTheExpectation)
{
    // The first three rows ask for something other than what was expected. The last three match
    // the expectation but carry an answer the dialog cannot give: a button that is not offered,
    // mrNone for a box whose Help button closes nothing, and two files for an open dialog without
    // multi-selection.
    const MismatchCase cases[] = {
        {"WrongType", [](ScriptedDialogs& d) { d.ExpectMessage(TMsgDlgType::mtWarning, "", R::mrOk); },
         [] { MessageDlg("Gone", TMsgDlgType::mtError, {B::mbOK}); },
         "Unexpected message box (mtError) \"Gone\"; expected message box (mtWarning)"},
        {"WrongText", [](ScriptedDialogs& d) { d.ExpectMessage(TMsgDlgType::mtError, "Disk full", R::mrOk); },
         [] { MessageDlg("Gone", TMsgDlgType::mtError, {B::mbOK}); },
         "expected message box (mtError) matching \"Disk full\""},
        {"WrongKind", [](ScriptedDialogs& d) { d.ExpectInput("Table name", QString("t1")); },
         [] {
             QString folder;
             // The folder picker is a different kind of dialog from the queued input query, so
             // kind is compared as well as text.
             SelectDirectory("Folder", "", folder);
         },
         "Unexpected folder picker \"Folder\"; expected input query matching \"Table name\""},
        {"AnswerNotOffered", [](ScriptedDialogs& d) { d.ExpectMessage(TMsgDlgType::mtConfirmation, "", R::mrYes); },
         [] { EXPECT_EQ(MessageDlg("Sure?", TMsgDlgType::mtConfirmation, mbOKCancel), R::mrCancel); },
         "answers mrYes to message box (mtConfirmation) \"Sure?\", which has no such button"},
        {"HelpIsNoAnswer", [](ScriptedDialogs& d) { d.ExpectMessage(TMsgDlgType::mtInformation, "", R::mrNone); },
         [] { MessageDlg("Info", TMsgDlgType::mtInformation, {B::mbOK, B::mbHelp}); },
         "answers mrNone"},
        {"TwoFilesForOne", [](ScriptedDialogs& d) { d.ExpectOpenFile("", {"/a", "/b"}); },
         [] { EXPECT_FALSE(TOpenDialog().Execute()); }, "chooses 2 files in open dialog"},
    };
    for (const MismatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh collector for each row, so that messages from one case cannot be counted in the
        // next.
        Failures failures;
        {
            ScriptedDialogsScope dialogs(failures.Handler());
            c.expect(dialogs);
            c.request();
            // A mismatch still consumes its expectation. Otherwise the end of the scope would add
            // a "was never shown" message for the same mistake, and the count of one below would
            // not hold.
            EXPECT_EQ(dialogs.Pending(), 0u);
        }
        ASSERT_EQ(failures.messages.size(), 1) << failures.messages.join('\n').toStdString();
        EXPECT_TRUE(failures.messages[0].contains(c.failure)) << failures.messages[0].toStdString();
    }
}

TEST(SysDialogService, ExpectationsNeverShownFailAtTheEndOfTheScope)
{
    // The failure is raised when the script object is destroyed at the closing brace. That brace
    // has to lie inside the macro's statement for the failure to be caught.
    EXPECT_NONFATAL_FAILURE(
        {
            DialogScript dialogs;
            dialogs.ExpectMessage(TMsgDlgType::mtConfirmation, "Delete", R::mrYes);
        },
        "Expected message box (mtConfirmation) matching \"Delete\" was never shown");

    Failures failures;
    {
        ScriptedDialogsScope dialogs(failures.Handler());
        // The Expect calls return the script, so they can be chained. Both expectations are left
        // unused on purpose.
        dialogs.ExpectSaveFile("Export to", "/tmp/x.csv").ExpectWindow("frmOptions", R::mrOk);
    }
    // Read only after the block, because the messages appear when the scope is destroyed.
    // Leftovers are reported one by one, in the order they were queued.
    EXPECT_EQ(failures.messages,
              (QStringList{"Expected save dialog matching \"Export to\" was never shown",
                           "Expected modal window matching \"frmOptions\" was never shown"}));
}

TEST(SysDialogService, ScopesNestAndRestoreThePreviousService)
{
    // Remembers the service in place before any scope exists, to compare addresses at the end.
    DialogService* const system = &Dialogs();
    Failures failures;
    {
        ScriptedDialogsScope outer(failures.Handler());
        EXPECT_EQ(&Dialogs(), &outer);
        {
            // A scope installs itself as the current service and, on destruction, puts back the
            // one it replaced. Scopes must therefore end in the reverse order of their creation,
            // which the nested blocks guarantee.
            ScriptedDialogsScope inner(failures.Handler());
            EXPECT_EQ(&Dialogs(), &inner);
        }
        EXPECT_EQ(&Dialogs(), &outer);
    }
    EXPECT_EQ(&Dialogs(), system);
    EXPECT_TRUE(failures.messages.isEmpty());
}

TEST(SysDialogService, ScriptedAnswersReachTheCaller)
{
    DialogScript dialogs;
    // A function in place of a fixed answer receives the live request. It can check what the
    // caller passed in, and what it writes to value reaches the caller when it returns true.
    dialogs.ExpectInput("Table name", [](InputRequest& request) {
        EXPECT_EQ(request.value, "Customers");
        EXPECT_FALSE(request.password);
        request.value = "Clients";
        return true;
    });
    dialogs.ExpectInput("Password", [](InputRequest& request) {
        EXPECT_TRUE(request.password);
        request.value = "s3cret";
        return true;
    });
    // An empty optional stands for the user cancelling.
    dialogs.ExpectInput("Table name", std::nullopt);
    dialogs.ExpectInput("Value", std::nullopt);
    // The text is looked for in the caption too: the MessageBox call below has "Caption" only as
    // its title, and its warning icon flag makes it an mtWarning box.
    dialogs.ExpectMessage(TMsgDlgType::mtWarning, "Caption", R::mrNo);
    // ShowMessage arrives as an mtCustom box, so it needs an expectation like other message boxes.
    dialogs.ExpectMessage(TMsgDlgType::mtCustom, "Done", R::mrOk);
    dialogs.ExpectFolder("Select folder", QString("/srv/data"));
    dialogs.ExpectFolder("Select folder", std::nullopt);
    dialogs.ExpectFont(QFont("Courier New", 12));
    dialogs.ExpectColour(QColor(Qt::red));
    dialogs.ExpectColour(std::nullopt);

    QString name = "Customers";
    EXPECT_TRUE(InputQuery("Rename", "Table name:", name));
    EXPECT_EQ(name, "Clients");
    QString password;
    EXPECT_TRUE(InputQuery("Authorization", "Password:", password, true));
    EXPECT_EQ(password, "s3cret");
    // Cancelled by the script: the result is false and the name keeps "Clients" from the earlier
    // accepted query.
    EXPECT_FALSE(InputQuery("Rename", "Table name:", name));
    EXPECT_EQ(name, "Clients");
    // InputBox has no success flag. When cancelled it returns the default it was given, here "7".
    EXPECT_EQ(InputBox("Fill", "Value:", "7"), "7");
    EXPECT_EQ(MessageBox("Text", "Caption", MB_YESNO | MB_ICONWARNING), IDNO);
    ShowMessage("Done");
    QString folder = "/tmp";
    EXPECT_TRUE(SelectDirectory("Select folder", "", folder));
    EXPECT_EQ(folder, "/srv/data");
    // Cancelling leaves the folder variable at the earlier choice instead of clearing it.
    EXPECT_FALSE(SelectDirectory("Select folder", "", folder));
    EXPECT_EQ(folder, "/srv/data");

    TFontDialog fontDialog;
    ASSERT_TRUE(fontDialog.Execute());
    EXPECT_EQ(fontDialog.Font().family(), "Courier New");
    EXPECT_EQ(fontDialog.Font().pointSize(), 12);
    TColorDialog colorDialog;
    colorDialog.SetColor(Qt::blue);
    EXPECT_TRUE(colorDialog.Execute());
    EXPECT_EQ(colorDialog.Color(), QColor(Qt::red));
    // The second run is cancelled, so the colour stays at the red accepted before and does not
    // return to the blue set at first.
    EXPECT_FALSE(colorDialog.Execute());
    EXPECT_EQ(colorDialog.Color(), QColor(Qt::red));
}

TEST(SysDialogService, OpenDialogReturnsFilesAndFilterIndex)
{
    DialogScript dialogs;
    // The request carries data both ways: files comes in holding the preset name and goes out
    // holding the choice. "Select a file" is enough to match the longer title set below.
    dialogs.ExpectFile(DialogKind::OpenFile, "Select a file", [](FileRequest& request) {
        EXPECT_EQ(request.filter, "Text|*.txt|All files (*.*)|*.*");
        EXPECT_EQ(request.initialDir, "/srv");
        EXPECT_EQ(request.files, QStringList{"/srv/old.txt"});
        EXPECT_TRUE(request.options.Contains(TOpenOption::ofAllowMultiSelect));
        request.files = {"/srv/a.txt", "/srv/b.TXT"};
        // Filter positions count from 1, so 2 means the "All files" entry of this two-part filter.
        request.filterIndex = 2;
        return true;
    });
    // An empty file list is how the script cancels a file dialog.
    dialogs.ExpectOpenFile("Select a file", {});

    TOpenDialog open;
    open.SetTitle("Select a file for data importing");
    open.SetFilter("Text|*.txt|All files (*.*)|*.*");
    open.SetInitialDir("/srv");
    open.SetFileName("/srv/old.txt");
    open.SetOptions({TOpenOption::ofAllowMultiSelect});
    ASSERT_TRUE(open.Execute());
    EXPECT_EQ(open.Files(), (QStringList{"/srv/a.txt", "/srv/b.TXT"}));
    // With several files chosen, FileName is the first entry of Files.
    EXPECT_EQ(open.FileName(), "/srv/a.txt");
    EXPECT_EQ(open.FilterIndex(), 2);

    // A cancelled run must not disturb the dialog object: name and filter index stay as the
    // accepted run left them.
    EXPECT_FALSE(open.Execute());
    EXPECT_EQ(open.FileName(), "/srv/a.txt");
    EXPECT_EQ(open.FilterIndex(), 2);
}

// The default extension is added only to a name that has none. "/tmp/report" with "KVP" becomes
// "/tmp/report.KVP", with the case of the extension kept, while "/tmp/report.pdf" comes back
// unchanged.
TEST(SysDialogService, SaveDialogAppendsDefaultExt)
{
    DialogScript dialogs;
    dialogs.ExpectFile(DialogKind::SaveFile, "Export to", [](FileRequest& request) {
        EXPECT_TRUE(request.save);
        EXPECT_TRUE(request.options.Contains(TOpenOption::ofOverwritePrompt));
        request.files = {"/tmp/report"};
        return true;
    });
    dialogs.ExpectSaveFile("Export to", "/tmp/report.pdf");

    TSaveDialog save;
    save.SetTitle("Export to");
    save.SetDefaultExt("KVP");
    save.SetOptions({TOpenOption::ofOverwritePrompt});
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName(), "/tmp/report.KVP");
    // Files must carry the extension too, not only FileName.
    EXPECT_EQ(save.Files(), QStringList{"/tmp/report.KVP"});
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName(), "/tmp/report.pdf");
}

// A window that checks its input on OK the way the program's windows do: a
// missing name is reported in a message box and the window stays open.
class TfrmTestName : public QDialog {
    Q_OBJECT
public:
    TfrmTestName()
    {
        // Scripts can find the window by this object name, by its class name or by its title, and
        // they find the child widgets by their object names, so the names here are part of the
        // tests.
        setObjectName("frmTestName");
        setWindowTitle("Rename table");
        edName = new QLineEdit(this);
        edName->setObjectName("edName");
        btnOK = new QPushButton("OK", this);
        btnOK->setObjectName("btnOK");
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(edName);
        layout->addWidget(btnOK);
        connect(btnOK, &QPushButton::clicked, this, &TfrmTestName::btnOKClick);
    }

    QLineEdit* edName;
    QPushButton* btnOK;
    // Set on the first show and never reset, so it tells whether the window ever appeared, even
    // after it has closed.
    bool shown = false;

protected:
    void showEvent(QShowEvent* event) override
    {
        shown = true;
        QDialog::showEvent(event);
    }

private:
    void btnOKClick()
    {
        // The nested box goes through the same dialog service as the window, so a script that
        // clicks OK with an empty name has to expect this message as well.
        if (edName->text().isEmpty()) {
            MessageDlg("Name is required", TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
            return;
        }
        // Ends the dialog with QDialog::Accepted, which the caller of Execute receives as mrOk.
        accept();
    }
};

TEST(SysDialogService, ModalWindowIsDrivenByScript)
{
    DialogScript dialogs;
    // The function runs while the window is open and plays the user. It captures the script itself
    // because it adds a further expectation along the way.
    dialogs.ExpectWindow("frmTestName", [&dialogs](QDialog& dialog) {
        auto& form = dynamic_cast<TfrmTestName&>(dialog);
        EXPECT_TRUE(form.shown);
        // The form is set modal below, yet no modal widget is active while the script drives it.
        // The last check of this test makes sure the modal flag is back afterwards.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // Must be queued before the click: click() runs the handler at once, and the box is
        // requested before click() returns.
        dialogs.ExpectMessage(TMsgDlgType::mtWarning, "Name is required", R::mrOk);
        form.findChild<QPushButton*>("btnOK")->click();
        // The missing name was reported and the handler returned without accept(), so the window
        // is still open for a second attempt.
        EXPECT_TRUE(form.isVisible());
        form.findChild<QLineEdit*>("edName")->setText("Orders");
        form.findChild<QPushButton*>("btnOK")->click();
    });

    TfrmTestName form;
    form.setModal(true);
    EXPECT_EQ(Execute(form), R::mrOk);
    EXPECT_EQ(form.edName->text(), "Orders");
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(form.isModal());
}

} // namespace

namespace tavix::uitest {

// Placed in a named namespace so that its meta-object class name carries the qualifier. The test
// below matches it both by the bare name and by the full one.
class TfrmQualified : public QDialog {
    Q_OBJECT
};

} // namespace tavix::uitest

namespace {

TEST(SysDialogService, ModalWindowsMatchAndReturnTheirResult)
{
    DialogScript dialogs;
    // A window expectation may name the class, part of the title, or nothing at all, which accepts
    // whatever window comes next. A fixed result is returned without any script touching the
    // window.
    dialogs.ExpectWindow("TfrmTestName", R::mrYes);
    dialogs.ExpectWindow("Rename", R::mrCancel);
    // Rejecting and closing are two ways for a user to leave a window; both must reach the caller
    // as mrCancel.
    dialogs.ExpectWindow("", [](QDialog& dialog) { dialog.reject(); });
    dialogs.ExpectWindow("", [](QDialog& dialog) { dialog.close(); });
    dialogs.ExpectWindow("TfrmQualified", R::mrNoToAll);
    dialogs.ExpectWindow("tavix::uitest::TfrmQualified", R::mrAll);

    // The same form object is executed four times, so a run must leave it fit to be run again.
    TfrmTestName form;
    EXPECT_EQ(Execute(form), R::mrYes);
    EXPECT_EQ(Execute(form), R::mrCancel);
    EXPECT_EQ(Execute(form), R::mrCancel);
    EXPECT_EQ(Execute(form), R::mrCancel);
    tavix::uitest::TfrmQualified qualified;
    EXPECT_EQ(Execute(qualified), R::mrNoToAll);
    EXPECT_EQ(Execute(qualified), R::mrAll);
}

// Two failures are expected in sequence. The click opens an unexpected box, which is reported and
// answered Cancel; the window then stays open, and its script ends without closing it. That is the
// second failure, after which the window is closed and returns mrCancel.
TEST(SysDialogService, WindowLeftOpenByItsScriptFails)
{
    Failures failures;
    {
        ScriptedDialogsScope dialogs(failures.Handler());
        dialogs.ExpectWindow("frmTestName", [](QDialog& dialog) {
            dialog.findChild<QPushButton*>("btnOK")->click();  // stays: nested box unexpected
        });
        TfrmTestName form;
        EXPECT_EQ(Execute(form), R::mrCancel);
        EXPECT_FALSE(form.isVisible());
    }
    ASSERT_EQ(failures.messages.size(), 2);
    EXPECT_TRUE(failures.messages[0].contains("Unexpected message box (mtWarning) \"Name is required\""));
    EXPECT_TRUE(failures.messages[1].contains("window TfrmTestName (frmTestName) \"Rename table\" is still open"));
}

TEST(SysDialogService, UnexpectedWindowIsNeitherShownNorRun)
{
    Failures failures;
    {
        ScriptedDialogsScope dialogs(failures.Handler());
        TfrmTestName form;
        EXPECT_EQ(Execute(form), R::mrCancel);
        // The window is refused before it is shown, so code in its show event does not run.
        EXPECT_FALSE(form.shown);
    }
    ASSERT_EQ(failures.messages.size(), 1);
    EXPECT_TRUE(failures.messages[0].contains("Unexpected window TfrmTestName (frmTestName)"));
}

// Closes a modal window the watchdog failed to close, so a broken watchdog
// fails the test instead of hanging it. Never fires while the watchdog works.
class LeftoverModalCloser {
public:
    LeftoverModalCloser()
    {
        // The lambda uses this object, but the timer is a member and is destroyed with it, so the
        // callback cannot outlive what it refers to.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                leftover = true;
                modal->done(QDialog::Rejected);
            }
        });
        // The timer repeats, so a second stuck window is closed on a later tick. It fires inside
        // the event loop that exec() runs, which is what lets it break a hang.
        timer_.start(5000);
    }
    bool leftover = false;

private:
    QTimer timer_;
};

TEST(SysModalWatchdog, ClosesMessageBoxesThatBypassTheService)
{
    Failures failures;
    LeftoverModalCloser closer;
    {
        ScriptedDialogsScope dialogs(failures.Handler());
        QMessageBox box(QMessageBox::Warning, "Tavix", "Bypassed the service", QMessageBox::Ok);
        // exec() blocks in its own event loop. The test goes on only because the watchdog closes
        // the box from inside that loop.
        box.exec();
        QDialog plain;
        plain.setObjectName("frmPlain");
        // The second window checks that the watchdog keeps working after its first catch, and that
        // the caller sees an ordinary rejection.
        EXPECT_EQ(plain.exec(), QDialog::Rejected);
    }
    // If the fallback had closed a window, the test would have got this far without the watchdog
    // doing its work.
    EXPECT_FALSE(closer.leftover);
    ASSERT_EQ(failures.messages.size(), 2);
    EXPECT_TRUE(failures.messages[0].contains("QMessageBox"));
    EXPECT_TRUE(failures.messages[0].contains("with text \"Bypassed the service\""));
    EXPECT_TRUE(failures.messages[1].contains("window QDialog (frmPlain)"));
}

TEST(SysModalWatchdog, ReportsThroughGoogleTest)
{
    LeftoverModalCloser closer;
    EXPECT_NONFATAL_FAILURE(
        {
            DialogScript dialogs;
            QDialog plain;
            plain.exec();
        },
        "was opened outside the dialog service; it was closed");
    EXPECT_FALSE(closer.leftover);
}

} // namespace

#include "ScriptedDialogsTest.moc"
