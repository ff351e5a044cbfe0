// The window the ADO importer offers in place of the platform's data link
// dialog, and the routine that runs it: the settings become an OLE DB
// connection string for the MSDASQL provider or an Access file's provider.
#pragma once

#include <QDialog>

#include <string>

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace tavix::importer {

// The window in place of the platform's data link dialog: an ODBC data
// source or driver (with its database) or an Access file, a user and a
// masked password.
class TfrmKVIConnectionString : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKVIConnectionString(QWidget* parent = nullptr);

    QRadioButton* rbDataSource = nullptr;
    QComboBox* cbDataSource = nullptr;
    QRadioButton* rbDriver = nullptr;
    QComboBox* cbDriver = nullptr;
    QLineEdit* edDatabase = nullptr;
    QRadioButton* rbAccessFile = nullptr;
    QLineEdit* edAccessFile = nullptr;
    QLineEdit* edUserName = nullptr;
    QLineEdit* edPassword = nullptr;

    // Shows a connection string's settings (its password too, masked).
    void SetConnectionString(const std::string& text);
    // The settings as an OLE DB string: values in OLE DB quotes, the
    // driver's keywords nested in "Extended Properties" with ODBC braces.
    std::string ConnectionString() const;
};

// Runs the window on the given string; true with the result when confirmed.
bool EditConnectionString(QWidget* parent, const std::string& connectionString, std::string& result);

} // namespace tavix::importer
