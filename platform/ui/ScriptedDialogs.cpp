// The scripted answerer, its scope and the watchdog that closes modal windows
// opened behind the service's back.
#include "platform/ui/ScriptedDialogs.h"

#include "platform/ui/SystemDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>

namespace tavix::ui {

namespace {

// Answers dialog requests from a first-in, first-out queue of expectations. The Expect methods
// fill it; each Show, Ask, Choose or Run override describes its request to Take, which logs it,
// pops the front expectation and checks that it fits. The override then plays the answer stored
// for that kind, or gives Cancel, false or null when Take returned nothing. RunModal also lists
// its window in scripting_, which the watchdog consults through IsScripting. The scope object
// joins the parts: it installs itself as the service, runs the watchdog and reports leftovers at
// its end.
QString TypeName(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning: return QStringLiteral("mtWarning");
    case TMsgDlgType::mtError: return QStringLiteral("mtError");
    case TMsgDlgType::mtInformation: return QStringLiteral("mtInformation");
    case TMsgDlgType::mtConfirmation: return QStringLiteral("mtConfirmation");
    case TMsgDlgType::mtCustom: break;
    }
    return QStringLiteral("mtCustom");
}

// Names a result for failure messages. The table is indexed by numeric value, so its order has to
// follow the enum's values; a value past its eleven entries is printed as a number, 11 giving
// "modal result 11".
QString ResultName(TModalResult result)
{
    static const char* const names[] = {"mrNone", "mrOk", "mrCancel", "mrAbort", "mrRetry", "mrIgnore",
                                        "mrYes", "mrNo", "mrAll", "mrNoToAll", "mrYesToAll"};
    const int value = static_cast<int>(result);
    if (value >= 0 && value < static_cast<int>(std::size(names)))
        return QString::fromLatin1(names[value]);
    return QStringLiteral("modal result %1").arg(value);
}

QString Quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Builds the text used in the log and in failures, for example: window tavix::app::TfrmMain (main)
// "Orders". The parenthesised part is left out when the window has no objectName.
QString WindowDescription(const QWidget& window)
{
    QString description = QStringLiteral("window %1").arg(QString::fromLatin1(window.metaObject()->className()));
    if (!window.objectName().isEmpty())
        description += QStringLiteral(" (%1)").arg(window.objectName());
    return description + QLatin1Char(' ') + Quoted(window.windowTitle());
}

// The item of a menu (or of its submenus) named by objectName or text.
QAction* FindMenuItem(QMenu& menu, const QString& name)
{
    // Depth first in menu order, and the first match wins. An action that opens a submenu is
    // compared itself before its items are, so a submenu title equal to the name hides an item of
    // that name inside it.
    for (QAction* action : menu.actions()) {
        if (action->isSeparator())
            continue;
        QString text = action->text();
        // The mnemonic mark is dropped on this side only: "&Open" is found by "Open", not by
        // "&Open", unless that is its objectName.
        text.remove(QLatin1Char('&'));
        if (action->objectName() == name || text == name)
            return action;
        if (QMenu* submenu = action->menu())
            if (QAction* found = FindMenuItem(*submenu, name))
                return found;
    }
    return nullptr;
}

} // namespace

QString DialogKindName(DialogKind kind)
{
    switch (kind) {
    case DialogKind::Message: return QStringLiteral("message box");
    case DialogKind::Input: return QStringLiteral("input query");
    case DialogKind::OpenFile: return QStringLiteral("open dialog");
    case DialogKind::SaveFile: return QStringLiteral("save dialog");
    case DialogKind::Folder: return QStringLiteral("folder picker");
    case DialogKind::Font: return QStringLiteral("font dialog");
    case DialogKind::Colour: return QStringLiteral("colour dialog");
    case DialogKind::PopupMenu: return QStringLiteral("pop-up menu");
    case DialogKind::Window: break;
    }
    return QStringLiteral("modal window");
}

