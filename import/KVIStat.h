// The progress window of an import run: status, bar, counters and a Cancel
// button whose press (or closing the window) sets the cancel flag the run
// looks at before each record.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tavix::importer {

class TfrmKVIProcess : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKVIProcess(QWidget* parent = nullptr);

    bool Cancelled() const { return cancelled_; }
    // The run's last word: the whole text in the status line, grown to fit,
    // and the cancel flag cleared so that the window waits for OK also after
    // a cancel.
    void ShowOutcome(const QString& text);

    QFrame* Bevel;
    QLabel* lblStatus;
    QProgressBar* ProgressBar;
    QPushButton* btnCancel;
    QFrame* pnlCounters;
    QLabel* lblDeleted;
    QLabel* lblUpdated;
    QLabel* lblAdded;
    QLabel* lblErrors;
    QLabel* lblProcessed;
    QLabel* lblTotalDeleted;
    QLabel* lblTotalUpdated;
    QLabel* lblTotalAdded;
    QLabel* lblTotalErrors;
    QLabel* lblTotalImported;
    // Stands in for the file-copy animation.
    QLabel* Animate;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    bool cancelled_ = false;
};

} // namespace tavix::importer
