// TRenameDialog and ExecuteRenameDialog: asks for a table's new name; with a
// folder given, "..." lets the user pick a folder as the new name.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavix::app {

class TRenameDialog : public QDialog {
    Q_OBJECT
public:
    explicit TRenameDialog(const QString& folder, QWidget* parent = nullptr);

    QLabel* lblCurName = nullptr;
    QLineEdit* edCurName = nullptr;
    QLabel* lblNewName = nullptr;
    QLineEdit* edNewName = nullptr;
    QPushButton* btnGetDir = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    const QString& Folder() const { return FFolder; }
    void btnGetDirClick();

private:
    QString FFolder;
};

// newName starts as currentName and, on OK, takes the edited name. True only
// when the user confirmed a name that differs from the current one.
bool ExecuteRenameDialog(const QString& currentName, const QString& folder, QString& newName,
    QWidget* parent = nullptr);

} // namespace tavix::app
