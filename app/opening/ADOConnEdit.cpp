// The connection-string window: four fields joined into an OLE DB string.
#include "app/opening/ADOConnEdit.h"

#include "platform/access/ado/ConnectionFields.h"
#include "platform/ui/ConnectionForm.h"
#include "platform/ui/Dialogs.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

namespace tavix::app {

// Assembles the window from shared provider and login rows and keeps pointers to their fields,
// which ConnectionString reads afresh at each call. EditConnectionString runs the window modally
// and passes the text on to its caller.
TConnEditForm::TConnEditForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("ConnEditForm");
    setWindowTitle("ADO Connection Settings");
    auto* layout = new QFormLayout(this);
    const ui::TProviderRows provider =
            ui::AddProviderRows(*this, *layout, {"MSDASQL", "SQLOLEDB", "PostgreSQL", "MySQLProv"}, "Data source or DSN:");
    cbProvider = provider.cbProvider;
    edDataSource = provider.edDataSource;
    const ui::TLoginRows login = ui::AddLoginRows(*this, *layout);
    edUserName = login.edUserName;
    edPassword = login.edPassword;
}

QString TConnEditForm::ConnectionString() const
{
    access::ado::TConnectionString text;
    // Only the provider is trimmed; spaces typed in the other three fields are kept.
    access::ado::PutConnectionFields(text, {cbProvider->currentText().trimmed().toStdString(),
                                            edDataSource->text().toStdString(), edUserName->text().toStdString(),
                                            edPassword->text().toStdString()});
    return QString::fromStdString(text.Text());
}

bool EditConnectionString(QString& connectionString, QWidget* parent)
{
    TConnEditForm form(parent);
    if (ui::Execute(form) != ui::TModalResult::mrOk)
        return false;
    const QString text = form.ConnectionString();
    // An empty result is treated like a cancel, so the caller's string is written only when there
    // is something to replace it with.
    if (text.isEmpty())
        return false;
    connectionString = text;
    return true;
}

} // namespace tavix::app
