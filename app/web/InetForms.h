// The transfer's progress window (four steps, a progress bar and Cancel) and
// the logon window that asks a server's or proxy's user and password.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tavix::app {

class TfrmKVInetUpdate : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKVInetUpdate(QWidget* parent = nullptr);

    QWidget* pnlDescription = nullptr;
    QLabel* lblCaption = nullptr;
    QLabel* lblDescription = nullptr;
    QLabel* imgBackground = nullptr;
    QLabel* imgDescription = nullptr;
    QLabel* imgLogo = nullptr;
    QLabel* lblRemote = nullptr;
    QLabel* lblRemoteFileName = nullptr;
    QLabel* lblLocal = nullptr;
    QLabel* lblLocalFileName = nullptr;
    QLabel* lblStep[4] = {};
    QLabel* imgStep[4] = {};
    QLabel* lblStatus = nullptr;
    QProgressBar* pbStatus = nullptr;
    QPushButton* btnCancel = nullptr;

    bool Cancelled() const { return FCancelled; }
    void SetCancelled(bool value) { FCancelled = value; }
    // Shows image `image` of imgStatus beside step `step` (1..4).
    void SetStepImage(int step, int image);
    int StepImage(int step) const { return FStepImages[step - 1]; }

private:
    bool FCancelled = false;
    int FStepImages[4] = {-1, -1, -1, -1};
    std::vector<QPixmap> FImgStatus;
};

class TfrmKVILogon : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKVILogon(QWidget* parent = nullptr);

    QLineEdit* edLogin = nullptr;
    QLineEdit* edPassword = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};

} // namespace tavix::app
