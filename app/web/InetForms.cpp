// Built in code: the progress window of a web transfer and its logon prompt.
#include "app/web/InetForms.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tavix::app {

namespace {

// The state pictures of the four steps: 0 busy, 1 waiting, 2 to 5 each step done.
std::vector<QPixmap> StatusImages()
{
    // The position in this array is the image number that SetStepImage takes. The four done images
    // have entries of their own although they share one green, so a single step's picture can
    // change without touching the others.
    const QColor colours[] = {QColor(255, 170, 0), Qt::lightGray, QColor(0, 150, 0), QColor(0, 150, 0),
        QColor(0, 150, 0), QColor(0, 150, 0)};
    std::vector<QPixmap> images;
    for (const QColor& colour : colours) {
        QPixmap image(16, 16);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(colour);
        // Without an argument darker() halves the brightness, which gives each disc a rim in its
        // own hue.
        painter.setPen(colour.darker());
        painter.drawEllipse(3, 3, 10, 10);
        images.push_back(image);
    }
    return images;
}

// The owner becomes the Qt parent and deletes the label. The name is copied into the object, so
// the caller's buffer need not outlive the call.
QLabel* NewLabel(QWidget* owner, const char* name, const QString& text)
{
    auto* label = new QLabel(text, owner);
    label->setObjectName(name);
    return label;
}

} // namespace

