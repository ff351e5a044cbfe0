// The table operation's progress window and busy cursor.
#include "app/TableWorkProgress.h"

#include <QApplication>
#include <QCoreApplication>
#include <QProgressDialog>

#include <algorithm>

namespace tavix::app {

TTableWorkProgress::TTableWorkProgress(QWidget* parent, const QString& text)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    dialog_ = new QProgressDialog(text, QString(), 0, 100, parent);
    dialog_->setObjectName("frmTableProgress");
    dialog_->setWindowTitle("Tavix Navigator");
    // The work cannot be given up half-way: no Stop, and nothing else of
    // the program takes input meanwhile.
    dialog_->setCancelButton(nullptr);
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setMinimumDuration(500);
    dialog_->setValue(0);
    // The busy cursor shows before the engine takes the thread.
    QCoreApplication::processEvents();
}

TTableWorkProgress::~TTableWorkProgress()
{
    delete dialog_;
    QApplication::restoreOverrideCursor();
}

void TTableWorkProgress::Report(uint16_t percent)
{
    if (dialog_)
        dialog_->setValue(std::min<int>(percent, 100));
    QCoreApplication::processEvents();
}

} // namespace tavix::app
