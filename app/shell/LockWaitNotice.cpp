// The notice of a wait for another program's table lock.
#include "app/shell/LockWaitNotice.h"

#include "isam/engine/LockWait.h"
#include "platform/sys/Exception.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QWidget>

namespace tavix::app {

// Puts a modal notice on the screen while the engine waits for a table lock and lets the user give
// the wait up. The constructor hooks Waiting and Ended into the engine's watcher; the first report
// builds the dialog, later ones refresh its text, and Ended takes it down. The destructor clears
// the hook first, because both callbacks hold this.
TLockWaitNotice::TLockWaitNotice(QWidget* parent) : QObject(parent), parent_(parent)
{
    tarn::SetLockWaitWatcher({[this](const std::string& table, int64_t waited) { Waiting(table, waited); },
                              [this] { Ended(); }});
}

TLockWaitNotice::~TLockWaitNotice()
{
    tarn::SetLockWaitWatcher({});
    delete notice_;
}

QString TLockWaitNotice::WaitText(const std::string& tableName, int64_t waitedMs)
{
    // Whole seconds, rounded down: 2500 ms reads as 2 s.
    return QString("Another user's transaction holds the table '%1'.\nWaiting for it to end (%2 s)...")
        .arg(QString::fromStdString(tableName))
        .arg(waitedMs / 1000);
}

void TLockWaitNotice::Waiting(const std::string& tableName, int64_t waitedMs)
{
    if (!notice_) {
        // Modal, so no other command reaches the engine while it waits;
        // painting, timers and the notice's own button still run.
        notice_ = new QProgressDialog(parent_);
        notice_->setObjectName("frmLockWait");
        notice_->setWindowTitle("Tavix Navigator");
        notice_->setCancelButtonText("Stop waiting");
        notice_->setRange(0, 0);
        notice_->setMinimumDuration(0);
        notice_->setAutoReset(false);
        notice_->setAutoClose(false);
        notice_->setWindowModality(Qt::ApplicationModal);
    }
    notice_->setLabelText(WaitText(tableName, waitedMs));
    notice_->show();
    QCoreApplication::processEvents();
    // processEvents may have run Ended, which clears notice_, so the pointer is tested again.
    if (notice_ && notice_->wasCanceled())
        throw tavix::sys::EAbort();
}

void TLockWaitNotice::Ended()
{
    if (notice_) {
        notice_->hide();
        notice_->deleteLater();
    }
    notice_ = nullptr;
}

} // namespace tavix::app