// The status images are made in the initializer list because the body already uses one of them for
// the four steps.
TfrmKVInetUpdate::TfrmKVInetUpdate(QWidget* parent) : QDialog(parent), FImgStatus(StatusImages())
{
    setObjectName("frmKVInetUpdate");
    setWindowTitle("Software update");
    setFixedSize(491, 286);

    auto* layout = new QVBoxLayout(this);
    // No margin at the top and sides lets the white description panel reach the window's edges;
    // the 8 at the bottom keeps the button off the border.
    layout->setContentsMargins(0, 0, 0, 8);
    pnlDescription = new QWidget(this);
    pnlDescription->setObjectName("pnlDescription");
    pnlDescription->setFixedHeight(59);
    pnlDescription->setAutoFillBackground(true);
    QPalette white = pnlDescription->palette();
    white.setColor(QPalette::Window, Qt::white);
    pnlDescription->setPalette(white);
    auto* top = new QHBoxLayout(pnlDescription);
    auto* texts = new QVBoxLayout;
    lblCaption = NewLabel(pnlDescription, "lblCaption", QString());
    QFont bold = lblCaption->font();
    bold.setBold(true);
    lblCaption->setFont(bold);
    lblDescription = NewLabel(pnlDescription, "lblDescription", QString());
    lblDescription->setWordWrap(true);
    texts->addWidget(lblCaption);
    texts->addWidget(lblDescription);
    top->addLayout(texts, 1);
    imgBackground = NewLabel(pnlDescription, "imgBackground", QString());
    imgDescription = NewLabel(pnlDescription, "imgDescription", QString());
    imgDescription->setFixedSize(48, 48);
    top->addWidget(imgBackground);
    top->addWidget(imgDescription);
    layout->addWidget(pnlDescription);

    auto* body = new QHBoxLayout;
    imgLogo = NewLabel(this, "imgLogo", QString());
    imgLogo->setFixedSize(95, 206);
    body->addWidget(imgLogo);
    auto* grid = new QGridLayout;
    lblRemote = NewLabel(this, "lblRemote", "Remote file:");
    lblRemoteFileName = NewLabel(this, "lblRemoteFileName", QString());
    lblLocal = NewLabel(this, "lblLocal", "Local file:");
    lblLocalFileName = NewLabel(this, "lblLocalFileName", QString());
    // The grid has three columns: step picture, a narrow text column and a wide one. File captions
    // span the first two and step texts the last two, so both kinds of row line up. Rows 0 and 1
    // hold the files, 2 to 5 the steps, 6 the status and 7 the bar.
    grid->addWidget(lblRemote, 0, 0, 1, 2);
    grid->addWidget(lblRemoteFileName, 0, 2);
    grid->addWidget(lblLocal, 1, 0, 1, 2);
    grid->addWidget(lblLocalFileName, 1, 2);
    const char* const stepTexts[] = {"Step 1: Connection/Logon", "Step 2: File search", "Step 3: Download",
        "Step 4: Diconnect/Logoff"};
    for (int i = 0; i < 4; ++i) {
        // The temporary byte array behind constData() lives until the end of this statement, long
        // enough for NewLabel to copy the name.
        imgStep[i] = NewLabel(this, QString("imgStep%1").arg(i + 1).toLatin1().constData(), QString());
        imgStep[i]->setFixedSize(16, 16);
        // Every step starts with the waiting picture, but FStepImages stays at -1 until
        // SetStepImage is called. StepImage can thus tell an untouched step from one set to
        // waiting.
        imgStep[i]->setPixmap(FImgStatus[1]);
        lblStep[i] = NewLabel(this, QString("lblStep%1").arg(i + 1).toLatin1().constData(), stepTexts[i]);
        grid->addWidget(imgStep[i], 2 + i, 0);
        grid->addWidget(lblStep[i], 2 + i, 1, 1, 2);
    }
    lblStatus = NewLabel(this, "lblStatus", QString());
    grid->addWidget(lblStatus, 6, 0, 1, 3);
    pbStatus = new QProgressBar(this);
    pbStatus->setObjectName("pbStatus");
    pbStatus->setRange(0, 100);
    pbStatus->setValue(0);
    grid->addWidget(pbStatus, 7, 0, 1, 3);
    body->addLayout(grid, 1);
    layout->addLayout(body, 1);

    btnCancel = new QPushButton("&Cancel", this);
    btnCancel->setObjectName("btnCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    buttons->addSpacing(8);
    layout->addLayout(buttons);
    // Cancel only raises a flag and neither closes the window nor stops anything. The code running
    // the transfer has to look at Cancelled() itself, and the flag stays up until
    // SetCancelled(false).
    connect(btnCancel, &QPushButton::clicked, this, [this] { FCancelled = true; });
}

void TfrmKVInetUpdate::SetStepImage(int step, int image)
{
    // A step or image out of range is ignored, leaving picture and record as they were. Steps
    // count from 1 and images from 0: SetStepImage(3, 4) stores 4 in FStepImages[2] and shows the
    // fifth picture beside the third step.
    if (step < 1 || step > 4 || image < 0 || image >= static_cast<int>(FImgStatus.size()))
        return;
    FStepImages[step - 1] = image;
    imgStep[step - 1]->setPixmap(FImgStatus[static_cast<std::size_t>(image)]);
}

// Both fields start empty and stay readable after the window closes, for as long as the dialog
// object exists. The dialog's result, accepted or rejected, tells whether they are meant to be
// used.
TfrmKVILogon::TfrmKVILogon(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmKVILogon");
    setWindowTitle("Enter Password");
    setFixedSize(305, 105);
    auto* grid = new QGridLayout(this);
    auto* key = NewLabel(this, "imgKey", QString());
    key->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(32, 32));
    grid->addWidget(key, 0, 0, 2, 1);
    grid->addWidget(NewLabel(this, "lblLogin", "User ID:"), 0, 1);
    grid->addWidget(NewLabel(this, "lblPassword", "Password:"), 1, 1);
    edLogin = new QLineEdit(this);
    edLogin->setObjectName("edLogin");
    edPassword = new QLineEdit(this);
    edPassword->setObjectName("edPassword");
    // The password is never shown as typed.
    edPassword->setEchoMode(QLineEdit::Password);
    grid->addWidget(edLogin, 0, 2);
    grid->addWidget(edPassword, 1, 2);
    btnOK = new QPushButton("&OK", this);
    btnOK->setObjectName("btnOK");
    // Enter in either field presses OK.
    btnOK->setDefault(true);
    btnCancel = new QPushButton("&Cancel", this);
    btnCancel->setObjectName("btnCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 2, 0, 1, 3);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

} // namespace tavix::app
