// The datasource window runs its Queries page's statement on a thread of its
// own: the window's event loop goes on while the server works, and Stop asks
// the server to cancel; the window does not close while one runs.
#include "app/datasources/ChildDS.h"

#include "app/program/Screen.h"
#include "app/datasources/frameData.h"
#include "controls/FramePanel.h"
#include "platform/db/DataSet.h"
#include "platform/sys/Exception.h"
#include "platform/ui/SynEdit.h"

#include <QAction>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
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
    // Nothing else of the window may reach its connection meanwhile: the
    // item list, the pages, and the item commands, which the main window's
    // Tables menu and their shortcuts reach too.
    QList<QAction*> itemCommands;
    for (QAction* command : pmDatabase->actions())
        if (!command->isSeparator() && command->isEnabled()) {
            itemCommands << command;
            command->setEnabled(false);
        }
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
    FStatementAbandoned = false;
    // The main window's commands on this window wait for the end as well.
    Screen().ActiveFormChanged();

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
    for (QAction* command : itemCommands)
        command->setEnabled(true);
    dSrcSQL.SetDataSet(&query);
    Screen().ActiveFormChanged();
    // The program is ending: the stopped statement's outcome is nobody's news.
    if (FStatementAbandoned)
        throw sys::EAbort();
    if (failure)
        std::rethrow_exception(failure);
}

void TfrmDBChild::AbandonStatement()
{
    if (!FStatementRunning)
        return;
    FStatementAbandoned = true;
    if (FCancelStatement)
        FCancelStatement();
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