ScriptedDialogs::ScriptedDialogs(FailureHandler onFailure) : onFailure_(std::move(onFailure)) {}

ScriptedDialogs::~ScriptedDialogs() = default;

// An empty handler drops the message without changing the answer the caller gets, so a script runs
// the same way with or without one.
void ScriptedDialogs::Fail(const QString& message) const
{
    if (onFailure_)
        onFailure_(message);
}

ScriptedDialogs::Expectation ScriptedDialogs::NewExpectation(DialogKind kind, const QString& match)
{
    Expectation expectation;
    expectation.kind = kind;
    expectation.match = match;
    return expectation;
}

ScriptedDialogs& ScriptedDialogs::Push(Expectation expectation)
{
    expected_.push_back(std::move(expectation));
    return *this;
}

// Wraps the fixed result in a callback, so ShowMessageBox has one form to call and checks both
// forms against the buttons of the box.
ScriptedDialogs& ScriptedDialogs::ExpectMessage(TMsgDlgType type, const QString& match, TModalResult answer)
{
    return ExpectMessage(type, match, [answer](const MessageRequest&) { return answer; });
}

ScriptedDialogs& ScriptedDialogs::ExpectMessage(TMsgDlgType type, const QString& match,
                                                std::function<TModalResult(const MessageRequest&)> answer)
{
    Expectation expectation = NewExpectation(DialogKind::Message, match);
    expectation.messageType = type;
    expectation.message = std::move(answer);
    return Push(std::move(expectation));
}

// A nullopt answer makes the callback return false before it touches request.value, so the caller
// keeps the text it passed in.
ScriptedDialogs& ScriptedDialogs::ExpectInput(const QString& match, std::optional<QString> answer)
{
    return ExpectInput(match, [answer](InputRequest& request) {
        if (!answer)
            return false;
        request.value = *answer;
        return true;
    });
}

ScriptedDialogs& ScriptedDialogs::ExpectInput(const QString& match, std::function<bool(InputRequest&)> answer)
{
    Expectation expectation = NewExpectation(DialogKind::Input, match);
    expectation.input = std::move(answer);
    return Push(std::move(expectation));
}

ScriptedDialogs& ScriptedDialogs::ExpectOpenFile(const QString& match, const QStringList& files, int filterIndex)
{
    return ExpectFile(DialogKind::OpenFile, match, [files, filterIndex](FileRequest& request) {
        if (files.isEmpty())
            return false;
        request.files = files;
        // Zero, the default, keeps the filter index the request came with; only a positive index
        // replaces it.
        if (filterIndex > 0)
            request.filterIndex = filterIndex;
        return true;
    });
}

ScriptedDialogs& ScriptedDialogs::ExpectSaveFile(const QString& match, const QString& file, int filterIndex)
{
    return ExpectFile(DialogKind::SaveFile, match, [file, filterIndex](FileRequest& request) {
        if (file.isEmpty())
            return false;
        request.files = QStringList{file};
        if (filterIndex > 0)
            request.filterIndex = filterIndex;
        return true;
    });
}

// The kind has to be OpenFile or SaveFile: ChooseFile is the one method that calls this callback,
// and it asks Take for those two kinds only.
ScriptedDialogs& ScriptedDialogs::ExpectFile(DialogKind kind, const QString& match,
                                             std::function<bool(FileRequest&)> answer)
{
    Expectation expectation = NewExpectation(kind, match);
    expectation.file = std::move(answer);
    return Push(std::move(expectation));
}

ScriptedDialogs& ScriptedDialogs::ExpectFolder(const QString& match, std::optional<QString> answer)
{
    Expectation expectation = NewExpectation(DialogKind::Folder, match);
    expectation.folder = [answer](FolderRequest& request) {
        if (!answer)
            return false;
        request.directory = *answer;
        return true;
    };
    return Push(std::move(expectation));
}

