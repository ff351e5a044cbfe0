// TfrmAbout: the About box with the product's rotated-label title, its logo,
// the support mail and maker's web links (handed to the desktop) and notices.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace tavix::controls {
class TAngleLabel;
}

namespace tavix::app {

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent = nullptr);

    controls::TAngleLabel* lblProductName = nullptr;
    QLabel* imgLogo = nullptr;
    QLabel* lblEMail1 = nullptr;
    QLabel* lblEMail3 = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblCopyright = nullptr;
    QLabel* lblWarranty = nullptr;
    QPushButton* btnOk = nullptr;

    // Both links: the label's caption goes to the desktop's "open".
    void lblEMail2Click(QLabel* sender);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // OK is also the cancel button: Escape closes the box with OK.
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace tavix::app
