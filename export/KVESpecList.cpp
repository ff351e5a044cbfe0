// The specification list window: entries, choosing one for loading, deleting.

#include "export/KVESpecs.h"

#include "platform/ui/Dialogs.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace tavix::exporter {

// Lists specification files and reports through its result code which button closed it: mrNo for
// loading, mrYes for saving. Each list row matches the entry with the same index in entries_,
// which owns the objects, so additions and deletions change both together. LoadTag holds the row
// last clicked, for the caller to pass on to Entry.
TfrmKVESpecs::TfrmKVESpecs(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmKVESpecs");
    setFixedSize(315, 174);
    setWindowTitle("Export specification");
    lblPrompt = new QLabel("List of available specifications:", this);
    lblPrompt->setObjectName("lblPrompt");
    lblPrompt->move(8, 8);
    lbSpecs = new QListWidget(this);
    lbSpecs->setObjectName("lbSpecs");
    lbSpecs->setGeometry(8, 24, 217, 145);
    auto button = [this](const char* name, const char* text, int top) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setGeometry(233, top, 75, 25);
        return b;
    };
    btnLoad = button("btnLoad", "Load", 24);
    btnSave = button("btnSave", "Save", 56);
    btnDelete = button("btnDelete", "Delete", 88);
    btnClose = button("btnClose", "Close", 144);
    connect(btnLoad, &QPushButton::clicked, this, [this] { done(int(tavix::ui::TModalResult::mrNo)); });
    connect(btnSave, &QPushButton::clicked, this, [this] { done(int(tavix::ui::TModalResult::mrYes)); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmKVESpecs::btnDeleteClick);
    connect(lbSpecs, &QListWidget::itemClicked, this, &TfrmKVESpecs::lbSpecsClick);
    connect(lbSpecs, &QListWidget::itemDoubleClicked, this, &TfrmKVESpecs::lbSpecsDblClick);
}

// Frees the entries that are still listed; btnDeleteClick has already removed the ones it freed.
TfrmKVESpecs::~TfrmKVESpecs()
{
    for (TKVESpecificationFile* entry : entries_)
        delete entry;
}

// Takes ownership of entry, which must be a valid heap object.
void TfrmKVESpecs::AddSpecification(TKVESpecificationFile* entry)
{
    entries_.push_back(entry);
    lbSpecs->addItem(QString::fromStdString(entry->SpecName));
}

// Gives nullptr for a row outside the list, such as the -1 of an empty list.
TKVESpecificationFile* TfrmKVESpecs::Entry(int row) const
{
    return row >= 0 && row < int(entries_.size()) ? entries_[std::size_t(row)] : nullptr;
}

void TfrmKVESpecs::lbSpecsClick()
{
    LoadTag = lbSpecs->currentRow();
}

// Goes through the button, so a double click closes with the same result code as Load.
void TfrmKVESpecs::lbSpecsDblClick()
{
    btnLoad->click();
}

// After confirmation removes the file, the entry and the row.
void TfrmKVESpecs::btnDeleteClick()
{
    int row = lbSpecs->currentRow();
    TKVESpecificationFile* entry = Entry(row);
    if (!entry)
        return;
    QString question = QString("Delete import specification %1?").arg(QString::fromStdString(entry->FileName));
    if (tavix::ui::MessageDlg(question, tavix::ui::TMsgDlgType::mtConfirmation,
                              {tavix::ui::TMsgDlgBtn::mbYes, tavix::ui::TMsgDlgBtn::mbNo}) !=
        tavix::ui::TModalResult::mrYes)
        return;
    // Comes before the delete, because the path is read from the entry.
    QFile::remove(QString::fromStdString(entry->FileName));
    delete entry;
    entries_.erase(entries_.begin() + row);
    // takeItem hands the item over to the caller, who must free it.
    delete lbSpecs->takeItem(row);
    lbSpecs->setCurrentRow(lbSpecs->count() > 0 ? 0 : -1);
    // Selecting a row from code raises no itemClicked, so LoadTag is refreshed by hand: 0, or -1
    // when the list is now empty.
    lbSpecsClick();
}

} // namespace tavix::exporter
