// The order dialog.
#include "app/dialogs/Order.h"

#include "platform/ui/Dialogs.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavix::app {

// Lets the user pick one index name from a list in a small modal dialog. The constructor only
// builds the widgets and ties the buttons to accept and reject; ShowOrderDialog fills the list,
// selects the present order, runs the dialog and hands the choice back. Enter presses OK even with
// the focus on Cancel, which is not an auto-default button.
TfrmOrder::TfrmOrder(QWidget* parent)
    : QDialog(parent, Qt::Tool)
{
    setObjectName("frmOrder");
    setWindowTitle("Set a record order...");
    gbIndex = new QGroupBox(" Select the index: ", this);
    gbIndex->setObjectName("gbIndex");
    lbIndex = new QListWidget(gbIndex);
    lbIndex->setObjectName("lbIndex");
    auto* groupLayout = new QVBoxLayout(gbIndex);
    groupLayout->addWidget(lbIndex);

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
    layout->addWidget(gbIndex, 1);
    layout->addLayout(buttons);
    resize(300, 260);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// indexName is both input and result: it names the entry to preselect and is changed only when
// true is returned.
bool ShowOrderDialog(const QStringList& indexList, QString& indexName, QWidget* parent)
{
    TfrmOrder dialog(parent);
    dialog.lbIndex->addItems(indexList);
    // The list opens on the order the table has now.
    const QList<QListWidgetItem*> current = dialog.lbIndex->findItems(indexName, Qt::MatchExactly);
    if (!current.isEmpty())
        dialog.lbIndex->setCurrentItem(current.first());
    if (ui::Execute(dialog) != ui::TModalResult::mrOk)
        return false;
    QListWidgetItem* selected = dialog.lbIndex->currentItem();
    // A list can have a current item that is not selected, or none when it is empty; OK then
    // counts as no choice.
    if (!selected || !selected->isSelected())
        return false;
    indexName = selected->text();
    return true;
}

} // namespace tavix::app
