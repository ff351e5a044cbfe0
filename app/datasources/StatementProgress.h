// The engine window's progress through a statement it runs on the window's
// own thread. The engine reports each phase from 0 to 100 (the rows read,
// then each sort of the result); the dialog shows one bar over all phases
// that only grows, names the phase beside it, and stops the statement from
// its own button or from the SQL page's Stop.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

class QAbstractButton;
class QProgressDialog;
class QWidget;

namespace tarn {
class TDataQuery;
}

namespace tavix::app {

class TStatementProgress : public QObject {
public:
    // stopButton: the page's own Stop, enabled while the statement runs.
    TStatementProgress(QWidget* parent, QAbstractButton* stopButton);
    ~TStatementProgress() override;
    TStatementProgress(const TStatementProgress&) = delete;
    TStatementProgress& operator=(const TStatementProgress&) = delete;

    // How many phases the prepared statement reports: its reading, and
    // each sort that follows it. Known at the first report.
    void SetPhases(int phases);
    static int PhasesOf(const tarn::TDataQuery* master);

    // One report of the engine; sets abort once Stop was asked for.
    void Report(uint16_t percent, bool& abort);
    void Stop() { stopped_ = true; }
    bool Stopped() const { return stopped_; }

    // The bar's value, 0 to 100, over all phases.
    int Value() const { return value_; }

protected:
    // While the statement runs only its two Stops take input; everything
    // else of the program is still painted.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* parent_;
    QPointer<QAbstractButton> stopButton_;
    QPointer<QProgressDialog> dialog_;
    int phases_ = 1;
    int phase_ = 0;
    int lastPercent_ = 0;
    int value_ = 0;
    bool stopped_ = false;
    bool filtering_ = false;
};

} // namespace tavix::app
