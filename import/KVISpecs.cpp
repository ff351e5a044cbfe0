// The specification list window: its items, choosing one for loading and
// deleting a file.

#include "import/KVISpecs.h"

#include "platform/sys/Format.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tavix::importer {

// Shows a fixed-size dialog listing specification files and reports the user's choice through its
// result code and LoadTag. AddItem fills the visible list and items_ in parallel, so a row number
// indexes both. A click on a row stores its object in LoadTag, which OnLoadClick can then read
// before the dialog closes. Deleting removes the file first and then the entry from both lists.
TfrmSpecs::TfrmSpecs(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmSpecs");
    setWindowTitle("Import specification");
    setFixedSize(315, 174);
    lblPrompt = new QLabel("List of available specifications:", this);
    lblPrompt->setObjectName("lblPrompt");
    lblPrompt->move(8, 8);
    lbSpecs = new QListWidget(this);
    lbSpecs->setObjectName("lbSpecs");
    lbSpecs->setGeometry(8, 24, 217, 145);
    const auto button = [this](const char* name, const char* text, int top) {
        auto* result = new QPushButton(text, this);
        result->setObjectName(name);
        result->setGeometry(235, top, 75, 25);
        return result;
    };
    btnLoad = button("btnLoad", "Load", 8);
    btnSave = button("btnSave", "Save", 36);
    btnDelete = button("btnDelete", "Delete", 64);
    btnClose = button("btnClose", "Close", 144);
    connect(btnLoad, &QPushButton::clicked, this, [this] {
        if (OnLoadClick)
            OnLoadClick();
        // The result code tells the buttons apart: Load ends with mrNo, Save with mrYes, and Close
        // rejects the dialog.
        done(int(ui::TModalResult::mrNo));
    });
    connect(btnSave, &QPushButton::clicked, this, [this] { done(int(ui::TModalResult::mrYes)); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmSpecs::btnDeleteClick);
    connect(lbSpecs, &QListWidget::itemClicked, this, &TfrmSpecs::lbSpecsClick);
    connect(lbSpecs, &QListWidget::itemDoubleClicked, this, &TfrmSpecs::lbSpecsDblClick);
}

TfrmSpecs::~TfrmSpecs() = default;

void TfrmSpecs::AddItem(const std::string& text, std::unique_ptr<TKVISpecificationFile> item)
{
    // Appended at the same position as the list entry below; inserting or sorting in just one of
    // the two would pair rows with the wrong files.
    items_.push_back(std::move(item));
    auto* entry = new QListWidgetItem(QApplication::style()->standardIcon(QStyle::SP_FileIcon),
                                      QString::fromStdString(text));
    lbSpecs->addItem(entry);
}

TKVISpecificationFile* TfrmSpecs::Item(int index) const
{
    return index >= 0 && index < int(items_.size()) ? items_[std::size_t(index)].get() : nullptr;
}

void TfrmSpecs::lbSpecsClick()
{
    LoadTag = Item(lbSpecs->currentRow());
}

void TfrmSpecs::lbSpecsDblClick()
{
    // The first click of a double click has already set LoadTag through lbSpecsClick, so this only
    // has to press Load.
    btnLoad->click();
}

void TfrmSpecs::btnDeleteClick()
{
    const int row = lbSpecs->currentRow();
    // With no current row, currentRow gives -1 and Item returns null, so nothing is asked or
    // deleted.
    TKVISpecificationFile* item = Item(row);
    if (!item)
        return;
    const QString question = QString::fromStdString(
        sys::Format("Delete import specification %s?", {item->FileName}));
    if (ui::MessageDlg(question, ui::TMsgDlgType::mtConfirmation, ui::mbYesNo) != ui::TModalResult::mrYes)
        return;
    // A file that stays on the disk stays in the list too.
    if (::unlink(item->FileName.c_str()) != 0 && errno != ENOENT) {
        ui::MessageDlg(QString::fromStdString(sys::Format("Cannot delete file %s. %s",
                                                          {item->FileName, std::string(std::strerror(errno))})),
                       ui::TMsgDlgType::mtError, {ui::TMsgDlgBtn::mbOK});
        return;
    }
    // This destroys the object, so item, and LoadTag if it pointed there, must not be used until
    // LoadTag is set again below.
    items_.erase(items_.begin() + row);
    // takeItem hands the entry over to the caller, hence the delete.
    delete lbSpecs->takeItem(row);
    lbSpecs->setCurrentRow(lbSpecs->count() > 0 ? 0 : -1);
    // Changing the row in code emits no itemClicked, so the handler is called directly; an emptied
    // list leaves LoadTag null.
    lbSpecsClick();
}

} // namespace tavix::importer
