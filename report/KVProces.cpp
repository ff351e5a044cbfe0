// The progress window and the functions that show, update and close it.
#include "report/KVProces.h"

#include "platform/ui/Dialogs.h"
#include "report/Animate.h"
#include "report/KVRCnst.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <exception>
#include <utility>

namespace tavix::report {
namespace {

// The one progress window, shared by all functions below. The QPointer turns null when the window
// is destroyed, by whatever route, so a null test is enough to know whether one exists.
QPointer<TfrmKVRProcess> process;
// Holds just the windows that DisableOtherWindows itself disabled. They may be destroyed while the
// progress window is up, hence the QPointers.
QList<QPointer<QWidget>> disabledWindows;
// What the method of a modal run raised, handed on when the modal run ends.
std::exception_ptr methodFailure;

void DisableOtherWindows(const QWidget* except)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Windows already disabled are passed over, otherwise EnableOtherWindows would later
        // enable what somebody else had disabled.
        if (window == except || !window->isVisible() || !window->isEnabled())
            continue;
        window->setEnabled(false);
        disabledWindows.append(window);
    }
}

void EnableOtherWindows()
{
    // The list is emptied before the loop starts, so a second call finds nothing to do.
    for (const QPointer<QWidget>& window : std::exchange(disabledWindows, {}))
        if (window)
            window->setEnabled(true);
}

void ReleaseMouseCapture()
{
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
}

// The window still open when the program ends is freed with it.
void FreeAtExit()
{
    static bool connected = false;
    // Without an application object the flag stays false, so a later ShowProgress can still make
    // the connection. Once made, it is not repeated for further windows.
    if (connected || !qApp)
        return;
    connected = true;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { HideProgress(); });
}

} // namespace

TfrmKVRProcess::TfrmKVRProcess(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmKVRProcess"));
    setFixedSize(442, 87);

    Bevel = new QFrame(this);
    Bevel->setObjectName(QStringLiteral("Bevel"));
    Bevel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Bevel->setGeometry(0, 0, 442, 87);

    Animate = new TAnimate(this);
    Animate->setGeometry(7, 4, 427, 45);
    Animate->SetStopFrame(34);

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setGeometry(8, 56, 339, 13);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(10, 70, 337, 10);
    ProgressBar->setRange(0, 100);
    ProgressBar->setTextVisible(false);

    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(355, 55, 75, 25);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmKVRProcess::done(int result)
{
    // QDialog's accept and reject both end here, so the flag is set whatever the result. Hiding
    // the window directly does not set it.
    cancelled_ = true;
    QDialog::done(result);
}

void TfrmKVRProcess::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    if (method_)
        QTimer::singleShot(0, this, &TfrmKVRProcess::RunMethod);
}

void TfrmKVRProcess::RunMethod()
{
    if (!method_)
        return;
    // Taking the method out first means it runs once, even if the window is shown again meanwhile.
    // The local copy also outlives the window, should the method delete it.
    const std::function<void()> method = std::exchange(method_, nullptr);
    QPointer<TfrmKVRProcess> self(this);
    try {
        method();
    } catch (...) {
        // An exception must not pass through Qt's event handling, so it is kept here and
        // RunProgressModal raises it again.
        methodFailure = std::current_exception();
    }
    // The method may have called HideProgress, which deletes this object; self is then null and no
    // member may be touched. The close is queued so that it happens after this function has
    // returned.
    if (self)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

bool ShowProgress(int language, const QString& caption, const QString& status, int position, int max, int min,
                  const QString& cancelText)
{
    // Removes an earlier window and enables the windows it had blocked, before a new set is
    // collected.
    HideProgress();
    try {
        process = new TfrmKVRProcess();
        FreeAtExit();
        QCoreApplication::processEvents();
        ReleaseMouseCapture();

        process->setWindowTitle(caption);
        process->lblStatus->setText(status);
        process->btnCancel->setText(cancelText);
        process->ProgressBar->setRange(min, max);
        process->ProgressBar->setValue(position);
        // A range of 0 to 0 means no measurable progress: the bar is hidden, as Qt would otherwise
        // show it as a busy indicator.
        process->ProgressBar->setVisible(min != 0 || max != 0);
        process->Animate->SetActive(true);

        DisableOtherWindows(process);
        process->show();
        QCoreApplication::processEvents();
        return true;
    } catch (const std::exception&) {
        // The other windows are enabled before the message box appears. The delete also covers a
        // failure in the constructor, where the pointer is still null.
        EnableOtherWindows();
        delete process.data();
        ui::MessageRequest request;
        request.type = ui::TMsgDlgType::mtError;
        request.text = LoadReportString(language, 2050);
        request.buttons = ui::TMsgDlgButtons{ui::TMsgDlgBtn::mbOK};
        ui::Dialogs().ShowMessageBox(request);
        return false;
    }
}

bool UpdateProgress(const QString& status, int position)
{
    if (!process)
        return false;
    // Cancelling hides the window, and this would bring it back. Callers should ask IsCancelled
    // before each further update.
    if (!process->isVisible())
        process->show();
    process->lblStatus->setText(status);
    process->ProgressBar->setValue(position);
    process->repaint();
    // Lets a click on Cancel be handled while the caller's work keeps the thread busy; without it
    // IsCancelled would not change between updates.
    QCoreApplication::processEvents();
    return true;
}

bool HideProgress()
{
    if (!process)
        return false;
    try {
        // Done before the window is deleted, so that an enabled window is there to take over the
        // activation.
        EnableOtherWindows();
        ReleaseMouseCapture();
        process->Animate->SetActive(false);
        delete process.data();
        QCoreApplication::processEvents();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool IsCancelled()
{
    // Also false once the window is gone, so ask before calling HideProgress.
    return process && process->Cancelled();
}

bool RunProgressModal(std::function<void()> method)
{
    // ShowProgress must have come first; without a window the method is not run at all.
    if (!process)
        return false;
    methodFailure = nullptr;
    // Must be set before the window is shown again, since showEvent checks for it then.
    process->SetMethod(std::move(method));
    // Hidden first, so showing it modally shows it afresh and starts the method.
    process->hide();
    ui::Execute(*process);
    // Raised again on the caller's own stack once the modal run is over, with the stored copy
    // cleared so that it cannot surface in a later run.
    if (std::exception_ptr failure = std::exchange(methodFailure, nullptr))
        std::rethrow_exception(failure);
    return true;
}

TfrmKVRProcess* ProgressWindow()
{
    return process.data();
}

} // namespace tavix::report
