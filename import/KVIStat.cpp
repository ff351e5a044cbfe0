// Builds the progress window with its fixed layout.
#include "import/KVIStat.h"

#include <QCloseEvent>

#include <algorithm>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace tavix::importer {

namespace {

// Lays out the fixed 442 by 130 pixel progress dialog and holds the flag that asks a running
// import to stop. MakeLabel and MakeValue build the captions and numbers, and the counters are
// children of pnlCounters, so they travel with that panel. The Cancel button, closeEvent and
// reject all set cancelled_, which the run polls through Cancelled(). ShowOutcome comes after the
// run: it stretches the window around the final text and clears the flag again.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int width)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(left, top, width, 13);
    return label;
}

// Right alignment in a box of fixed width keeps the last digits of all counters in one column as
// the numbers grow.
QLabel* MakeValue(QWidget* parent, const char* name, int left, int top)
{
    QLabel* label = MakeLabel(parent, name, "0", left, top, 60);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setStyleSheet("color: blue");
    return label;
}

} // namespace

TfrmKVIProcess::TfrmKVIProcess(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmKVIProcess");
    // With CustomizeWindowHint Qt shows just the title-bar parts listed here, so there are no
    // minimize or maximize buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(442, 130);
    QFont font("MS Sans Serif");
    font.setPixelSize(11);
    setFont(font);

    // Created first so that it lies beneath its siblings, because Qt stacks later children on top.
    Bevel = new QFrame(this);
    Bevel->setObjectName("Bevel");
    Bevel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Bevel->setGeometry(0, 0, 442, 130);
    Animate = new QLabel(this);
    Animate->setObjectName("Animate");
    Animate->setGeometry(8, 4, 427, 45);
    lblStatus = MakeLabel(this, "lblStatus", QString(), 8, 56, 339);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setGeometry(10, 70, 337, 10);
    ProgressBar->setRange(0, 100);
    ProgressBar->setTextVisible(false);
    // An explicitly hidden child stays hidden when the dialog is shown, so the bar needs its own
    // show().
    ProgressBar->hide();
    btnCancel = new QPushButton(tr("&Cancel"), this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(355, 80, 75, 25);
    // The click raises the flag and leaves the window open; the run itself decides when to stop.
    connect(btnCancel, &QPushButton::clicked, this, [this] { cancelled_ = true; });

    pnlCounters = new QFrame(this);
    pnlCounters->setObjectName("pnlCounters");
    pnlCounters->setGeometry(10, 83, 337, 43);
    lblAdded = MakeLabel(pnlCounters, "lblAdded", "Added:", 8, 1, 70);
    lblUpdated = MakeLabel(pnlCounters, "lblUpdated", "Updated:", 8, 15, 70);
    lblDeleted = MakeLabel(pnlCounters, "lblDeleted", "Deleted:", 8, 29, 70);
    lblErrors = MakeLabel(pnlCounters, "lblErrors", "Errors:", 200, 8, 70);
    lblProcessed = MakeLabel(pnlCounters, "lblProcessed", "Processed:", 200, 22, 70);
    lblTotalAdded = MakeValue(pnlCounters, "lblTotalAdded", 80, 1);
    lblTotalUpdated = MakeValue(pnlCounters, "lblTotalUpdated", 80, 15);
    lblTotalDeleted = MakeValue(pnlCounters, "lblTotalDeleted", 80, 29);
    lblTotalErrors = MakeValue(pnlCounters, "lblTotalErrors", 272, 8);
    lblTotalImported = MakeValue(pnlCounters, "lblTotalImported", 272, 22);
}

void TfrmKVIProcess::closeEvent(QCloseEvent* event)
{
    cancelled_ = true;
    QDialog::closeEvent(event);
}

void TfrmKVIProcess::ShowOutcome(const QString& text)
{
    // Wrapping must be on before heightForWidth is asked, as an unwrapped label has no height that
    // depends on its width.
    lblStatus->setWordWrap(true);
    lblStatus->setText(text);
    // A text that needs 39 pixels in the 13 pixel label gives extra = 26, and the window grows
    // from 130 to 156. A text that fits gives 0, so nothing shrinks.
    const int extra = std::max(0, lblStatus->heightForWidth(lblStatus->width()) - lblStatus->height());
    lblStatus->resize(lblStatus->width(), lblStatus->height() + extra);
    for (QWidget* below : {static_cast<QWidget*>(ProgressBar), static_cast<QWidget*>(btnCancel),
                           static_cast<QWidget*>(pnlCounters)})
        below->move(below->x(), below->y() + extra);
    setFixedHeight(height() + extra);
    // Must follow setFixedHeight, since height() has to return the grown value here.
    Bevel->resize(Bevel->width(), height());
    cancelled_ = false;
    // Closing the window was the cancel: it comes back with the outcome.
    show();
}

void TfrmKVIProcess::reject()
{
    // Escape reaches a dialog as reject() without a close event, so the flag has to be set here
    // too.
    cancelled_ = true;
    QDialog::reject();
}

} // namespace tavix::importer
