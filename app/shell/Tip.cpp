// The tip of the day window, its tips and its lamp picture.
#include "app/shell/Tip.h"

#include "app/program/ProgramRandom.h"
#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tavix::app {

// The array has exactly TipCount entries, and the two must change together: a surplus entry does
// not compile, while a shortage leaves null pointers at the end. Adjacent literals join into one
// tip, so only the commas separate tips; a forgotten one merges two tips and leaves the last entry
// null. The header's extern declaration gives this const array external linkage.
const char* const Tips[TipCount] = {
    "You can select the layer using which you will connect to your database.\r\n"
    "You can select between BDE, ADO, ODBC, Direct Oracle, Tarn and Direct Interbase.\r\n"
    "The successful layer selection can increase a speed of access to data and expand the additional "
    "possibilities.",
    "You can create the SQL-statement for SELECT in one click:\r\n"
    "select the wished SQL-template from AutoSQL menu or press a wished button in toolbar.",
    "You can create a report from your data in one click:\r\nselect a Print button only.",
    "You can generate the SQL-dump with data from current table/view/query:\r\n"
    "press the Export button and select SQL-file.",
    "You can export a data in Excel/Word file:\r\npress the Export button and select a wished export file format.",
    "If you needs to find a record in recordset by some condition, press the Find button in toolbar or navigator.",
    "If you want to view a properties of current connection, select the Properties button in toolbar.",
    "If you want to view a properties of installed BDE on your PC, select the BDE Properties button in toolbar.",
    "If you want to change the order of records, click on column of wished field.",
    "You can filter a data:\r\nselect a Filter button in toolbar on Navigator and define the wished condition.",
    "You can switch between db-objects (tables/views/stored procedures etc):\r\n"
    "select a wished item in combobox above object list or in View item of main menu.",
    "You can filter a db-object list:\r\n"
    "press a right button mouse on list of objects, select a Table Mask item and define a wished condition.",
    "You can remove a deleted records (in Paradox/DBase):\r\n"
    "press a right button mouse on list of objects, select a Pack Table item.",
    "You can rename a db-object (table/view/SP etc):\r\n"
    "select a wished object, press a right button mouse on list of objects, select a Rename item.\r\n\r\n"
    "PS: this feature must be supported on db-layer level.",
};

namespace {

// Drawn directly in pixels at one fixed size. The socket starts at 23, one pixel above the bulb's
// lower edge at 24, and is drawn after it so that the two join without a gap.
QPixmap LampPicture()
{
    QPixmap picture(32, 40);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bulb;
    bulb.addEllipse(QRectF(5, 2, 22, 22));
    painter.setPen(QPen(QColor(120, 100, 0), 1.2));
    painter.setBrush(QColor(255, 240, 120));
    painter.drawPath(bulb);
    painter.setPen(QPen(QColor(200, 150, 0), 1));
    painter.drawLine(QPointF(13, 16), QPointF(16, 11));
    painter.drawLine(QPointF(16, 11), QPointF(19, 16));
    painter.setPen(QPen(Qt::darkGray, 1));
    painter.setBrush(QColor(190, 190, 190));
    painter.drawRect(QRectF(11, 23, 10, 9));
    painter.drawLine(QPointF(11, 26), QPointF(21, 26));
    painter.drawLine(QPointF(11, 29), QPointF(21, 29));
    painter.drawEllipse(QRectF(13.5, 32, 5, 4));
    return picture;
}

} // namespace

