// The statement's progress dialog: one growing bar over the engine's
// phases, and the input gate that leaves the two Stops usable.
#include "app/datasources/StatementProgress.h"

#include "isam/sql/DataQuery.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QProgressDialog>

#include <algorithm>

namespace tavix::app {

namespace {

const char RunningText[] = "Running the statement...";
const char ReadingText[] = "Reading the rows...";
const char SortingText[] = "Sorting the result...";

bool IsInput(QEvent::Type type)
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
        return true;
    default:
        return false;
    }
}

bool Within(QObject* watched, const QWidget* ancestor)
{
    for (QObject* object = watched; object && ancestor; object = object->parent())
        if (object == ancestor)
            return true;
    return false;
}

} // namespace

TStatementProgress::TStatementProgress(QWidget* parent, QAbstractButton* stopButton)
    : parent_(parent), stopButton_(stopButton)
{
    if (stopButton_)
        stopButton_->setEnabled(true);
}

TStatementProgress::~TStatementProgress()
{
    if (filtering_)
        qApp->removeEventFilter(this);
    if (stopButton_)
        stopButton_->setEnabled(false);
    delete dialog_;
}

int TStatementProgress::PhasesOf(const tarn::TDataQuery* master)
{
    if (!master || master->StatementKind != tarn::TStatementKind::skSelect || master->LiveResult)
        return 1;
    int phases = 1;
    // The DISTINCT or grouping sort, then the ORDER BY sort, each report
    // from 0 again.
    if (master->Distinct || (master->HasGroupBy && !master->AllAggregates))
        ++phases;
    if (master->HasOrderBy && !master->OrderedByResult)
        ++phases;
    return phases;
}

void TStatementProgress::SetPhases(int phases) { phases_ = std::max(1, phases); }

void TStatementProgress::Report(uint16_t percent, bool& abort)
{
    const int reported = std::min<int>(percent, 100);
    // A report below the last one starts the next phase.
    if (reported < lastPercent_)
        ++phase_;
    lastPercent_ = reported;
    const int done = std::min(phase_, phases_ - 1);
    const int within = phase_ < phases_ ? reported : 100;
    value_ = std::max(value_, (done * 100 + within) / phases_);
    if (!dialog_) {
        dialog_ = new QProgressDialog(phases_ > 1 ? ReadingText : RunningText, "Stop", 0, 100, parent_);
        dialog_->setObjectName("frmStatementProgress");
        dialog_->setWindowTitle("Tavix Navigator");
        // Not modal: the SQL page's Stop must take its click too. The gate
        // below keeps every other input away.
        dialog_->setWindowModality(Qt::NonModal);
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        // Quick statements finish before it would show. The dialog starts
        // its clock only at a value of 0; a first report of more would
        // show it at once, so it is given 0 first.
        dialog_->setMinimumDuration(500);
        dialog_->setValue(0);
        qApp->installEventFilter(this);
        filtering_ = true;
    }
    if (phase_ > 0)
        dialog_->setLabelText(SortingText);
    dialog_->setValue(value_);
    QCoreApplication::processEvents();
    if (dialog_ && dialog_->wasCanceled())
        stopped_ = true;
    if (stopped_)
        abort = true;
}

bool TStatementProgress::eventFilter(QObject* watched, QEvent* event)
{
    if (!IsInput(event->type()) || QApplication::activeModalWidget())
        return false;
    if (Within(watched, dialog_) || Within(watched, stopButton_))
        return false;
    return true;
}

} // namespace tavix::app
