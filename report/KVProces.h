// The report family's one progress window: shown while pages are prepared,
// printed or exported, with a status line, a bar and a Cancel button; other
// windows stay disabled while it is open. At most one exists at a time.
#pragma once

#include <QDialog>

#include <functional>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tavix::report {

class TAnimate;

class TfrmKVRProcess : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKVRProcess(QWidget* parent = nullptr);

    // False when made; True once the user presses Cancel or the window closes by any means.
    bool Cancelled() const { return cancelled_; }
    // A method to run when the window is next shown; it runs once, and the
    // window then asks itself to close.
    void SetMethod(std::function<void()> method) { method_ = std::move(method); }

    void done(int result) override;

    QFrame* Bevel;
    TAnimate* Animate;
    QLabel* lblStatus;
    QProgressBar* ProgressBar;
    QPushButton* btnCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void RunMethod();

    bool cancelled_ = false;
    std::function<void()> method_;
};

// Closes a window still open, makes a new one with these texts and range
// (the bar shows only when Min or Max is not 0), disables every other window
// and returns True. On failure text 2050 is shown in Language and False returned.
bool ShowProgress(int language, const QString& caption, const QString& status, int position, int max, int min,
                  const QString& cancelText);
// False without a window; otherwise shows it, sets status and position and
// lets pending events run (so Cancel can be pressed).
bool UpdateProgress(const QString& status, int position);
// False without a window; otherwise enables the other windows again and frees it.
bool HideProgress();
// The window's Cancelled flag; False without a window.
bool IsCancelled();
// Shows the window modally (through the dialog service) and runs Method when
// it is shown; the window closes itself when Method returns. False without a
// window. What Method raises is raised again here, after the window closed.
bool RunProgressModal(std::function<void()> method);
// The window, while one exists.
TfrmKVRProcess* ProgressWindow();

} // namespace tavix::report
