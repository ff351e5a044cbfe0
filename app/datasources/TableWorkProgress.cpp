// The table operation's progress window, busy cursor and input gate.
#include "app/datasources/TableWorkProgress.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QProgressDialog>
#include <QWidget>

#include <algorithm>

namespace tavix::app {

namespace {

// What the gate holds back while the work runs: the user's input, and the
// closing of any window (the work's own table and window live on its stack).
bool HeldBack(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

} // namespace

TTableWorkProgress::TTableWorkProgress(QWidget* parent, const QString& text)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
    dialog_ = new QProgressDialog(text, QString(), 0, 100, parent);
    dialog_->setObjectName("frmTableProgress");
    dialog_->setWindowTitle("Tavix Navigator");
    // No Stop: the work cannot be given up half-way. The gate, not the
    // dialog's modality, keeps input away, also before the dialog shows.
    dialog_->setCancelButton(nullptr);
    dialog_->setWindowModality(Qt::NonModal);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    // Quick work is done before it would show; the dialog starts its
    // clock at a value of 0.
    dialog_->setMinimumDuration(500);
    dialog_->setValue(0);
    // The busy cursor shows before the engine takes the thread.
    QCoreApplication::processEvents();
}

TTableWorkProgress::~TTableWorkProgress()
{
    qApp->removeEventFilter(this);
    delete dialog_;
    QApplication::restoreOverrideCursor();
}

void TTableWorkProgress::Report(uint16_t percent)
{
    value_ = std::max(value_, std::min<int>(percent, 100));
    if (dialog_)
        dialog_->setValue(value_);
    QCoreApplication::processEvents();
}

bool TTableWorkProgress::eventFilter(QObject* watched, QEvent* event)
{
    if (!HeldBack(event->type()))
        return false;
    // Of the closes, only a window's, a dialog's or a datasource window's
    // frame's is held: a tip or a pop-up closes as it always does.
    if (event->type() == QEvent::Close) {
        const auto* widget = qobject_cast<QWidget*>(watched);
        const Qt::WindowType type = widget ? widget->windowType() : Qt::Widget;
        if (type != Qt::Window && type != Qt::Dialog && type != Qt::SubWindow)
            return false;
    }
    // A dialog the engine itself opens (a table's password) is answered.
    if (QWidget* modal = QApplication::activeModalWidget())
        for (QObject* object = watched; object; object = object->parent())
            if (object == modal)
                return false;
    event->ignore();
    return true;
}

} // namespace tavix::app
