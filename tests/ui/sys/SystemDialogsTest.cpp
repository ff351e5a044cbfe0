// The real dialogs behind the service, checked without showing them: the
// message box's buttons and rules, and how file and input dialogs are set up.
#include "platform/ui/MessageDialog.h"
#include "platform/ui/SystemDialogs.h"

#include "ui/QtPrinters.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tavix::ui;
using B = TMsgDlgBtn;
using R = TModalResult;

namespace {

// Leaves the caption and the default button as a new request has them, so the box applies its own
// rules for both unless a test sets them afterwards.
MessageRequest Request(TMsgDlgType type, TMsgDlgButtons buttons, const QString& text = "Text")
{
    MessageRequest request;
    request.type = type;
    request.text = text;
    request.buttons = buttons;
    return request;
}

// Names come in the order of the box's child list, so the comparison checks the order of the
// buttons as well as which ones exist.
QStringList ButtonNames(const MessageDialog& box)
{
    QStringList names;
    for (const QPushButton* button : box.findChildren<QPushButton*>())
        names << button->objectName();
    return names;
}

struct ButtonSetCase {
    const char* name;
    TMsgDlgButtons buttons;
    QStringList names;   // in the order shown
    B defaultButton;
    // The result when the box is dismissed without a button, as with the Escape key.
    R escapeResult;
};

TEST(SysMessageDialog, ButtonSetsOrderDefaultAndEscape)
{
    // The button set has no order of its own: {Help, OK} is shown as OK, Help. In these rows the
    // first button shown is the default. Escape gives mrCancel when Cancel is offered, mrNo for
    // Yes/No and mrOk where OK is the only answer; Abort/Retry/Ignore and Retry/All give mrCancel
    // although they have no such button.
    const ButtonSetCase cases[] = {
        {"OK", {B::mbOK}, {"OK"}, B::mbOK, R::mrOk},
        {"YesNo", mbYesNo, {"Yes", "No"}, B::mbYes, R::mrNo},
        {"YesNoCancel", mbYesNoCancel, {"Yes", "No", "Cancel"}, B::mbYes, R::mrCancel},
        {"OKCancel", mbOKCancel, {"OK", "Cancel"}, B::mbOK, R::mrCancel},
        {"AbortRetryIgnore", mbAbortRetryIgnore, {"Abort", "Retry", "Ignore"}, B::mbAbort, R::mrCancel},
        {"YesAllNoAllCancel", mbYesAllNoAllCancel, {"Yes", "No", "Cancel", "NoToAll", "YesToAll"}, B::mbYes,
         R::mrCancel},
        {"OKHelp", {B::mbHelp, B::mbOK}, {"OK", "Help"}, B::mbOK, R::mrOk},
        {"RetryAll", {B::mbAll, B::mbRetry}, {"Retry", "All"}, B::mbRetry, R::mrCancel},
    };
    for (const ButtonSetCase& c : cases) {
        SCOPED_TRACE(c.name);
        MessageDialog box(Request(TMsgDlgType::mtConfirmation, c.buttons));
        EXPECT_EQ(ButtonNames(box), c.names);
        EXPECT_EQ(box.DefaultButton(), c.defaultButton);
        // Fatal, because the next line dereferences the button.
        ASSERT_NE(box.Button(c.defaultButton), nullptr);
        EXPECT_TRUE(box.Button(c.defaultButton)->isDefault());
        EXPECT_EQ(box.EscapeResult(), c.escapeResult);
        // A plain QDialog would store 0 here, which ModalResultOfCode reads as mrCancel. The
        // Yes/No row needs mrNo, so the box has to store its own escape result when rejected.
        box.reject();
        EXPECT_EQ(ModalResultOfCode(box.result()), c.escapeResult);
    }
}

TEST(SysMessageDialog, EachButtonClosesWithItsModalResult)
{
    const std::pair<B, R> expected[] = {
        {B::mbYes, R::mrYes}, {B::mbNo, R::mrNo}, {B::mbOK, R::mrOk}, {B::mbCancel, R::mrCancel},
        {B::mbAbort, R::mrAbort}, {B::mbRetry, R::mrRetry}, {B::mbIgnore, R::mrIgnore}, {B::mbAll, R::mrAll},
        {B::mbNoToAll, R::mrNoToAll}, {B::mbYesToAll, R::mrYesToAll},
    };
    for (const auto& [button, result] : expected) {
        // Help is added to each box so that one box can show both behaviours: a button that leaves
        // it open and one that closes it.
        MessageDialog box(Request(TMsgDlgType::mtWarning, {button, B::mbHelp}));
        bool finished = false;
        // The finished signal tells whether the box closed. The box is never shown here, so its
        // visibility would say nothing.
        QObject::connect(&box, &QDialog::finished, [&finished](int) { finished = true; });
        box.Button(B::mbHelp)->click();
        EXPECT_FALSE(finished) << "Help must not close the box";
        box.Button(button)->click();
        EXPECT_TRUE(finished);
        // The result is cast directly, without ModalResultOfCode: a button stores the numeric
        // value of its modal result as the dialog code.
        EXPECT_EQ(static_cast<R>(box.result()), result);
        EXPECT_EQ(ModalResultOf(button), result);
    }
    // Help has no result of its own, which matches its leaving the box open.
    EXPECT_EQ(ModalResultOf(B::mbHelp), R::mrNone);
}

TEST(SysMessageDialog, ExplicitDefaultButtonWinsWhenOffered)
{
    MessageRequest request = Request(TMsgDlgType::mtConfirmation, mbYesNo);
    request.defaultButton = B::mbNo;
    EXPECT_EQ(MessageDialog(request).DefaultButton(), B::mbNo);
    request.defaultButton = B::mbCancel;  // not offered: the usual rule applies
    EXPECT_EQ(MessageDialog(request).DefaultButton(), B::mbYes);
}

TEST(SysMessageDialog, CaptionsAndPlainTextWithLineBreaks)
{
    // Captions used when the request brings none. An mtCustom box falls back to the application's
    // display name.
    const std::pair<TMsgDlgType, QString> captions[] = {
        {TMsgDlgType::mtWarning, "Warning"}, {TMsgDlgType::mtError, "Error"},
        {TMsgDlgType::mtInformation, "Information"}, {TMsgDlgType::mtConfirmation, "Confirm"},
        {TMsgDlgType::mtCustom, QApplication::applicationDisplayName()},
    };
    for (const auto& [type, caption] : captions)
        EXPECT_EQ(MessageDialog(Request(type, {B::mbOK})).windowTitle(), caption);

    // A lone carriage return counts as one line break and a CR LF pair also as one. So the two
    // returns after the colon become two newlines, and the pair before "end" becomes a single one.
    MessageRequest request =
        Request(TMsgDlgType::mtError, {B::mbOK}, "The query is interrupted with error:\r\r<b>bad</b>\r\nend");
    // A caption in the request takes precedence over the one derived from the type, which would be
    // "Error".
    request.caption = "Tavix";
    MessageDialog box(request);
    EXPECT_EQ(box.windowTitle(), "Tavix");
    const auto* message = box.findChild<QLabel*>("Message");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "The query is interrupted with error:\n\n<b>bad</b>\nend");
    // Plain text keeps markup in a message, such as the <b> here, visible as characters instead of
    // being rendered.
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_NE(box.findChild<QLabel*>("Image"), nullptr);
    // An mtCustom box has no icon, so the image label is not created at all.
    EXPECT_EQ(MessageDialog(Request(TMsgDlgType::mtCustom, {B::mbOK})).findChild<QLabel*>("Image"), nullptr);
}

