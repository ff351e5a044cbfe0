// The filter and table-mask dialog and its shared history.
#include "app/dialogs/Filter.h"

#include "app/log/Application.h"
#include "platform/ui/Dialogs.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavix::app {

// Edits one text, a dataset filter or a table mask, over a history passed in by the caller.
// ShowFilterDialog adapts the dialog to the mode, runs it and, on confirmation, writes back the
// text and puts it first in the history through the function below, which moves a known text
// rather than storing it twice. Confirming "b" over the history "a", "b" gives "b", "a". In filter
// mode the "..." button passes the current text to the filter builder and takes its result into
// the edit.
void AddToFilterHistory(QStringList& history, const QString& text)
{
    const auto present = history.indexOf(text);
    if (present >= 0)
        history.move(present, 0);
    else
        history.prepend(text);
}

// These window flags leave a title bar without a close button, so OK and Cancel are the visible
// ways out.
TfrmFilter::TfrmFilter(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("frmFilter");
    setWindowTitle("Set a table filter");

    gbFilter = new QGroupBox(" Filter Expression ", this);
    gbFilter->setObjectName("gbFilter");
    cbFilter = new QComboBox(gbFilter);
    cbFilter->setObjectName("cbFilter");
    cbFilter->setEditable(true);
    // The history changes only on confirmation, never by pressing Enter.
    cbFilter->setInsertPolicy(QComboBox::NoInsert);
    cbFilter->setMinimumWidth(320);
    btnExtended = new QPushButton("...", gbFilter);
    btnExtended->setObjectName("btnExtended");
    btnExtended->setFixedWidth(btnExtended->sizeHint().height());
    // Keeps Enter on OK even when this button has the focus.
    btnExtended->setAutoDefault(false);
    auto* groupLayout = new QHBoxLayout(gbFilter);
    groupLayout->addWidget(cbFilter, 1);
    groupLayout->addWidget(btnExtended);

    btnOk = new QPushButton("OK", this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gbFilter);
    layout->addLayout(buttons);
    // The window follows the layout's size, so it also shrinks when "..." is hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    KVDBFilterDialog.Owner = this;
    KVDBFilterDialog.Caption = "Filter setup dialog";

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnExtended, &QPushButton::clicked, this, &TfrmFilter::btnExtendedClick);
}

void TfrmFilter::btnExtendedClick()
{
    const TFilterBuilderHandoff& builder = Handoffs().FilterBuilder;
    if (!builder)
        return;
    try {
        // The builder works on a copy, so the settings kept in the dialog stay as they are; the
        // expression reaches the edit only when the builder answers true.
        TFilterBuilderRequest request = KVDBFilterDialog;
        request.Expression = cbFilter->currentText();
        if (builder(request))
            cbFilter->setEditText(request.Expression);
    } catch (...) {
        // The slot is called from Qt's event handling, which exceptions must not pass through, so
        // they are reported here.
        HandleException(this, std::current_exception());
    }
}

bool ShowFilterDialog(db::TDataSet* dataSet, bool tableMask, QString& text, QStringList& history, QWidget* parent)
{
    TfrmFilter dialog(parent);
    if (tableMask) {
        dialog.gbFilter->setTitle(" Mask of the tables ");
        dialog.setWindowTitle("Set a table mask...");
    } else {
        dialog.setWindowTitle("Set a table filter...");
    }
    // Without a filter builder in the program there is nothing for "..." to open.
    dialog.btnExtended->setVisible(!tableMask && static_cast<bool>(Handoffs().FilterBuilder));
    dialog.KVDBFilterDialog.DataSet = dataSet;
    dialog.cbFilter->addItems(history);
    // Must follow addItems, which selects the first history entry in an empty box and would
    // overwrite the text.
    dialog.cbFilter->setEditText(text);
    // On cancel the caller's text and history are left untouched.
    if (ui::Execute(dialog) != ui::TModalResult::mrOk)
        return false;
    text = dialog.cbFilter->currentText();
    AddToFilterHistory(history, text);
    return true;
}

} // namespace tavix::app
