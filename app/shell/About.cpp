// The About box and its logo.
#include "app/shell/About.h"

#include "app/program/AppInfo.h"
#include "platform/ui/ShellOpen.h"
#include "controls/AngleLabel.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavix::app {

namespace {

// A database drum in the title's teal.
QPixmap LogoPicture()
{
    // Painted from back to front, each shape covering edges of the one before: body, bottom,
    // sides, lid, then the two white bands.
    QPixmap picture(64, 64);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor teal(0, 128, 128);
    painter.setPen(QPen(teal.darker(150), 1.5));
    painter.setBrush(teal);
    painter.drawRect(QRectF(10, 14, 44, 36));
    // With no pen, this ellipse hides the body's lower edge: it spans y 42 to 58, so its middle
    // lies on that edge at y 50.
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(10, 42, 44, 16));
    painter.setPen(QPen(teal.darker(150), 1.5));
    // Arc angles are in sixteenths of a degree, counterclockwise from three o'clock. Starting at
    // 180 and spanning 180 degrees outlines just the lower half, so no line crosses the body.
    painter.drawArc(QRectF(10, 42, 44, 16), 180 * 16, 180 * 16);
    painter.drawLine(QPointF(10, 14), QPointF(10, 50));
    painter.drawLine(QPointF(54, 14), QPointF(54, 50));
    // The lid comes after the body because its fill, y 6 to 22, must cover the body's upper edge
    // at y 14.
    painter.setBrush(teal.lighter(160));
    painter.drawEllipse(QRectF(10, 6, 44, 16));
    painter.setPen(QPen(Qt::white, 1.5));
    // From 200 to 340 degrees, so each band stops 20 degrees short of the drum's sides.
    painter.drawArc(QRectF(10, 22, 44, 16), 200 * 16, 140 * 16);
    painter.drawArc(QRectF(10, 32, 44, 16), 200 * 16, 140 * 16);
    return picture;
}

// Only looks like a link: the dialog's event filter handles the click, and lblEMail2Click opens
// the caption itself. The caption must therefore be a complete target, not a friendly description.
QLabel* NewLink(QWidget* parent, const char* name, const QString& caption)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    // Plain text keeps QLabel from guessing at markup, so what is shown is exactly what text()
    // returns.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setCursor(Qt::PointingHandCursor);
    QFont font = label->font();
    font.setUnderline(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    label->setPalette(palette);
    return label;
}

QLabel* NewNotice(QWidget* parent, const char* name, const QString& caption)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

TfrmAbout::TfrmAbout(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("frmAbout");
    setWindowTitle("About...");

    auto* bevel = new QFrame(this);
    bevel->setObjectName("Bevel");
    bevel->setFrameShape(QFrame::Panel);
    bevel->setFrameShadow(QFrame::Raised);
    bevel->setLineWidth(2);

    lblProductName = new controls::TAngleLabel(bevel);
    lblProductName->setObjectName("lblProductName");
    lblProductName->SetAngle(0);
    lblProductName->SetStyle(controls::TStyleLabel::slLowered);
    lblProductName->SetShadowColor(palette().color(QPalette::HighlightedText));
    lblProductName->setAlignment(Qt::AlignRight | Qt::AlignTop);
    QFont titleFont("Comic Sans MS");
    // A size in pixels keeps the title the same height whatever the screen's font scaling in
    // points.
    titleFont.setPixelSize(21);
    titleFont.setBold(true);
    lblProductName->setFont(titleFont);
    QPalette titlePalette = lblProductName->palette();
    titlePalette.setColor(QPalette::WindowText, QColor(0, 128, 128));
    lblProductName->setPalette(titlePalette);
    lblProductName->setText("Tavix Navigator ");
    // Measured from the font actually found, which may be a substitute, so the layout cannot
    // squeeze the title below one line.
    lblProductName->setMinimumHeight(QFontMetrics(titleFont).height() + 4);

    imgLogo = new QLabel(bevel);
    imgLogo->setObjectName("imgLogo");
    imgLogo->setPixmap(LogoPicture());
    imgLogo->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The "mailto:" stays visible because the label's text is passed on unchanged when clicked.
    lblEMail1 = NewLink(bevel, "lblEMail1", QString("mailto:") + SupportMailAddress);
    lblEMail3 = NewLink(bevel, "lblEMail3", MakerHomePage);
    lblVersion = NewNotice(bevel, "lblVersion", "Version 2.8");
    lblCopyright = NewNotice(bevel, "lblCopyright", "Copyright \u00A9 Vorlane Software. All rights reserved.");
    lblWarranty = NewNotice(bevel, "lblWarranty",
        "This program is provided \"as is\", without warranty of any kind.");
    // QLabel has no clicked signal, so the dialog watches the mouse events of both links in
    // eventFilter. A new link must be added here and to the comparison there.
    for (QLabel* link : {lblEMail1, lblEMail3})
        link->installEventFilter(this);

    auto* text = new QVBoxLayout;
    text->addWidget(lblProductName);
    text->addWidget(lblVersion);
    text->addWidget(lblCopyright);
    text->addSpacing(6);
    text->addWidget(lblWarranty);
    text->addSpacing(6);
    text->addWidget(lblEMail1);
    text->addWidget(lblEMail3);
    auto* bevelLayout = new QHBoxLayout(bevel);
    bevelLayout->setContentsMargins(12, 12, 12, 12);
    bevelLayout->addWidget(imgLogo, 0, Qt::AlignTop);
    bevelLayout->addSpacing(12);
    bevelLayout->addLayout(text, 1);

    btnOk = new QPushButton("&OK", this);
    btnOk->setObjectName("btnOk");
    // As the default button it also answers Enter, which QDialog's own key handling passes to it.
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bevel, 1);
    layout->addLayout(buttons);
    resize(430, 280);
}

// Serves both links, as the target is read from the label that was clicked; a null sender is
// ignored.
void TfrmAbout::lblEMail2Click(QLabel* sender)
{
    if (sender)
        ui::ShellOpen(sender->text());
}

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event)
{
    // The type is tested first because the cast to QMouseEvent is valid only for mouse events.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == lblEMail1 || watched == lblEMail3) {
            // The cast holds since watched has just been matched to one of the two labels.
            // Returning true ends the event here, so the label itself does not see this release.
            lblEMail2Click(static_cast<QLabel*>(watched));
            return true;
        }
    }
    // Everything else, other buttons included, must go on to the base class, or the labels would
    // stop painting and reacting.
    return QDialog::eventFilter(watched, event);
}

// Plain Escape goes through btnOk, so the dialog ends as accepted, where QDialog's own handling
// would reject it. Other keys, and Escape with a modifier, keep the base behaviour.
void TfrmAbout::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        btnOk->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace tavix::app