// There is no match parameter because the request carries just a QFont, with no title or caption
// to compare; ChooseFont accepts whatever font expectation is next.
ScriptedDialogs& ScriptedDialogs::ExpectFont(std::optional<QFont> answer)
{
    Expectation expectation = NewExpectation(DialogKind::Font, QString());
    expectation.font = [answer](QFont& font) {
        if (!answer)
            return false;
        font = *answer;
        return true;
    };
    return Push(std::move(expectation));
}

ScriptedDialogs& ScriptedDialogs::ExpectColour(std::optional<QColor> answer)
{
    Expectation expectation = NewExpectation(DialogKind::Colour, QString());
    expectation.colour = [answer](QColor& colour) {
        if (!answer)
            return false;
        colour = *answer;
        return true;
    };
    return Push(std::move(expectation));
}

ScriptedDialogs& ScriptedDialogs::ExpectWindow(const QString& match, WindowScript script)
{
    Expectation expectation = NewExpectation(DialogKind::Window, match);
    expectation.window = std::move(script);
    return Push(std::move(expectation));
}

// done() emits finished with the numeric value of the answer; RunModal catches that code and turns
// it back into a TModalResult.
ScriptedDialogs& ScriptedDialogs::ExpectWindow(const QString& match, TModalResult answer)
{
    return ExpectWindow(match, [answer](QDialog& dialog) { dialog.done(static_cast<int>(answer)); });
}

ScriptedDialogs& ScriptedDialogs::ExpectPopupMenu(const QString& match, std::optional<QString> answer)
{
    Expectation expectation = NewExpectation(DialogKind::PopupMenu, match);
    expectation.menuItem = std::move(answer);
    return Push(std::move(expectation));
}

void ScriptedDialogs::VerifyAllConsumed()
{
    while (!expected_.empty()) {
        const Expectation expectation = std::move(expected_.front());
        // Popped before Fail is called, so a handler that throws or calls back into this object
        // does not meet the same expectation twice.
        expected_.pop_front();
        QString what = DialogKindName(expectation.kind);
        if (expectation.kind == DialogKind::Message)
            what += QStringLiteral(" (%1)").arg(TypeName(expectation.messageType));
        if (!expectation.match.isEmpty())
            what += QStringLiteral(" matching ") + Quoted(expectation.match);
        Fail(QStringLiteral("Expected %1 was never shown").arg(what));
    }
}

// The test for a live pointer comes first because a QPointer to a destroyed dialog is null, and
// would otherwise compare equal to a null widget.
bool ScriptedDialogs::IsScripting(const QWidget* widget) const
{
    return std::any_of(scripting_.begin(), scripting_.end(),
                       [widget](const QPointer<QDialog>& dialog) { return dialog && dialog == widget; });
}

std::optional<ScriptedDialogs::Expectation> ScriptedDialogs::Take(
    DialogKind kind, const QString& description, const std::function<bool(const Expectation&)>& fits)
{
    // Logged before any check, so the log also holds the requests that turn out to be unexpected.
    log_ << description;
    if (expected_.empty()) {
        Fail(QStringLiteral("Unexpected %1; no dialog was expected").arg(description));
        return std::nullopt;
    }
    Expectation next = std::move(expected_.front());
    // The expectation is used up even when it does not fit. With a font and then a colour
    // expected, a colour request pops the font one, fails and is cancelled, while the colour one
    // stays queued for the next request.
    expected_.pop_front();
    // The kind is compared first, so fits sees only expectations of its own kind and can rely on
    // fields such as messageType.
    if (next.kind != kind || !fits(next)) {
        QString what = DialogKindName(next.kind);
        if (next.kind == DialogKind::Message)
            what += QStringLiteral(" (%1)").arg(TypeName(next.messageType));
        if (!next.match.isEmpty())
            what += QStringLiteral(" matching ") + Quoted(next.match);
        Fail(QStringLiteral("Unexpected %1; expected %2").arg(description, what));
        return std::nullopt;
    }
    return next;
}

