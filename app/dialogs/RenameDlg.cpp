// The rename dialog.
#include "app/dialogs/RenameDlg.h"

#include "platform/ui/Dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavix::app {

// Builds the whole form in code. Each widget gets the dialog as its parent, which deletes it, so
// the pointers stay valid only as long as the dialog does. FFolder must be set before the body
// runs, since it decides whether the "..." button is enabled.
TRenameDialog::TRenameDialog(const QString& folder, QWidget* parent)
    : QDialog(parent), FFolder(folder)
{
    setObjectName("RenameDialog");
    setWindowTitle("Rename Table");
    lblCurName = new QLabel("Current Table Name:  ", this);
    lblCurName->setObjectName("lblCurName");
    edCurName = new QLineEdit(this);
    edCurName->setObjectName("edCurName");
    edCurName->setReadOnly(true);
    lblNewName = new QLabel("&New Table Name:  ", this);
    lblNewName->setObjectName("lblNewName");
    edNewName = new QLineEdit(this);
    edNewName->setObjectName("edNewName");
    lblNewName->setBuddy(edNewName);
    btnGetDir = new QPushButton("...", this);
    btnGetDir->setObjectName("btnGetDir");
    // With auto-default off here and on Cancel, Enter pressed while either button has the focus
    // still goes to OK, the default button.
    btnGetDir->setAutoDefault(false);
    btnGetDir->setFixedWidth(btnGetDir->sizeHint().height());
    btnGetDir->setEnabled(!FFolder.isEmpty());

    btnOk = new QPushButton("OK", this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setAutoDefault(false);

    auto* fields = new QGridLayout;
    fields->addWidget(lblCurName, 0, 0, 1, 2);
    fields->addWidget(edCurName, 1, 0, 1, 2);
    fields->addWidget(lblNewName, 2, 0, 1, 2);
    fields->addWidget(edNewName, 3, 0);
    fields->addWidget(btnGetDir, 3, 1);
    fields->setColumnMinimumWidth(0, 300);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    // Keeps the dialog at its layout's size hint, so the user cannot resize it; the 300-pixel
    // minimum of column 0 sets how wide the name boxes are.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnGetDir, &QPushButton::clicked, this, &TRenameDialog::btnGetDirClick);
}

// Works on a copy of FFolder, so every click starts from the folder the dialog was given, not from
// the one picked last. A confirmed folder replaces the whole text of the new name box, including
// anything already typed there.
void TRenameDialog::btnGetDirClick()
{
    // Rooted at the top of the file system, the Linux counterpart of the
    // computer's drives.
    QString directory = FFolder;
    if (ui::SelectDirectory("Select the folder for table", "/", directory))
        edNewName->setText(directory);
}

// Pass two different strings: if newName were the same object as currentName, the last comparison
// would always find them equal and return false. On cancel newName is left holding currentName.
// The comparison is exact, so changing "Orders" to "orders" counts as a rename.
bool ExecuteRenameDialog(const QString& currentName, const QString& folder, QString& newName, QWidget* parent)
{
    newName = currentName;
    TRenameDialog dialog(folder, parent);
    dialog.edCurName->setText(currentName);
    dialog.edNewName->setText(newName);
    if (ui::Execute(dialog) != ui::TModalResult::mrOk)
        return false;
    newName = dialog.edNewName->text();
    return newName != currentName;
}

} // namespace tavix::app