struct MessageBoxCase {
    unsigned flags;
    TMsgDlgButtons buttons;
    TMsgDlgType type;
    B defaultButton;
};

TEST(SysMessageBox, FlagsMapToButtonsIconAndDefault)
{
    // The flags combine a button set, an icon and a default position. MB_DEFBUTTON2 with Yes/No
    // selects No, the second button. In the last row the third button does not exist, so the
    // default falls back to OK. Without an icon flag the type is mtCustom.
    const MessageBoxCase cases[] = {
        {MB_OK, {B::mbOK}, TMsgDlgType::mtCustom, B::mbOK},
        {MB_OKCANCEL | MB_ICONQUESTION, mbOKCancel, TMsgDlgType::mtConfirmation, B::mbOK},
        {MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, mbYesNo, TMsgDlgType::mtWarning, B::mbNo},
        {MB_YESNOCANCEL | MB_ICONINFORMATION | MB_DEFBUTTON3, mbYesNoCancel, TMsgDlgType::mtInformation,
         B::mbCancel},
        {MB_ABORTRETRYIGNORE | MB_ICONSTOP | MB_DEFBUTTON2, mbAbortRetryIgnore, TMsgDlgType::mtError, B::mbRetry},
        {MB_RETRYCANCEL | MB_ICONERROR, {B::mbRetry, B::mbCancel}, TMsgDlgType::mtError, B::mbRetry},
        {MB_OK | MB_DEFBUTTON3, {B::mbOK}, TMsgDlgType::mtCustom, B::mbOK},
    };
    for (const MessageBoxCase& c : cases) {
        SCOPED_TRACE(c.flags);
        const MessageRequest request = MessageBoxRequest("Text", "Caption", c.flags);
        EXPECT_TRUE(request.buttons == c.buttons);
        EXPECT_EQ(request.type, c.type);
        EXPECT_EQ(request.defaultButton, c.defaultButton);
        EXPECT_EQ(request.caption, "Caption");
    }
    // The Windows result codes equal the modal results, so callers can compare what MessageBox
    // returns with IDOK or IDNO.
    EXPECT_EQ(IDOK, static_cast<int>(R::mrOk));
    EXPECT_EQ(IDNO, static_cast<int>(R::mrNo));
}

