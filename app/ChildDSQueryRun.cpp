// The datasource window runs its Queries page's statement on a thread of its
// own: the window's event loop goes on while the server works, and Stop asks
// the server to cancel; the window does not close while one runs.
#include "app/ChildDS.h"

#include "app/frameData.h"
#include "controls/FramePanel.h"
#include "platform/db/DataSet.h"
#include "platform/ui/SynEdit.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>

#include <thread>

namespace tavix::app {

void TfrmDBChild::RunStatementOffThread(db::TDataSet& query, const std::function<void()>& run,
                                        const std::function<bool()>& cancel)
{
    // The result grid would be redrawn from the other thread as the query
    // opens: it sees the query again once the run is over.
    dSrcSQL.SetDataSet(nullptr);
    // Nothing else of the window may reach its connection meanwhile.
    pnlDBItems->setEnabled(false);
    tsInfo->setEnabled(false);
    memoSQL->setEnabled(false);
    const QList<QToolButton*> buttons = tbSQL->findChildren<QToolButton*>();
    QList<QToolButton*> enabled;
    for (QToolButton* button : buttons)
        if (button != btnStopSQL && button->isEnabled()) {
            enabled << button;
            button->setEnabled(false);
        }
    lblSQLRunning->setText("Running...");
    btnStopSQL->setEnabled(true);
    FCancelStatement = cancel;
    FStatementRunning = true;

    std::exception_ptr failure;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            run();
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();

    FStatementRunning = false;
    FCancelStatement = nullptr;
    btnStopSQL->setEnabled(false);
    lblSQLRunning->clear();
    for (QToolButton* button : enabled)
        button->setEnabled(true);
    memoSQL->setEnabled(true);
    tsInfo->setEnabled(true);
    pnlDBItems->setEnabled(true);
    dSrcSQL.SetDataSet(&query);
    if (failure)
        std::rethrow_exception(failure);
}

void TfrmDBChild::closeEvent(QCloseEvent* event)
{
    // The running statement's thread works on this window's query: the
    // window stays until it is over, and closing asks for the stop.
    if (FStatementRunning) {
        if (FCancelStatement)
            FCancelStatement();
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

} // namespace tavix::app
