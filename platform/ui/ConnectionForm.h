// The rows the connection-string windows share: an editable provider list
// with its data source, and the closing user name, masked password and
// OK/Cancel rows.
#pragma once

#include <QString>
#include <QStringList>

class QComboBox;
class QDialog;
class QFormLayout;
class QLineEdit;

namespace tavix::ui {

struct TProviderRows {
    QComboBox* cbProvider = nullptr; // editable
    QLineEdit* edDataSource = nullptr;
};

// "Provider:" with the given choices, then the data source under its label.
TProviderRows AddProviderRows(QDialog& form, QFormLayout& layout, const QStringList& providers,
                              const QString& dataSourceLabel);

struct TLoginRows {
    QLineEdit* edUserName = nullptr;
    QLineEdit* edPassword = nullptr; // masked
};

// "User name:", "Password:" and the OK and Cancel buttons that close the form.
TLoginRows AddLoginRows(QDialog& form, QFormLayout& layout);

} // namespace tavix::ui