// The two numberings meet in ModalResultOfCode. Accepted is 1 and so coincides with mrOk, Rejected
// is 0 and has to be translated to mrCancel, and a larger code such as that of mrNoToAll passes
// through unchanged.
TEST(SysModalResult, LibraryValuesAndDialogCodes)
{
    EXPECT_EQ(static_cast<int>(R::mrOk), 1);
    EXPECT_EQ(static_cast<int>(R::mrCancel), 2);
    EXPECT_EQ(static_cast<int>(R::mrYes), 6);
    EXPECT_EQ(static_cast<int>(R::mrYesToAll), 10);
    EXPECT_EQ(ModalResultOfCode(QDialog::Rejected), R::mrCancel);
    EXPECT_EQ(ModalResultOfCode(QDialog::Accepted), R::mrOk);
    EXPECT_EQ(ModalResultOfCode(static_cast<int>(R::mrNoToAll)), R::mrNoToAll);
}

TEST(SysFileDialogSetup, OpenDialogFiltersModeAndSelection)
{
    FileRequest request;
    request.title = "Select a file for data importing";
    request.filter = "Comma-delimited file (*.csv)|*.CSV|Text file (*.txt)|*.TXT;*.prn|All files (*.*)|*.*";
    request.filterIndex = 2;
    request.options = {TOpenOption::ofAllowMultiSelect};
    QFileDialog dialog;
    // Set before the configuration: Qt's own dialog contains the file system model that is
    // inspected below, which a native dialog would not offer.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    ConfigureFileDialog(dialog, request);

    EXPECT_EQ(dialog.windowTitle(), request.title);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog.nameFilters().size(), 3);
    // Positions count from 1 on both sides, so the 2 in the request comes back as 2.
    EXPECT_EQ(SelectedFilterIndex(dialog), 2);
    // Qt's own reading of our filter text: the patterns it will match with.
    const auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    // Patterns are given in both cases, as written first, so that "*.TXT" also finds "*.txt" files
    // where matching is case-sensitive.
    EXPECT_EQ(model->nameFilters(), (QStringList{"*.TXT", "*.txt", "*.prn", "*.PRN"}));
    dialog.selectNameFilter(dialog.nameFilters().at(2));
    // "*.*" is turned into "*", since the literal pattern would leave out names without a dot.
    EXPECT_EQ(model->nameFilters(), QStringList{"*"});
    // The list index 2 used above is zero-based, so it corresponds to filter position 3.
    EXPECT_EQ(SelectedFilterIndex(dialog), 3);
}