TModalResult ScriptedDialogs::ShowMessageBox(const MessageRequest& request)
{
    const QString description =
        QStringLiteral("message box (%1) %2").arg(TypeName(request.type), Quoted(request.text));
    auto next = Take(DialogKind::Message, description, [&request](const Expectation& expectation) {
        return expectation.messageType == request.type
            && (expectation.match.isEmpty() || request.text.contains(expectation.match)
                || request.caption.contains(expectation.match));
    });
    if (!next)
        return TModalResult::mrCancel;
    const TModalResult answer = next->message(request);
    // A script may give only an answer that a button of the box can produce. The loop tries each
    // button value from 0 to mbHelp, so it counts on mbHelp being the last one. Answering mrRetry
    // to a box whose buttons give mrYes and mrNo finds no match and ends in the failure below;
    // mrNone is refused even if a button maps to it.
    for (int button = 0; button <= static_cast<int>(TMsgDlgBtn::mbHelp); ++button) {
        const auto kind = static_cast<TMsgDlgBtn>(button);
        if (request.buttons.Contains(kind) && ModalResultOf(kind) == answer && answer != TModalResult::mrNone)
            return answer;
    }
    Fail(QStringLiteral("The script answers %1 to %2, which has no such button")
             .arg(ResultName(answer), description));
    return TModalResult::mrCancel;
}

bool ScriptedDialogs::AskInput(InputRequest& request)
{
    const QString description =
        QStringLiteral("input query %1 %2").arg(Quoted(request.caption), Quoted(request.prompt));
    auto next = Take(DialogKind::Input, description, [&request](const Expectation& expectation) {
        return expectation.match.isEmpty() || request.caption.contains(expectation.match)
            || request.prompt.contains(expectation.match);
    });
    // The callback runs only for a fitting expectation; its false and a missing expectation look
    // the same to the caller, as a cancelled query.
    return next && next->input(request);
}

bool ScriptedDialogs::ChooseFile(FileRequest& request)
{
    // Open and save requests count as different kinds, so a queued open expectation does not
    // satisfy a save request.
    const DialogKind kind = request.save ? DialogKind::SaveFile : DialogKind::OpenFile;
    const QString description =
        QStringLiteral("%1 %2 filter %3").arg(DialogKindName(kind), Quoted(request.title), Quoted(request.filter));
    auto next = Take(kind, description, [&request](const Expectation& expectation) {
        return expectation.match.isEmpty() || request.title.contains(expectation.match)
            || request.filter.contains(expectation.match);
    });
    if (!next || !next->file(request))
        return false;
    // Checked after the callback has filled request.files: two names for a request without
    // ofAllowMultiSelect are a failure and are answered as Cancel.
    if (request.files.size() > 1 && !request.options.Contains(TOpenOption::ofAllowMultiSelect)) {
        Fail(QStringLiteral("The script chooses %1 files in %2, which allows one").arg(request.files.size())
                 .arg(description));
        return false;
    }
    // A callback that returns true but leaves no file names still counts as Cancel, so true means
    // at least one name.
    return !request.files.isEmpty();
}

bool ScriptedDialogs::ChooseFolder(FolderRequest& request)
{
    const QString description = QStringLiteral("folder picker %1").arg(Quoted(request.caption));
    auto next = Take(DialogKind::Folder, description, [&request](const Expectation& expectation) {
        return expectation.match.isEmpty() || request.caption.contains(expectation.match);
    });
    return next && next->folder(request);
}

bool ScriptedDialogs::ChooseFont(QFont& font)
{
    auto next = Take(DialogKind::Font, QStringLiteral("font dialog"), [](const Expectation&) { return true; });
    return next && next->font(font);
}

bool ScriptedDialogs::ChooseColour(QColor& colour)
{
    auto next = Take(DialogKind::Colour, QStringLiteral("colour dialog"), [](const Expectation&) { return true; });
    return next && next->colour(colour);
}

