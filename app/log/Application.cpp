// The handler chain and the notify() override. Exceptions are caught only on
// the GUI thread, where the handler may show windows; elsewhere Qt's own
// behaviour is kept.
#include "app/log/Application.h"

#include "app/log/ExceptionInfo.h"
#include "app/log/LogText.h"
#include "platform/access/bde/DbfFile.h"
#include "platform/db/DBError.h"
#include "platform/ui/Dialogs.h"

#include <QThread>

namespace tavix::app {

namespace {

TExceptionEvent& InstalledHandler()
{
    static TExceptionEvent handler;
    return handler;
}

TExceptionEvent& InstalledPresenter()
{
    static TExceptionEvent presenter;
    return presenter;
}

} // namespace

const TExceptionEvent& DataErrorPresenter()
{
    return InstalledPresenter();
}

void SetDataErrorPresenter(TExceptionEvent presenter)
{
    InstalledPresenter() = std::move(presenter);
}

const TExceptionEvent& ApplicationExceptionHandler()
{
    return InstalledHandler();
}

void SetApplicationExceptionHandler(TExceptionEvent handler)
{
    InstalledHandler() = std::move(handler);
}

QString ApplicationTitle()
{
    const QString display = QGuiApplication::applicationDisplayName();
    return display.isEmpty() ? QCoreApplication::applicationName() : display;
}

void ShowException(const std::exception_ptr& e)
{
    const TExceptionFacts facts = DescribeException(e);
    tavix::ui::MessageRequest request;
    request.type = tavix::ui::TMsgDlgType::mtError;
    request.caption = ApplicationTitle();
    // A huge message would freeze the box: it shows at most the first 64 KB.
    request.text = QString::fromStdString(
        MessageWithFullStop(CutForDialog(facts.message.empty() ? facts.className : facts.message)));
    request.buttons = {tavix::ui::TMsgDlgBtn::mbOK};
    tavix::ui::Dialogs().ShowMessageBox(request);
}

namespace {

// What the data refused, not what the program did wrong: a server's
// refusal or lost link, a record another user holds or changed, a field
// left empty, a value that is not of its field's kind (the fields raise
// all of these as database errors), and the desktop tables' refusals.
bool IsDataError(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const tavix::db::EDatabaseError&) {
        return true;
    } catch (const tavix::access::bde::EDbfError&) {
        // The desktop tables' own: a record another program holds, a table
        // in use, a file that is no table.
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

void HandleException(QObject* sender, const std::exception_ptr& e)
{
    if (DescribeException(e).isAbort)
        return;
    // A refusal of the data (a server restart or an ended session among
    // them) is no failure of the program, wherever the action started (the
    // grid, the navigator, a menu): the plain message is all the user
    // needs, not a report of a program fault.
    const bool dataError = IsDataError(e);
    try {
        // A copy: the handler may replace itself while it runs.
        const TExceptionEvent handler = dataError ? InstalledPresenter() : InstalledHandler();
        if (handler)
            handler(sender, e);
        else
            ShowException(e);
    } catch (...) {
        try {
            ShowException(std::current_exception());
        } catch (...) {
            // Nothing is left that could report it; the event loop must go on.
        }
    }
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    if (QThread::currentThread() != thread())
        return QApplication::notify(receiver, event);
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        HandleException(receiver, std::current_exception());
        return false;
    }
}

} // namespace tavix::app
