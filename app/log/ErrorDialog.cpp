// The extended error dialog's layout: a 394 by 110 client area with the icon
// and the message above a row of buttons; the screenshot box goes below them.
#include "app/log/ErrorDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace tavix::app {

namespace {

// Sizes are in pixels of the client area. The buttons span y 78 to 103, which leaves 7 pixels
// below them; mail takes x 8 to 128 and web 136 to 256, so the two stay 8 apart.
constexpr int ClientWidth = 394;
constexpr int ClientHeight = 110;
constexpr int ButtonTop = 78;
constexpr int ButtonHeight = 25;
constexpr QRect EmailButtonRect{8, ButtonTop, 120, ButtonHeight};
constexpr QRect WebButtonRect{136, ButtonTop, 120, ButtonHeight};

} // namespace

TfrmKVLogErrorDialog::TfrmKVLogErrorDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmKVLogErrorDialog"));
    setWindowTitle(QStringLiteral("Error"));
    setFixedSize(ClientWidth, ClientHeight);
    const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxCritical);
    setWindowIcon(icon);

    imgError = new QLabel(this);
    imgError->setObjectName(QStringLiteral("imgError"));
    imgError->setGeometry(8, 8, 32, 32);
    imgError->setAlignment(Qt::AlignCenter);
    imgError->setPixmap(icon.pixmap(32, 32));

    lblErrorText = new QPlainTextEdit(this);
    lblErrorText->setObjectName(QStringLiteral("lblErrorText"));
    // The memo fills x 48 to 386 and y 8 to 70, keeping an 8 pixel gap to the right edge and to
    // the buttons.
    lblErrorText->setGeometry(48, 8, ClientWidth - 56, ButtonTop - 16);
    lblErrorText->setReadOnly(true);
    lblErrorText->setFrameShape(QFrame::NoFrame);
    lblErrorText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The memo takes the dialog's colour, so it reads as a label.
    QPalette memoPalette = lblErrorText->palette();
    memoPalette.setColor(QPalette::Base, palette().color(QPalette::Window));
    lblErrorText->setPalette(memoPalette);

    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // With a width of 394 the button starts at x 305 and ends 8 pixels short of the right edge,
    // clear of the web button's end at 256.
    btnClose->setGeometry(ClientWidth - 8 - 81, ButtonTop, 81, ButtonHeight);
    btnClose->setDefault(true);
    // Close is both the default and the cancel button, and gives OK.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    btnEmail = new QPushButton(this);
    btnEmail->setObjectName(QStringLiteral("btnEmail"));
    btnEmail->setGeometry(EmailButtonRect);
    btnEmail->hide();
    connect(btnEmail, &QPushButton::clicked, this, &TfrmKVLogErrorDialog::btnEmailClick);

    cbAttachScreenshot = new QCheckBox(this);
    cbAttachScreenshot->setObjectName(QStringLiteral("cbAttachScreenshot"));
    // The box sits at y 110, just outside the initial client area, so it can only be seen once
    // ShowMailControls has grown the dialog.
    cbAttachScreenshot->setGeometry(8, ClientHeight, ClientWidth - 16, 17);
    cbAttachScreenshot->setChecked(false);
    cbAttachScreenshot->hide();

    btnGoWEB = new QPushButton(this);
    btnGoWEB->setObjectName(QStringLiteral("btnGoWEB"));
    btnGoWEB->setGeometry(WebButtonRect);
    btnGoWEB->hide();
    connect(btnGoWEB, &QPushButton::clicked, this, &TfrmKVLogErrorDialog::btnGoWEBClick);
}

void TfrmKVLogErrorDialog::ShowMailControls(bool showEmail, bool showScreenshot)
{
    btnEmail->setText(QStringLiteral("Email to author"));
    btnEmail->setVisible(showEmail);
    if (showScreenshot) {
        cbAttachScreenshot->setText(QStringLiteral("to attach screenshot"));
        cbAttachScreenshot->setVisible(true);
        // Growth is relative to the current height: 110 + 17 + 5 gives 132. A second call with
        // showScreenshot would add another 22, so call this once per dialog.
        setFixedSize(width(), height() + cbAttachScreenshot->height() + 5);
    }
}

void TfrmKVLogErrorDialog::ShowWebButton(bool mailControlsShown)
{
    btnGoWEB->setText(QStringLiteral("Support homepage"));
    btnGoWEB->setVisible(true);
    if (!mailControlsShown)
        btnGoWEB->move(btnEmail->pos());
}

void TfrmKVLogErrorDialog::btnEmailClick()
{
    // isVisibleTo tells whether the box was offered, whatever the state of the dialog itself; a
    // box never offered counts as no screenshot.
    if (OnMailCommand)
        OnMailCommand(cbAttachScreenshot->isChecked() && cbAttachScreenshot->isVisibleTo(this));
}

void TfrmKVLogErrorDialog::reject()
{
    // QDialog sends Escape and its close event through this virtual, so one override covers both.
    accept();
}

void TfrmKVLogErrorDialog::showEvent(QShowEvent* event)
{
    // move() places the frame, so the frame is what is centred.
    if (const QScreen* shown = screen())
        move(shown->availableGeometry().center() - frameGeometry().center() + pos());
    // The move comes first because it marks the dialog as explicitly placed; QDialog's own handler
    // positions only a dialog that has not been moved.
    QDialog::showEvent(event);
}

void TfrmKVLogErrorDialog::btnGoWEBClick()
{
    if (OnWebCommand)
        OnWebCommand();
}

} // namespace tavix::app