TModalResult ScriptedDialogs::RunModal(QDialog& dialog)
{
    // Taken before the script runs, because the script may change the title or destroy the window
    // and the failure text below still needs it.
    const QString description = WindowDescription(dialog);
    auto next = Take(DialogKind::Window, description, [&dialog](const Expectation& expectation) {
        // Class names come qualified ("tavix::app::TfrmMain"); the bare name matches too.
        const QString className = QString::fromLatin1(dialog.metaObject()->className());
        return expectation.match.isEmpty() || dialog.objectName() == expectation.match
            || className == expectation.match || className.endsWith(QStringLiteral("::") + expectation.match)
            || dialog.windowTitle().contains(expectation.match);
    });
    if (!next)
        return TModalResult::mrCancel;

    // Shown like exec() shows it (so show events fill the window), but without
    // modality or an event loop: the script is the user.
    QPointer<QDialog> guard(&dialog);
    // Optional, because QDialog::Rejected is 0: an empty value means the window never finished,
    // which a plain zero could not tell from a rejection.
    std::optional<int> finishedWith;
    const auto connection =
        QObject::connect(&dialog, &QDialog::finished, [&finishedWith](int code) { finishedWith = code; });
    const Qt::WindowModality modality = dialog.windowModality();
    dialog.setWindowModality(Qt::NonModal);
    // Clears what an earlier run may have left, so a script that reads result() does not see an
    // old code.
    dialog.setResult(QDialog::Rejected);
    // Listed before show(), so if show events or the script run an event loop, a watchdog tick
    // there finds the window exempt.
    scripting_.push_back(guard);
    // Undoes the setup on every way out, including an exception from the script. It is declared
    // after finishedWith and guard, so it is destroyed before them, and the connection that writes
    // to finishedWith is cut while that variable still exists.
    struct Restore {
        ScriptedDialogs& self;
        QPointer<QDialog>& dialog;
        Qt::WindowModality modality;
        QMetaObject::Connection connection;
        ~Restore()
        {
            QObject::disconnect(connection);
            // Also sweeps out entries whose dialogs have been destroyed. Entries of other live
            // dialogs stay, which matters when a script leads to a nested RunModal.
            std::erase_if(self.scripting_, [this](const QPointer<QDialog>& d) { return !d || d == dialog; });
            // The script may have deleted the dialog, in which case guard is null and there is
            // nothing to restore.
            if (dialog) {
                // Hidden first, since Qt ignores a modality change on a visible window; this also
                // takes down a window its script left open.
                dialog->hide();
                dialog->setWindowModality(modality);
            }
        }
    } restore{*this, guard, modality, connection};

    dialog.show();
    next->window(dialog);
    // Only the finished signal counts. A script that merely calls hide() ends here too, because
    // QDialog does not emit finished for that.
    if (!finishedWith) {
        Fail(QStringLiteral("The %1 is still open after its script").arg(description));
        return TModalResult::mrCancel;
    }
    return ModalResultOfCode(*finishedWith);
}

QAction* ScriptedDialogs::RunPopupMenu(QMenu& menu, QPoint globalPos)
{
    const QString description = QStringLiteral("pop-up menu %1 %2 at (%3, %4)")
                                    .arg(menu.objectName(), Quoted(menu.title()))
                                    .arg(globalPos.x())
                                    .arg(globalPos.y());
    auto next = Take(DialogKind::PopupMenu, description, [&menu](const Expectation& expectation) {
        return expectation.match.isEmpty() || menu.objectName() == expectation.match
            || menu.title().contains(expectation.match);
    });
    if (!next)
        return nullptr;
    // The menu fills itself as it would when shown.
    emit menu.aboutToShow();
    // Stays null without a failure when the answer is nullopt, which stands for dismissing the
    // menu.
    QAction* chosen = nullptr;
    if (next->menuItem) {
        chosen = FindMenuItem(menu, *next->menuItem);
        // Tested after aboutToShow, so handlers that add, hide or enable items on opening have had
        // their say.
        if (!chosen || !chosen->isVisible() || !chosen->isEnabled()) {
            Fail(QStringLiteral("The script chooses %1 in %2, which %3")
                     .arg(Quoted(*next->menuItem), description,
                          chosen ? QStringLiteral("cannot be chosen (hidden or disabled)")
                                 : QStringLiteral("has no such item")));
            chosen = nullptr;
        }
    }
    // Sent for a dismissed menu as well, and before the action runs, so the menu counts as closed
    // when the action's handler starts, perhaps to request another dialog.
    emit menu.aboutToHide();
    if (chosen) {
        chosen->trigger();
        emit menu.triggered(chosen);
    }
    return chosen;
}

