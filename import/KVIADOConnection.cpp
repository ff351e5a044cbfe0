// The connection-string window: the driver manager's registered data
// sources and drivers, a database, or an Access file; a user and a masked
// password.
#include "import/KVIADOConnection.h"

#include "import/AdoServer.h"
#include "platform/access/ado/ConnectionFields.h"
#include "platform/access/odbc/OdbcClient.h"
#include "platform/ui/ConnectionForm.h"
#include "platform/ui/Dialogs.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QRadioButton>

namespace tavix::importer {

// Keeps two forms of the same settings in step: an OLE DB connection string and the window's
// fields. EditConnectionString runs the round trip: SetConnectionString fills the fields, the
// window is shown, and ConnectionString builds the new text once the user confirms. The widgets
// are the only state between the two, and the radio buttons decide which fields go into the text.
// The new text starts empty, so a setting without a field in the window is not carried over from
// the given string.
TfrmKVIConnectionString::TfrmKVIConnectionString(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmKVIConnectionString");
    setWindowTitle("Connection String");
    auto* layout = new QFormLayout(this);
    rbDataSource = new QRadioButton("ODBC data source:", this);
    rbDataSource->setObjectName("rbDataSource");
    // Radio buttons under one parent exclude each other in Qt, so this is the starting choice
    // until another is checked.
    rbDataSource->setChecked(true);
    cbDataSource = new QComboBox(this);
    cbDataSource->setObjectName("cbDataSource");
    rbDriver = new QRadioButton("ODBC driver:", this);
    rbDriver->setObjectName("rbDriver");
    cbDriver = new QComboBox(this);
    cbDriver->setObjectName("cbDriver");
    edDatabase = new QLineEdit(this);
    edDatabase->setObjectName("edDatabase");
    rbAccessFile = new QRadioButton("Access file:", this);
    rbAccessFile->setObjectName("rbAccessFile");
    edAccessFile = new QLineEdit(this);
    edAccessFile->setObjectName("edAccessFile");
    // The lists name only what the driver manager has registered: a driver
    // cannot be given by a path.
    try {
        for (const std::string& name : access::odbc::DataSourceNames())
            cbDataSource->addItem(QString::fromStdString(name));
        for (const std::string& name : access::odbc::DriverNames())
            cbDriver->addItem(QString::fromStdString(name));
    } catch (const std::exception&) {
        // Without the driver manager both lists stay empty.
    }
    layout->addRow(rbDataSource, cbDataSource);
    layout->addRow(rbDriver, cbDriver);
    layout->addRow("Database:", edDatabase);
    layout->addRow(rbAccessFile, edAccessFile);
    const ui::TLoginRows login = ui::AddLoginRows(*this, *layout);
    edUserName = login.edUserName;
    edPassword = login.edPassword;
}

// Tells three kinds of connection apart: an Access provider first, then a nested driver, else a
// data source. A string that cannot be parsed leaves the fields as they were.
void TfrmKVIConnectionString::SetConnectionString(const std::string& text)
{
    access::ado::TConnectionString parsed;
    try {
        parsed = access::ado::TConnectionString::Parse(text);
    } catch (const std::exception&) {
        return;
    }
    std::vector<access::ado::TConnectionStringPair> nested;
    try {
        // If this fails the list stays empty, no driver is found, and a string without an Access
        // provider is shown as a data source.
        nested = access::ado::ParseOdbcString(parsed.Value("Extended Properties"));
    } catch (const std::exception&) {
    }
    auto nestedValue = [&](const char* key) {
        for (const auto& pair : nested)
            if (access::ado::SameKey(pair.Key, key))
                return pair.Value;
        return std::string();
    };
    const std::string driver = nestedValue("DRIVER");
    const access::ado::TConnectionFields fields = access::ado::ConnectionFieldsOf(parsed);
    edUserName->setText(QString::fromStdString(fields.UserName));
    if (IsAccessProvider(parsed.Value("Provider"))) {
        rbAccessFile->setChecked(true);
        edAccessFile->setText(QString::fromStdString(parsed.Value("Data Source")));
        // Access has a password keyword of its own; the return keeps the general password below
        // from overwriting this box.
        edPassword->setText(QString::fromStdString(parsed.Value(AccessPasswordKey)));
        return;
    }
    // For example, nested DRIVER={Abc};Database=Sales checks the driver button and puts Sales into
    // the database box.
    if (!driver.empty()) {
        rbDriver->setChecked(true);
        cbDriver->setCurrentText(QString::fromStdString(driver));
        edDatabase->setText(QString::fromStdString(nestedValue("Database")));
    } else {
        rbDataSource->setChecked(true);
        cbDataSource->setCurrentText(QString::fromStdString(fields.DataSource));
    }
    edPassword->setText(QString::fromStdString(fields.Password));
}

std::string TfrmKVIConnectionString::ConnectionString() const
{
    access::ado::TConnectionString text;
    // These keywords must match the ones SetConnectionString reads for Access, or a string made
    // here would not come back into the same fields.
    if (rbAccessFile->isChecked()) {
        text.Set("Provider", AccessProvider);
        text.Set("Data Source", edAccessFile->text().toStdString());
        access::ado::PutValue(text, "User ID", edUserName->text().toStdString());
        access::ado::PutValue(text, AccessPasswordKey, edPassword->text().toStdString());
        return text.Text();
    }
    text.Set("Provider", "MSDASQL");
    if (rbDriver->isChecked()) {
        // The database is braced only where it needs them, as some drivers
        // read braces literally.
        std::string nested = "DRIVER=" + access::ado::BracedOdbcValue(cbDriver->currentText().toStdString());
        // An empty database adds no keyword. Driver Abc with database Sales gives
        // DRIVER={Abc};Database=Sales, stored as the single value of Extended Properties.
        if (!edDatabase->text().isEmpty())
            nested += ";" + access::ado::OdbcStringText({{"Database", edDatabase->text().toStdString()}});
        text.Set("Extended Properties", nested);
    } else {
        text.Set("Data Source", cbDataSource->currentText().toStdString());
    }
    access::ado::PutValue(text, "User ID", edUserName->text().toStdString());
    access::ado::PutValue(text, "Password", edPassword->text().toStdString());
    return text.Text();
}

bool EditConnectionString(QWidget* parent, const std::string& connectionString, std::string& result)
{
    // Set before the window opens, so a cancelled edit leaves the caller with the string
    // unchanged.
    result = connectionString;
    TfrmKVIConnectionString window(parent);
    window.SetConnectionString(connectionString);
    if (ui::Execute(window) != ui::TModalResult::mrOk)
        return false;
    result = window.ConnectionString();
    return true;
}

} // namespace tavix::importer
