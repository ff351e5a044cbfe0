// The dialog service: every modal interaction of the program (message boxes,
// input prompts, file, folder, font and colour dialogs, modal windows, pop-up
// menus) goes through the one installed DialogService, so tests can answer it
// by script.
#pragma once

#include "platform/ui/EnumSet.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <optional>

class QAction;
class QDialog;
class QMenu;

namespace tavix::ui {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Declared in the order the buttons appear in a message box.
enum class TMsgDlgBtn {
    mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp
};
using TMsgDlgButtons = EnumSet<TMsgDlgBtn>;

inline constexpr TMsgDlgButtons mbYesNo{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo};
inline constexpr TMsgDlgButtons mbYesNoCancel{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel};
inline constexpr TMsgDlgButtons mbYesAllNoAllCancel{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbYesToAll, TMsgDlgBtn::mbNo,
                                                    TMsgDlgBtn::mbNoToAll, TMsgDlgBtn::mbCancel};
inline constexpr TMsgDlgButtons mbOKCancel{TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel};
inline constexpr TMsgDlgButtons mbAbortRetryIgnore{TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore};
inline constexpr TMsgDlgButtons mbAbortIgnore{TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbIgnore};

// The values are the library's; a QDialog that calls done(int(TModalResult::mrYes))
// reports mrYes, accept() reports mrOk, reject() and closing report mrCancel.
enum class TModalResult : int {
    mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5,
    mrYes = 6, mrNo = 7, mrAll = 8, mrNoToAll = 9, mrYesToAll = 10
};

// The modal result a message-box button closes the box with (mrNone for Help,
// which does not close it).
TModalResult ModalResultOf(TMsgDlgBtn button);

enum class TOpenOption { ofOverwritePrompt, ofAllowMultiSelect, ofFileMustExist };
using TOpenOptions = EnumSet<TOpenOption>;

// What the service is asked; the Ask/Choose functions fill in the answer.
struct MessageRequest {
    TMsgDlgType type = TMsgDlgType::mtInformation;
    QString caption;                          // empty: the type's own caption
    QString text;
    TMsgDlgButtons buttons{TMsgDlgBtn::mbOK};
    std::optional<TMsgDlgBtn> defaultButton;  // empty: OK, else Yes, else the first
};

struct InputRequest {
    QString caption;
    QString prompt;
    QString value;          // initial text in, the entered text out
    bool password = false;  // masks the entry
};

struct FileRequest {
    bool save = false;
    QString title;
    QString initialDir;
    QString filter;         // "Description|*.ext;*.ex2|Description2|*.*"
    int filterIndex = 1;    // 1-based in and out
    QString defaultExt;     // without the dot; appended to a name that has none
    TOpenOptions options;
    QStringList files;      // the current name in (at most one), the chosen ones out
};

struct FolderRequest {
    QString caption;
    QString root;
    QString directory;      // initial folder in, the chosen one out
};

// Implemented by the real Qt dialogs and by ScriptedDialogs in tests. Every
// function blocks until the user answers; the bool ones return true on OK.
class DialogService {
public:
    virtual ~DialogService() = default;
    virtual TModalResult ShowMessageBox(const MessageRequest& request) = 0;
    virtual bool AskInput(InputRequest& request) = 0;
    virtual bool ChooseFile(FileRequest& request) = 0;
    virtual bool ChooseFolder(FolderRequest& request) = 0;
    virtual bool ChooseFont(QFont& font) = 0;
    virtual bool ChooseColour(QColor& colour) = 0;
    virtual TModalResult RunModal(QDialog& dialog) = 0;
    // Shows the menu at a screen position until an item is chosen or the menu
    // is dismissed; the chosen action has been triggered. nullptr: dismissed.
    virtual QAction* RunPopupMenu(QMenu& menu, QPoint globalPos) = 0;
};

// The installed service (the real dialogs unless a test installed its own).
DialogService& Dialogs();
// Installs a service (nullptr: the real dialogs) and returns the previous one.
// The caller keeps ownership and restores the previous service when done.
DialogService* InstallDialogService(DialogService* service);

// --- The library's routines, all through Dialogs() ---

TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons);
void ShowMessage(const QString& text);

// Application.MessageBox: MB_ flags in, ID answers out (IDOK .. IDNO equal mrOk .. mrNo).
inline constexpr unsigned MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
                          MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_ICONERROR = 0x10, MB_ICONSTOP = 0x10,
                          MB_ICONHAND = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
                          MB_ICONEXCLAMATION = 0x30, MB_ICONINFORMATION = 0x40, MB_ICONASTERISK = 0x40,
                          MB_DEFBUTTON1 = 0x0, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200;
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;
int MessageBox(const QString& text, const QString& caption, unsigned flags);
// The request MessageBox hands to the service, for tests of the mapping.
MessageRequest MessageBoxRequest(const QString& text, const QString& caption, unsigned flags);

bool InputQuery(const QString& caption, const QString& prompt, QString& value, bool password = false);
QString InputBox(const QString& caption, const QString& prompt, const QString& defaultValue);

bool SelectDirectory(const QString& caption, const QString& root, QString& directory);

// Runs a window modally and returns its modal result.
TModalResult Execute(QDialog& dialog);

// Pops a menu up at a screen position; the chosen (and triggered) action, or nullptr.
QAction* RunPopupMenu(QMenu& menu, QPoint globalPos);

// --- Dialog components ---

class TOpenDialog {
public:
    TOpenDialog() = default;
    virtual ~TOpenDialog() = default;

    const QString& Filter() const { return request_.filter; }
    void SetFilter(const QString& filter) { request_.filter = filter; }
    int FilterIndex() const { return request_.filterIndex; }
    void SetFilterIndex(int index) { request_.filterIndex = index; }
    const QString& DefaultExt() const { return request_.defaultExt; }
    void SetDefaultExt(const QString& ext) { request_.defaultExt = ext; }
    const QString& InitialDir() const { return request_.initialDir; }
    void SetInitialDir(const QString& dir) { request_.initialDir = dir; }
    const QString& Title() const { return request_.title; }
    void SetTitle(const QString& title) { request_.title = title; }
    TOpenOptions Options() const { return request_.options; }
    void SetOptions(TOpenOptions options) { request_.options = options; }
    const QString& FileName() const { return fileName_; }
    void SetFileName(const QString& name) { fileName_ = name; }
    // Every chosen file; one entry unless ofAllowMultiSelect.
    const QStringList& Files() const { return files_; }

    // True when the user confirmed; FileName, Files and FilterIndex then hold the choice.
    bool Execute();

protected:
    explicit TOpenDialog(bool save) { request_.save = save; }

private:
    FileRequest request_;
    QString fileName_;
    QStringList files_;
};

class TSaveDialog : public TOpenDialog {
public:
    TSaveDialog() : TOpenDialog(true) {}
};

class TFontDialog {
public:
    const QFont& Font() const { return font_; }
    void SetFont(const QFont& font) { font_ = font; }
    bool Execute();

private:
    QFont font_;
};

class TColorDialog {
public:
    const QColor& Color() const { return color_; }
    void SetColor(const QColor& color) { color_ = color; }
    bool Execute();

private:
    QColor color_{Qt::black};
};

} // namespace tavix::ui