// Builds the lamp strip and the white text panel inside a sunken frame, with the switch and
// buttons below. Qt's parent ownership deletes the widgets along with the dialog, so the public
// pointers are valid only as long as it lives.
TfrmTip::TfrmTip(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("frmTip");
    setWindowTitle("Tip of the Day");

    auto* strip = new QLabel(this);
    strip->setObjectName("imgLamp");
    strip->setPixmap(LampPicture());
    strip->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    strip->setContentsMargins(8, 12, 8, 0);
    // A label does not paint its own background by default; without this the grey set in the
    // palette would not show.
    strip->setAutoFillBackground(true);
    QPalette stripPalette = strip->palette();
    stripPalette.setColor(QPalette::Window, QColor(128, 128, 128));
    strip->setPalette(stripPalette);
    // The 32 pixel picture and the side margins of 8 each take 48 of these 56 pixels; the rest is
    // split by the centring.
    strip->setFixedWidth(56);

    auto* panel = new QWidget(this);
    panel->setObjectName("pnlTip");
    panel->setAutoFillBackground(true);
    QPalette panelPalette = panel->palette();
    panelPalette.setColor(QPalette::Window, Qt::white);
    panelPalette.setColor(QPalette::WindowText, Qt::black);
    panel->setPalette(panelPalette);
    lblHeading = new QLabel("Did you know...", panel);
    lblHeading->setObjectName("lblHeading");
    QFont headingFont("Times New Roman");
    headingFont.setPixelSize(19);
    headingFont.setBold(true);
    lblHeading->setFont(headingFont);
    lblTip = new QLabel(panel);
    lblTip->setObjectName("lblTip");
    // Wrapping makes the label's height depend on its width, which is what the measuring in
    // showEvent works with.
    lblTip->setWordWrap(true);
    // Plain text stops the label from guessing the format, so a tip containing something like a
    // tag would still be shown literally.
    lblTip->setTextFormat(Qt::PlainText);
    lblTip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(12, 12, 12, 12);
    panelLayout->addWidget(lblHeading);
    panelLayout->addSpacing(6);
    panelLayout->addWidget(lblTip, 1);

    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Panel);
    frame->setFrameShadow(QFrame::Sunken);
    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->setContentsMargins(1, 1, 1, 1);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(strip);
    frameLayout->addWidget(panel, 1);

    cbStartup = new QCheckBox("Show on startup", this);
    cbStartup->setObjectName("cbStartup");
    btnNext = new QPushButton("&Next", this);
    btnNext->setObjectName("btnNext");
    // An auto-default button takes over the Enter key while it has the focus. With that off, Enter
    // stays with Close even after a click on Next.
    btnNext->setAutoDefault(false);
    btnClose = new QPushButton("&Close", this);
    btnClose->setObjectName("btnClose");
    btnClose->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cbStartup);
    buttons->addStretch(1);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnClose);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame, 1);
    layout->addLayout(buttons);
    resize(420, 250);

    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnNext, &QPushButton::clicked, this, &TfrmTip::btnNextClick);
    // Draws the first tip, so the window never opens empty. It needs lblTip to exist, and it means
    // that each construction takes one number from the program's random generator.
    btnNextClick();
}

void TfrmTip::showEvent(QShowEvent* event)
{
    // The tip is drawn at random, so the label keeps room for the tallest of
    // them at the width and font it is shown with; the window grows to hold
    // it. Only here are the label's width and font final.
    const QString shown = lblTip->text();
    const int width = lblTip->width();
    int tallest = 0;
    // Measures with the real label by giving it each tip in turn. FCurrentTip is left alone, so
    // the text saved above must be put back afterwards or CurrentTip would no longer match what is
    // on screen.
    for (const char* tip : Tips) {
        lblTip->setText(QString::fromUtf8(tip));
        tallest = std::max(tallest, lblTip->heightForWidth(width));
    }
    lblTip->setText(shown);
    if (tallest > lblTip->height()) {
        // The minimum is raised only when the tallest tip does not fit, so a label with room to
        // spare keeps its size.
        lblTip->setMinimumHeight(tallest);
        resize(this->width(), height() + tallest - lblTip->height());
    }
    QDialog::showEvent(event);
}

// Sets the number and the text together, which keeps CurrentTip true to the label. The constructor
// calls it as well as the button.
void TfrmTip::btnNextClick()
{
    // The result indexes Tips without a check, so this depends on Random giving a value from 0 to
    // TipCount - 1, here 0 to 13.
    FCurrentTip = static_cast<int>(Random(TipCount));
    lblTip->setText(QString::fromUtf8(Tips[FCurrentTip]));
}

// The dialog lives on the stack, so its check box can still be read after Execute returns. How the
// window was closed is not looked at: a changed switch is copied back even without a press on
// Close. The caller's variable must outlive the call, and storing it is up to the caller.
void ShowDailyTips(bool& showOnStartUp, QWidget* parent)
{
    TfrmTip tip(parent);
    tip.cbStartup->setChecked(showOnStartUp);
    ui::Execute(tip);
    showOnStartUp = tip.cbStartup->isChecked();
}

} // namespace tavix::app
