// TfrmTip: the tip of the day. "&Next" shows one of the fourteen tips drawn
// uniformly from the program's random generator (the same tip may come twice);
// "Show on startup" is the options' tip switch.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tavix::app {

inline constexpr int TipCount = 14;
// The tips as the program keeps them; "\r\n" is a line break.
extern const char* const Tips[TipCount];

class TfrmTip : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTip(QWidget* parent = nullptr);

    QLabel* lblHeading = nullptr;
    QLabel* lblTip = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnNext = nullptr;
    QCheckBox* cbStartup = nullptr;

    // The number of the tip shown.
    int CurrentTip() const { return FCurrentTip; }
    void btnNextClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    int FCurrentTip = 0;
};

// "Daily tips...": the tip window with "Show on startup" taken from and
// copied back into the switch, however the window is closed.
void ShowDailyTips(bool& showOnStartUp, QWidget* parent = nullptr);

} // namespace tavix::app
