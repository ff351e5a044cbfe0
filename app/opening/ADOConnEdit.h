// TConnEditForm: the "ADO Connection Settings" window the login dialog opens
// beside the connection string. It builds an OLE DB connection string from
// a provider, a data source (or ODBC data source name), a user and a masked
// password.
#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;

namespace tavix::app {

class TConnEditForm : public QDialog {
    Q_OBJECT
public:
    explicit TConnEditForm(QWidget* parent = nullptr);

    QComboBox* cbProvider = nullptr;   // editable; the providers the substitute serves
    QLineEdit* edDataSource = nullptr; // data source, or the ODBC DSN for MSDASQL
    QLineEdit* edUserName = nullptr;
    QLineEdit* edPassword = nullptr;   // masked

    // "Provider=...;Data Source=...;User ID=...;Password=..." with the empty
    // parts left out, values quoted where needed.
    QString ConnectionString() const;
};

// Runs the window on an empty connection string; true with the new string
// when the user confirmed one that is not empty.
bool EditConnectionString(QString& connectionString, QWidget* parent = nullptr);

} // namespace tavix::app
