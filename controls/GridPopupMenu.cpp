// The enhanced grid's built-in pop-up menu with its 25 items and the rules
// that enable and show them at each opening, and the record, selection and
// layout commands behind them; an owner's event replaces each record command.
#include "controls/KVDBGrid.h"

#include "controls/GridLayout.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QMenu>

#include <array>

namespace tavix::controls {

using tavix::db::TDataSet;
using tavix::db::TDataSetState;
using tavix::ui::TDBGridOption;

namespace {

// An item's place in this array is its index in popupItems_, and the numbers in
// CreateStandardPopup and UpdateStandardPopup are these places, so inserting a caption shifts the
// ones behind it. A "-" stands for a separator, which takes up a place as well.
constexpr std::array<const char*, 25> kPopupCaptions = {
    "Add record", "Insert record", "Edit record", "Delete record", "-", "Print ...", "Export ...", "Filter ...",
    "Search ...", "-", "Save changes", "Discard changes", "Refresh", "-", "Select/Unselect records",
    "Select record", "Select All records", "-", "UnSelect record", "UnSelect All records", "-",
    "Save column layout", "Restore column layout", "-", "Setup..."};

// Items 15 to 19 live in the sub-menu of item 14.
constexpr int kSubMenuItem = 14;
constexpr int kFirstSubItem = 15;
constexpr int kLastSubItem = 19;

void Fire(const TKVDBGrid::TNotifyEvent& handler, TKVDBGrid& grid)
{
    if (handler)
        handler(grid);
}

} // namespace

// Fills popupItems_ by appending, and UpdateStandardPopup indexes that list unchecked, so this has
// to run once, before the menu is first shown.
void TKVDBGrid::CreateStandardPopup()
{
    popupMenu_ = new QMenu(this);
    popupMenu_->setObjectName("StandardPopupMenu");
    QMenu* subMenu = nullptr;
    int image = 0;
    for (int i = 0; i < int(kPopupCaptions.size()); ++i) {
        QString caption = kPopupCaptions[std::size_t(i)];
        // Item 14 is made before items 15 to 19 ask for subMenu, so the pointer is set by then.
        QMenu* parent = i >= kFirstSubItem && i <= kLastSubItem ? subMenu : popupMenu_;
        QAction* action = nullptr;
        if (i == kSubMenuItem) {
            subMenu = new QMenu(caption, popupMenu_);
            action = popupMenu_->addMenu(subMenu);
        } else if (caption == "-") {
            action = parent->addSeparator();
        } else {
            action = parent->addAction(caption);
        }
        action->setObjectName(QString("StandardPopupItem%1").arg(i));
        // Separators get -1 and use up no picture: Delete record has 3, Print after the separator
        // has 4, and Setup, item 24, has 18.
        action->setProperty("ImageIndex", caption == "-" ? -1 : image++);
        popupItems_.push_back(action);
    }
    popupItems_[8]->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    popupItems_[12]->setShortcut(QKeySequence(Qt::Key_F5));
    auto bind = [this](int index, auto command) {
        connect(popupItems_[std::size_t(index)], &QAction::triggered, this, [this, command] { (this->*command)(); });
    };
    bind(0, &TKVDBGrid::AddRecordCommand);
    bind(1, &TKVDBGrid::InsertRecordCommand);
    bind(2, &TKVDBGrid::EditRecordCommand);
    bind(3, &TKVDBGrid::DeleteRecordCommand);
    // The event is looked up when the item is chosen, so a handler set or replaced after the menu
    // was made still counts.
    connect(popupItems_[5], &QAction::triggered, this, [this] { Fire(OnPrintData, *this); });
    connect(popupItems_[6], &QAction::triggered, this, [this] { Fire(OnExportData, *this); });
    connect(popupItems_[7], &QAction::triggered, this, [this] { Fire(OnFilterData, *this); });
    connect(popupItems_[8], &QAction::triggered, this, [this] { Fire(OnSearchData, *this); });
    bind(10, &TKVDBGrid::PostCommand);
    bind(11, &TKVDBGrid::CancelCommand);
    bind(12, &TKVDBGrid::RefreshCommand);
    bind(15, &TKVDBGrid::SelectRecord);
    bind(16, &TKVDBGrid::SelectAllRecords);
    bind(18, &TKVDBGrid::UnselectRecord);
    bind(19, &TKVDBGrid::UnselectAllRecords);
    connect(popupItems_[21], &QAction::triggered, this,
            [this] { SaveGridLayout(*this, registryKey_, registrySection_); });
    connect(popupItems_[22], &QAction::triggered, this,
            [this] { LoadGridLayout(*this, registryKey_, registrySection_); });
    connect(popupItems_[24], &QAction::triggered, this, [this] { Fire(OnSetupGrid, *this); });
}

// The index is a place in kPopupCaptions, sub-menu items and separators included; one outside that
// range gives null.
QAction* TKVDBGrid::StandardPopupItem(int index) const
{
    return index >= 0 && index < int(popupItems_.size()) ? popupItems_[std::size_t(index)] : nullptr;
}

void TKVDBGrid::UpdateStandardPopup()
{
    TDataSet* dataSet = DataSource() ? DataSource()->DataSet() : nullptr;
    bool present = dataSet != nullptr;
    // Without a data set the state counts as inactive, so browsing and editing are both false and
    // the items resting on them are disabled.
    TDataSetState state = present ? dataSet->State() : TDataSetState::dsInactive;
    bool browsing = state == TDataSetState::dsBrowse;
    bool editing = state == TDataSetState::dsEdit || state == TDataSetState::dsInsert;
    bool modifiable = present && dataSet->CanModify();
    // The grid's own read-only mark and the data set's CanModify both count here. Discarding
    // changes, item 11, asks for the first only.
    bool writable = present && !ReadOnly() && modifiable;
    // Items 15 to 19 get no rule of their own: disabling item 14 keeps the whole sub-menu shut.
    // The separators 9, 20 and 23 are shown or hidden with the groups they set apart.
    auto set = [this](int index, bool visible, bool enabled) {
        QAction* action = popupItems_[std::size_t(index)];
        action->setVisible(visible);
        action->setEnabled(enabled);
    };
    set(0, true, writable && browsing && !exOptions_.Contains(TExOption::eoDisableInsert));
    set(1, true, writable && browsing && !exOptions_.Contains(TExOption::eoDisableInsert));
    set(2, true, writable && browsing);
    set(3, true, writable && browsing && !exOptions_.Contains(TExOption::eoDisableDelete));
    set(4, true, true);
    set(5, bool(OnPrintData), OnPrintData && browsing);
    set(6, bool(OnExportData), OnExportData && browsing);
    set(7, bool(OnFilterData), OnFilterData && browsing);
    set(8, bool(OnSearchData), OnSearchData && browsing);
    set(9, OnPrintData || OnExportData || OnFilterData || OnSearchData, true);
    set(10, true, writable && editing);
    set(11, true, present && !ReadOnly() && editing);
    set(12, true, browsing);
    set(13, true, true);
    set(14, true, DataLink().Active() && multiSelect_);
    bool layout = exOptions_.Contains(TExOption::eoLayout);
    set(20, layout, true);
    set(21, layout, layout);
    set(22, layout, layout);
    set(23, bool(OnSetupGrid), true);
    set(24, bool(OnSetupGrid), OnSetupGrid && present);
    // Icons are renewed at each opening, so a changed images_ shows the next time; the -1 of a
    // separator gives an empty icon.
    for (QAction* action : popupItems_) {
        int image = action->property("ImageIndex").toInt();
        action->setIcon(images_ && image >= 0 ? images_->Icon(image) : QIcon());
    }
}

void TKVDBGrid::ShowStandardPopup(QPoint globalPos)
{
    // Has to come before the menu opens, because the item states set here are only as fresh as the
    // last call.
    UpdateStandardPopup();
    tavix::ui::RunPopupMenu(*popupMenu_, globalPos);
}

// --- Record commands ---

void TKVDBGrid::AddRecordCommand()
{
    // With neither a handler nor a linked data set the command does nothing; inserting, editing,
    // posting and cancelling follow the same pattern.
    if (OnAppendRecord)
        OnAppendRecord(*this);
    else if (TDataSet* dataSet = LinkedDataSet())
        dataSet->Append();
}

void TKVDBGrid::InsertRecordCommand()
{
    if (OnInsertRecord)
        OnInsertRecord(*this);
    else if (TDataSet* dataSet = LinkedDataSet())
        dataSet->Insert();
}

void TKVDBGrid::EditRecordCommand()
{
    if (OnEditRecord)
        OnEditRecord(*this);
    else if (TDataSet* dataSet = LinkedDataSet())
        dataSet->Edit();
}

void TKVDBGrid::DeleteRecordCommand()
{
    // A handler takes over the confirmation as well, since the question is asked inside
    // DeleteRecords.
    if (OnDeleteRecord)
        OnDeleteRecord(*this);
    else
        DeleteRecords();
}

void TKVDBGrid::PostCommand()
{
    if (OnPostData)
        OnPostData(*this);
    else if (TDataSet* dataSet = LinkedDataSet())
        dataSet->Post();
}

void TKVDBGrid::CancelCommand()
{
    if (OnCancelData)
        OnCancelData(*this);
    else if (TDataSet* dataSet = LinkedDataSet())
        dataSet->Cancel();
}

void TKVDBGrid::RefreshCommand()
{
    if (OnRefreshData)
        OnRefreshData(*this);
    else
        RefreshDataSet();
}

void TKVDBGrid::DeleteRecords()
{
    TDataSet* dataSet = LinkedDataSet();
    if (!dataSet)
        return;
    // The question names how many records go, so a selection made earlier
    // and scrolled out of sight cannot be deleted unawares.
    const int selected = SelectedRows().Count();
    QString question = selected < 2 ? "Delete a record?"
                                    : QString("Do you really want to delete %1 selected records?").arg(selected);
    // With dgConfirmDelete off the deletion goes ahead without a question; with it on, any result
    // but mrYes ends here.
    if (Options().Contains(TDBGridOption::dgConfirmDelete) &&
        tavix::ui::MessageDlg(question, tavix::ui::TMsgDlgType::mtConfirmation,
                              tavix::ui::TMsgDlgButtons{tavix::ui::TMsgDlgBtn::mbYes, tavix::ui::TMsgDlgBtn::mbNo}) !=
            tavix::ui::TModalResult::mrYes)
        return;
    // An empty selection means the current record.
    if (SelectedRows().Count() == 0)
        dataSet->Delete();
    else
        SelectedRows().Delete();
}

void TKVDBGrid::RefreshDataSet()
{
    TDataSet* dataSet = DataSource() ? DataSource()->DataSet() : nullptr;
    if (!dataSet)
        return;
    // A pending edit is posted before the data set is closed. If Post throws, the exception leaves
    // here, before Close is reached.
    if ((dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert) &&
        dataSet->CanModify())
        dataSet->Post();
    // The place has to be noted before Close and is looked up after Open, when the record may have
    // gone: an empty or no longer valid bookmark leads to the first record.
    tavix::db::TBookmark bookmark = dataSet->GetBookmark();
    dataSet->Close();
    dataSet->Open();
    try {
        if (bookmark.empty() || !dataSet->BookmarkValid(bookmark))
            dataSet->First();
        else
            dataSet->GotoBookmark(bookmark);
    } catch (...) {
        dataSet->First();  // the record is gone: the first one stands in
    }
}

// --- Selection commands ---

void TKVDBGrid::SelectRecord()
{
    if (!multiSelect_ || !DataLink().Active())
        return;
    SelectedRows().SetCurrentRowSelected(true);
    ChangeSelection();
}

void TKVDBGrid::SelectAllRecords()
{
    TDataSet* dataSet = LinkedDataSet();
    if (!multiSelect_ || !dataSet)
        return;
    // Bof and Eof together mean an empty data set.
    if (dataSet->Bof() && dataSet->Eof())
        return;
    // The loop moves the data set's real cursor through the records, so the attached controls are
    // cut off meanwhile; both ways out below call EnableControls to match.
    dataSet->DisableControls();
    tavix::db::TBookmark bookmark;
    try {
        bookmark = dataSet->GetBookmark();
        dataSet->First();
        // Selecting works on the current row, so each record has to be made current in turn.
        while (!dataSet->Eof()) {
            SelectedRows().SetCurrentRowSelected(true);
            dataSet->Next();
        }
    } catch (...) {
        // Rows marked before the failure stay selected, so ChangeSelection still runs for them
        // before the exception goes on.
        dataSet->EnableControls();
        ChangeSelection();
        throw;
    }
    try {
        if (!bookmark.empty() && dataSet->BookmarkValid(bookmark))
            dataSet->GotoBookmark(bookmark);
    } catch (...) {
        // Not getting back to the record leaves the cursor at the end; the selection stands.
    }
    dataSet->EnableControls();
    ChangeSelection();
}

void TKVDBGrid::UnselectRecord()
{
    if (!multiSelect_ || !DataLink().Active())
        return;
    SelectedRows().SetCurrentRowSelected(false);
    ChangeSelection();
}

void TKVDBGrid::UnselectAllRecords()
{
    // No active link is asked for, unlike in UnselectRecord: clearing the whole list needs no
    // current row.
    if (!multiSelect_)
        return;
    SelectedRows().Clear();
    // anchor_ and ranging_ are reset with the rows, so that no range selection begun earlier
    // outlives them.
    anchor_.clear();
    ranging_ = false;
    ChangeSelection();
}

} // namespace tavix::controls
