// The connection-string window: four fields joined into an OLE DB string.
#include "app/ADOConnEdit.h"

#include "platform/access/ado/ConnectionString.h"
#include "platform/ui/Dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

namespace tavix::app {

TConnEditForm::TConnEditForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("ConnEditForm");
    setWindowTitle("ADO Connection Settings");
    auto* layout = new QFormLayout(this);
    cbProvider = new QComboBox(this);
    cbProvider->setObjectName("cbProvider");
    // The list only suggests names: being editable, the box also takes a provider typed in by
    // hand. Adding items to an empty box selects the first one, so an untouched form yields
    // MSDASQL.
    cbProvider->setEditable(true);
    cbProvider->addItems({"MSDASQL", "SQLOLEDB", "PostgreSQL", "MySQLProv"});
    edDataSource = new QLineEdit(this);
    edDataSource->setObjectName("edDataSource");
    edUserName = new QLineEdit(this);
    edUserName->setObjectName("edUserName");
    edPassword = new QLineEdit(this);
    edPassword->setObjectName("edPassword");
    edPassword->setEchoMode(QLineEdit::Password);
    layout->addRow("Provider:", cbProvider);
    layout->addRow("Data source or DSN:", edDataSource);
    layout->addRow("User name:", edUserName);
    layout->addRow("Password:", edPassword);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Collects the fields in a fixed order and sets a key only for a field that holds text. The
// provider alone is trimmed, so " SQLOLEDB " becomes "SQLOLEDB", while a password "ab " keeps its
// blank, which may belong to it.
QString TConnEditForm::ConnectionString() const
{
    access::ado::TConnectionString text;
    const auto add = [&](const char* key, const QString& value) {
        if (!value.isEmpty())
            text.Set(key, value.toStdString());
    };
    add("Provider", cbProvider->currentText().trimmed());
    add("Data Source", edDataSource->text());
    add("User ID", edUserName->text());
    add("Password", edPassword->text());
    return QString::fromStdString(text.Text());
}

// Returns true only when the form was confirmed and gave some text, and writes connectionString
// only then, so the caller's string survives a cancel. The form lives on the stack, so its fields
// can still be read after the modal run ends.
bool EditConnectionString(QString& connectionString, QWidget* parent)
{
    TConnEditForm form(parent);
    if (ui::Execute(form) != ui::TModalResult::mrOk)
        return false;
    const QString text = form.ConnectionString();
    if (text.isEmpty())
        return false;
    connectionString = text;
    return true;
}

} // namespace tavix::app