// Polls every 10 ms. The timer needs a running event loop, and the nested loop of a blocking
// exec() provides it, so Poll can run while the caller is still stuck inside exec().
ModalWatchdog::ModalWatchdog(FailureHandler onFailure, std::function<bool(const QWidget*)> isExempt)
    : onFailure_(std::move(onFailure)), isExempt_(std::move(isExempt)), timer_(new QTimer(this))
{
    connect(timer_, &QTimer::timeout, this, &ModalWatchdog::Poll);
    timer_->start(10);
}

ModalWatchdog::~ModalWatchdog() = default;

void ModalWatchdog::Poll()
{
    // A menu popped up behind the service's back would wait for a click.
    if (QWidget* popup = QApplication::activePopupWidget()) {
        // Stays empty for popups that are not menus, such as the list of a combo box; these are
        // closed as well.
        QString title;
        if (auto* menu = qobject_cast<QMenu*>(popup))
            title = menu->title();
        if (onFailure_)
            onFailure_(QStringLiteral("A pop-up %1 %2 was opened outside the dialog service; it was closed")
                           .arg(QString::fromLatin1(popup->metaObject()->className()), Quoted(title)));
        popup->close();
        // One window per tick: a modal window beneath the popup waits for the next one. The
        // exemption is not consulted for popups, so one opened by a window script is closed too.
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    // An empty isExempt_ exempts nothing. In a scope it is IsScripting, which spares the windows
    // RunModal is driving.
    if (!modal || (isExempt_ && isExempt_(modal)))
        return;
    QString description = WindowDescription(*modal);
    // A message box often has a title that says little, so its text is added to identify it in the
    // report.
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        description += QStringLiteral(" with text ") + Quoted(box->text());
    if (onFailure_)
        onFailure_(QStringLiteral("A modal %1 was opened outside the dialog service; it was closed").arg(description));
    // done() also ends the loop of a blocking exec(), which then returns Rejected to its caller.
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->done(QDialog::Rejected);
    else {
        // A closeEvent handler can refuse close(), so hide() follows to take the window down
        // regardless.
        modal->close();
        modal->hide();
    }
}

// The base class is built before InstallDialogService receives this, so the queue and handler
// exist before a request can arrive. The returned service is kept for the destructor to put back.
ScriptedDialogsScope::ScriptedDialogsScope(FailureHandler onFailure)
    : ScriptedDialogs(std::move(onFailure)), previous_(InstallDialogService(this))
{
    // Failures go through Fail rather than a copy of the handler, so a later SetOnFailure applies
    // to the watchdog's reports too.
    watchdog_ = std::make_unique<ModalWatchdog>([this](const QString& message) { Fail(message); },
                                                [this](const QWidget* widget) { return IsScripting(widget); });
}

ScriptedDialogsScope::~ScriptedDialogsScope()
{
    // The watchdog goes first because its callbacks use this object. The previous service is back
    // before verification, so a failure handler that opens a dialog reaches that service and not
    // this ending script.
    watchdog_.reset();
    InstallDialogService(previous_);
    VerifyAllConsumed();
}

} // namespace tavix::ui
