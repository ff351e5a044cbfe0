// The progress window's layout and its cancel state.
#include "export/KVEStat.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace tavix::exporter {

// The window has a fixed size, so its children sit at absolute positions inside 442 by 87; the
// window is their parent and deletes them. It ends nothing itself: Cancel, Escape and closing only
// raise Canceled, which the running export has to read.
TfrmKVEProcess::TfrmKVEProcess(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmKVEProcess"));
    setModal(false);
    setFixedSize(442, 87);
    // Created first, so the siblings made after it stack above the frame that covers the whole
    // window.
    Bevel = new QFrame(this);
    Bevel->setObjectName(QStringLiteral("Bevel"));
    Bevel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Bevel->setGeometry(0, 0, 442, 87);
    Animate = new QProgressBar(this);
    Animate->setObjectName(QStringLiteral("Animate"));
    Animate->setGeometry(8, 4, 427, 45);
    Animate->setTextVisible(false);
    // Needs Animate to exist already, because it is used without a check.
    SetAnimating(false);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setGeometry(8, 56, 339, 13);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(10, 70, 337, 10);
    ProgressBar->setTextVisible(false);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setGeometry(355, 55, 75, 25);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmKVEProcess::btnCancelClick);
}

void TfrmKVEProcess::SetAnimating(bool active)
{
    // A range of 0..0 makes the bar a busy indicator; 0..1 at 0 stands still.
    Animate->setRange(0, active ? 0 : 1);
    Animate->setValue(0);
}

// The window stays open, and nothing in this class lowers the flag again.
void TfrmKVEProcess::btnCancelClick()
{
    Canceled = true;
}

void TfrmKVEProcess::closeEvent(QCloseEvent* event)
{
    Canceled = true;
    // QDialog answers a close of a visible dialog by calling reject(), and ignores the event if
    // the dialog is still visible afterwards. The reject() here hides nothing, so the close button
    // leaves the window up.
    QDialog::closeEvent(event);
}

void TfrmKVEProcess::reject()
{
    // Escape cancels like the button; the component closes the window.
    Canceled = true;
}

} // namespace tavix::exporter