TEST(SysFileDialogSetup, SaveDialogOverwritePromptAndDefaultSuffix)
{
    FileRequest request;
    request.save = true;
    request.filter = "Import specification|*.KVI|All files (*.*)|*.*";
    request.defaultExt = "kvi";
    request.filterIndex = 7;  // out of range: the first filter
    QFileDialog plain;
    ConfigureFileDialog(plain, request);
    EXPECT_EQ(plain.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(plain.defaultSuffix(), "kvi");
    // Qt asks before overwriting unless told otherwise, so the missing ofOverwritePrompt has to be
    // turned into an explicit option.
    EXPECT_TRUE(plain.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(SelectedFilterIndex(plain), 1);

    request.options = {TOpenOption::ofOverwritePrompt};
    // A new dialog, so that options set on the first one cannot affect this check.
    QFileDialog prompting;
    ConfigureFileDialog(prompting, request);
    EXPECT_FALSE(prompting.testOption(QFileDialog::DontConfirmOverwrite));
}

TEST(SysFileDialogSetup, OpenModeFollowsMustExist)
{
    FileRequest request;
    QFileDialog any;
    ConfigureFileDialog(any, request);
    // Without ofFileMustExist an open dialog also accepts a name that does not exist yet.
    EXPECT_EQ(any.fileMode(), QFileDialog::AnyFile);
    request.options = {TOpenOption::ofFileMustExist};
    QFileDialog existing;
    ConfigureFileDialog(existing, request);
    EXPECT_EQ(existing.fileMode(), QFileDialog::ExistingFile);
}

TEST(SysInputDialogSetup, PasswordIsMasked)
{
    // The fields are, in order, the window title, the prompt, the initial value and the password
    // flag.
    InputRequest request{"Authorization", "Password:", "old", true};
    QInputDialog masked;
    ConfigureInputDialog(masked, request);
    EXPECT_EQ(masked.textEchoMode(), QLineEdit::Password);
    EXPECT_EQ(masked.labelText(), "Password:");
    EXPECT_EQ(masked.windowTitle(), "Authorization");

    request.password = false;
    QInputDialog plain;
    ConfigureInputDialog(plain, request);
    EXPECT_EQ(plain.textEchoMode(), QLineEdit::Normal);
    EXPECT_EQ(plain.textValue(), "old");
}

} // namespace

namespace {

// No scripted scope is active here, so the requests reach the real service. On the offscreen
// platform it ends the process with a message instead of waiting for an answer that cannot come.
TEST(SysSystemDialogs, RefuseModalWindowsNobodyCanSee)
{
    if (QGuiApplication::platformName() != "offscreen")
        GTEST_SKIP() << "only the offscreen platform has nobody to answer";
    // The threadsafe style starts the test binary afresh for the child process instead of
    // continuing from a fork, which matters once Qt may have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(MessageDlg("Unanswerable", TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}),
                 "Message box \"Unanswerable\" opened on the offscreen platform, where nobody can answer it");
    // Windows run through Execute are refused in the same way as message boxes, and are named by
    // class and title.
    EXPECT_DEATH(
        {
            QDialog window;
            window.setWindowTitle("Options");
            Execute(window);
        },
        "Window QDialog \"Options\" opened on the offscreen platform");
}

} // namespace
