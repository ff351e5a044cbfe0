// TframeGrid: the grid frame that every datasource window places twice (table
// data and SQL result): a navigator over the enhanced grid, a record-details
// panel, and the print, export, find and setup components that act on the grid.
#pragma once

#include "app/handoffs/Handoffs.h"
#include "controls/NavigateBtn.h"

#include <QFrame>

#include <memory>

class QAbstractScrollArea;
class QAction;
class QSplitter;

namespace tavix::db {
class TDataSource;
}

namespace tavix::ui {
class TStringGrid;
}

namespace tavix::controls {
class TKVDBFindDialog;
class TKVDBGrid;
class TKVDBNavigator;
class TKVFramePanel;
class TKVSetDBGridDialog;
} // namespace tavix::controls

namespace tavix::app {

struct TTavixOptions;

class TframeGrid : public QFrame {
    Q_OBJECT
public:
    explicit TframeGrid(QWidget* parent = nullptr);
    ~TframeGrid() override;

    controls::TKVDBNavigator* KVDBNavigator = nullptr;
    controls::TKVDBGrid* dbgData = nullptr;
    QSplitter* splitterOI = nullptr;
    controls::TKVFramePanel* pnlOI = nullptr;
    ui::TStringGrid* sgOI = nullptr;
    controls::TKVDBFindDialog* KVDBFindDlg = nullptr;
    controls::TKVSetDBGridDialog* KVSetDBGridDlg = nullptr;
    // Made from the program's hand-offs at creation; null while the report
    // or export subsystem has not filled its hand-off, and the print or
    // export command is then not offered.
    std::unique_ptr<TPrintData> KVPrintData;
    std::unique_ptr<TExportWizard> KVEWizardDlg;
    // "View record details" in the grid's pop-up menu.
    QAction* miRecordDetails = nullptr;
    QAction* miGenerateCode = nullptr;

    // The program's options, set by the window that places the frame; when
    // none are set, the defaults.
    TTavixOptions* Options = nullptr;

    void SetDataSource(db::TDataSource* value);
    void RefreshRecordDetails();
    // The data grid as a scrolling view, for a window that watches its keys
    // or shows a note over it.
    QAbstractScrollArea* GridView() const;

    // Published handlers, virtual so that the frame's components can be bound
    // to them by name and a test can watch the main window's calls.
    virtual void KVDBNavigatorClick(QObject* sender, controls::TKVNavigateBtn button);
    virtual void KVDBNavigatorDeleteRecord(QObject* sender);
    virtual void KVDBNavigatorRefreshData(QObject* sender);
    virtual void KVDBNavigatorPrintData(QObject* sender);
    virtual void dbgDataExportData(QObject* sender);
    virtual void dbgDataSetupGrid(QObject* sender);
    virtual void dbgDataDblClick(QObject* sender);
    void pnlOIResize();
    void pnlOIClose(QObject* sender);

    void ToggleRecordDetails(QAction* item);
    void GenerateCodeUnit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TTavixOptions& CurrentOptions() const;
};

} // namespace tavix::app
