// The shared rows of the connection-string windows; the object names are the
// ones the windows' callers and scripts look their fields up by.
#include "platform/ui/ConnectionForm.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

namespace tavix::ui {

// The form is the parent of both widgets and deletes them, so the returned pointers are borrowed
// and must not be used after the form is gone. The provider box takes typed text, so a caller can
// read back a provider that is not in the list.
TProviderRows AddProviderRows(QDialog& form, QFormLayout& layout, const QStringList& providers,
                              const QString& dataSourceLabel)
{
    TProviderRows rows;
    rows.cbProvider = new QComboBox(&form);
    rows.cbProvider->setObjectName("cbProvider");
    rows.cbProvider->setEditable(true);
    rows.cbProvider->addItems(providers);
    rows.edDataSource = new QLineEdit(&form);
    rows.edDataSource->setObjectName("edDataSource");
    layout.addRow("Provider:", rows.cbProvider);
    layout.addRow(dataSourceLabel, rows.edDataSource);
    return rows;
}

TLoginRows AddLoginRows(QDialog& form, QFormLayout& layout)
{
    TLoginRows rows;
    rows.edUserName = new QLineEdit(&form);
    rows.edUserName->setObjectName("edUserName");
    rows.edPassword = new QLineEdit(&form);
    rows.edPassword->setObjectName("edPassword");
    rows.edPassword->setEchoMode(QLineEdit::Password);
    layout.addRow("User name:", rows.edUserName);
    layout.addRow("Password:", rows.edPassword);
    // The buttons are added as the last row, so call this after all other rows are in the layout;
    // a row added later would stand below them.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &form);
    layout.addRow(buttons);
    // Both slots are virtual in QDialog, so a window that overrides accept() can check its fields
    // before it closes.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &form, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &form, &QDialog::reject);
    return rows;
}

} // namespace tavix::ui
