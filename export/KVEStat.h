// The counts and outcome of an export run, and the modeless progress window
// (stays on top, busy indicator, status line, bar and Cancel) that the base
// component shows during a run.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tavix::exporter {

enum class TKVEResult { erInProgress, erCompleted, erCanceled, erFailed };

class TKVEDataLevel;

class TKVEStatistic {
public:
    int TotalCount = 0;
    int TotalErrors = 0;
    int UpdateStep = 1;
    TKVEResult Result = TKVEResult::erInProgress;
    int CurrentRow = 0;
    int CurrentColumn = 0;
    // 0 header lines, 1 band row, 2 caption row, 3 data rows, 4 footer lines, 5 detail records.
    unsigned char Section = 0;
    int DetailLevel = 0;
    TKVEDataLevel* CurrentLevel = nullptr;

    // The four published fields.
    void Assign(const TKVEStatistic& source)
    {
        TotalCount = source.TotalCount;
        TotalErrors = source.TotalErrors;
        UpdateStep = source.UpdateStep;
        Result = source.Result;
    }
};

class TfrmKVEProcess : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKVEProcess(QWidget* parent = nullptr);

    // True once Cancel is pressed or the window is closed by any means.
    bool Canceled = false;

    QFrame* Bevel;
    // The busy indicator standing for the file-copy animation.
    QProgressBar* Animate;
    QLabel* lblStatus;
    QProgressBar* ProgressBar;
    QPushButton* btnCancel;

    void SetAnimating(bool active);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void btnCancelClick();
};

} // namespace tavix::exporter
