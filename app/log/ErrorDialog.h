// TfrmKVLogErrorDialog: the extended error dialog of the exception logger:
// error icon, the message (with the failing code's unit, procedure and line
// when asked), Close, and, as configured, "Email to author" with a screenshot
// check box and "Support homepage".
#pragma once

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tavix::app {

class TfrmKVLogErrorDialog : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKVLogErrorDialog(QWidget* parent = nullptr);

    QLabel* imgError;
    QPlainTextEdit* lblErrorText;
    QPushButton* btnClose;
    QPushButton* btnEmail;
    QCheckBox* cbAttachScreenshot;
    QPushButton* btnGoWEB;

    // Set by the logger: open the support page; mail the report, given whether
    // to attach a screenshot.
    std::function<void()> OnWebCommand;
    std::function<void(bool attachScreenshot)> OnMailCommand;

    // Shows the mail button (when `showEmail`) and the screenshot box (when
    // `showScreenshot`, growing the dialog by the box's height plus 5).
    void ShowMailControls(bool showEmail, bool showScreenshot);
    // Shows the web button; without mail controls it takes the mail button's place.
    void ShowWebButton(bool mailControlsShown);

    // Escape and the close box act as Close, which answers OK.
    void reject() override;

protected:
    // Centred on the screen, whatever window is active.
    void showEvent(QShowEvent* event) override;

public:
    void btnEmailClick();
    void btnGoWEBClick();
};

} // namespace tavix::app
