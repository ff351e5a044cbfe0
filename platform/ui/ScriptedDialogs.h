// The scripted answerer of the dialog service: a test queues the dialogs it
// expects with their answers, and any other dialog is reported as a failure
// and answered Cancel at once, so no test can wait on a window nobody sees.
#pragma once

#include "platform/ui/Dialogs.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class QWidget;

namespace tavix::ui {

enum class DialogKind { Message, Input, OpenFile, SaveFile, Folder, Font, Colour, Window, PopupMenu };
QString DialogKindName(DialogKind kind);

using FailureHandler = std::function<void(const QString& message)>;
// Drives a modal window as a user would: set fields, click buttons; the window
// closes itself (accept, reject, done). A window still open afterwards is a failure.
using WindowScript = std::function<void(QDialog& dialog)>;

class ScriptedDialogs : public DialogService {
public:
    explicit ScriptedDialogs(FailureHandler onFailure);
    ~ScriptedDialogs() override;

    void SetOnFailure(FailureHandler onFailure) { onFailure_ = std::move(onFailure); }
    void Fail(const QString& message) const;

    // Each expectation matches the next request of its kind; a non-empty match
    // must occur in the request's text (message text or caption, input prompt
    // or caption, file or folder title) or, for windows, equal the window's
    // objectName or class name or occur in its title.
    ScriptedDialogs& ExpectMessage(TMsgDlgType type, const QString& match, TModalResult answer);
    ScriptedDialogs& ExpectMessage(TMsgDlgType type, const QString& match,
                                   std::function<TModalResult(const MessageRequest&)> answer);
    // nullopt answers Cancel.
    ScriptedDialogs& ExpectInput(const QString& match, std::optional<QString> answer);
    ScriptedDialogs& ExpectInput(const QString& match, std::function<bool(InputRequest&)> answer);
    // An empty list answers Cancel; the chosen names are taken as typed.
    ScriptedDialogs& ExpectOpenFile(const QString& match, const QStringList& files, int filterIndex = 0);
    ScriptedDialogs& ExpectSaveFile(const QString& match, const QString& file, int filterIndex = 0);
    ScriptedDialogs& ExpectFile(DialogKind kind, const QString& match, std::function<bool(FileRequest&)> answer);
    ScriptedDialogs& ExpectFolder(const QString& match, std::optional<QString> answer);
    ScriptedDialogs& ExpectFont(std::optional<QFont> answer);
    ScriptedDialogs& ExpectColour(std::optional<QColor> answer);
    ScriptedDialogs& ExpectWindow(const QString& match, WindowScript script);
    ScriptedDialogs& ExpectWindow(const QString& match, TModalResult answer);
    // A pop-up menu whose objectName equals the match or whose title holds it;
    // the answer names the item chosen by its objectName or its text (without
    // "&"), searched in submenus too; nullopt dismisses the menu. An item the
    // menu lacks, or one hidden or disabled, is a failure.
    ScriptedDialogs& ExpectPopupMenu(const QString& match, std::optional<QString> answer);

    std::size_t Pending() const { return expected_.size(); }
    // Reports every expectation not yet consumed and forgets them.
    void VerifyAllConsumed();
    // One line per request answered, in order ("message box (mtError) \"...\"").
    const QStringList& Log() const { return log_; }
    // True while a script drives this window (the modal watchdog leaves it alone).
    bool IsScripting(const QWidget* widget) const;

    TModalResult ShowMessageBox(const MessageRequest& request) override;
    bool AskInput(InputRequest& request) override;
    bool ChooseFile(FileRequest& request) override;
    bool ChooseFolder(FolderRequest& request) override;
    bool ChooseFont(QFont& font) override;
    bool ChooseColour(QColor& colour) override;
    TModalResult RunModal(QDialog& dialog) override;
    QAction* RunPopupMenu(QMenu& menu, QPoint globalPos) override;

private:
    struct Expectation {
        DialogKind kind = DialogKind::Message;
        QString match;
        std::function<TModalResult(const MessageRequest&)> message;
        std::function<bool(InputRequest&)> input;
        std::function<bool(FileRequest&)> file;
        std::function<bool(FolderRequest&)> folder;
        std::function<bool(QFont&)> font;
        std::function<bool(QColor&)> colour;
        WindowScript window;
        std::optional<QString> menuItem;
        TMsgDlgType messageType = TMsgDlgType::mtCustom;
    };

    static Expectation NewExpectation(DialogKind kind, const QString& match);
    ScriptedDialogs& Push(Expectation expectation);
    // Pops the next expectation when it fits this request; otherwise reports the
    // request as unexpected and returns nothing, so the caller answers Cancel.
    std::optional<Expectation> Take(DialogKind kind, const QString& description,
                                    const std::function<bool(const Expectation&)>& fits);

    FailureHandler onFailure_;
    std::deque<Expectation> expected_;
    QStringList log_;
    std::vector<QPointer<QDialog>> scripting_;
};

// Closes any modal window or pop-up menu that opens while it lives (a
// QMessageBox, QDialog::exec or QMenu::exec that bypassed the service) and
// reports it as a failure.
class ModalWatchdog : public QObject {
    Q_OBJECT
public:
    ModalWatchdog(FailureHandler onFailure, std::function<bool(const QWidget*)> isExempt);
    ~ModalWatchdog() override;

private:
    void Poll();

    FailureHandler onFailure_;
    std::function<bool(const QWidget*)> isExempt_;
    QTimer* timer_;
};

// Installs a ScriptedDialogs and a ModalWatchdog for its lifetime; at the end
// every expectation left unconsumed is reported and the previous service returns.
class ScriptedDialogsScope : public ScriptedDialogs {
public:
    explicit ScriptedDialogsScope(FailureHandler onFailure);
    ~ScriptedDialogsScope() override;
    ScriptedDialogsScope(const ScriptedDialogsScope&) = delete;
    ScriptedDialogsScope& operator=(const ScriptedDialogsScope&) = delete;

private:
    DialogService* previous_;
    std::unique_ptr<ModalWatchdog> watchdog_;
};

} // namespace tavix::ui
