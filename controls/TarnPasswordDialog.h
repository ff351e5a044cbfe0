// TTarnPasswordDialog: the engine session's window for table passwords. The
// typed password can be added to or removed from the session, all of them
// removed, or given with OK; the text is masked and never kept by the window.
// The shell installs ShowTarnPasswordDialog as the session's password dialog.
#pragma once

#include <QDialog>

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace tarn {
class TTarnSession;
}

namespace tavix::controls {

class TTarnPasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit TTarnPasswordDialog(tarn::TTarnSession& session, QWidget* parent = nullptr);

    QGroupBox* gbPassword = nullptr;
    QLineEdit* edPassword = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnRemove = nullptr;
    QPushButton* btnRemoveAll = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    bool Added() const { return added_; }

private:
    void edPasswordChange();
    void btnAddClick();
    void btnRemoveClick();
    void btnRemoveAllClick();
    void btnOkClick();

    tarn::TTarnSession& session_;
    bool added_ = false;
};

// Shows the dialog modally through the dialog service; true when it closed
// with OK.
bool ShowTarnPasswordDialog(tarn::TTarnSession& session);
// Makes the dialog the one engine sessions show when a table asks for a
// password.
void InstallTarnPasswordDialog();

} // namespace tavix::controls
