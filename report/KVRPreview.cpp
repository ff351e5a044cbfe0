// The preview window.
#include "report/KVRPreview.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/FitToTexts.h"
#include "report/KVRCnst.h"
#include "report/KVRUtils.h"
#include "report/KVRView.h"
#include "report/PrintKV.h"
#include "report/PrinterDevice.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavix::report {

namespace {

// The order is that of the first entries in cbScale, since ScaleChosen uses the entry's index
// here. The constants below continue the numbering, so kFitWidth must equal the number of
// percentages.
const char* const kPercentages[] = {"500%", "400%", "200%", "150%", "100%", "75%", "50%", "25%", "10%"};
constexpr int kFitWidth = 9, kWholePage = 10, kCustom = 11;

} // namespace

// Builds the controls and their connections only. Captions, page counts and sheet tabs are filled
// in by TakeReport when the window is first shown.
TfrmKVPreview::TfrmKVPreview(TKVPrintBaseComponent& report, QWidget* parent) : QDialog(parent), report_(report)
{
    setObjectName(QStringLiteral("frmKVPreview"));
    resize(710, 400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolBar = new QWidget(this);
    toolBar->setFixedHeight(31);
    btnPrinterSetup = AddButton(toolBar, "btnPrinterSetup", 3);
    btnPrint = AddButton(toolBar, "btnPrint", 28);
    btnOpenFromFile = AddButton(toolBar, "btnOpenFromFile", 53);
    btnSaveToFile = AddButton(toolBar, "btnSaveToFile", 78);
    btnFindText = AddButton(toolBar, "btnFindText", 109);
    btnOnePage = AddButton(toolBar, "btnOnePage", 141, true);
    btnZoomTo100 = AddButton(toolBar, "btnZoomTo100", 166, true);
    btnZoomToWidth = AddButton(toolBar, "btnZoomToWidth", 191, true);
    cbScale = new QComboBox(toolBar);
    cbScale->setObjectName(QStringLiteral("cbScale"));
    cbScale->setGeometry(250, 3, 140, 25);
    for (const char* percent : kPercentages)
        cbScale->addItem(QString::fromLatin1(percent));
    // Holds the places of the entries for page width, whole page and custom zoom; TakeReport gives
    // them their texts in the report's language. They must exist before kFitWidth is selected
    // below.
    cbScale->addItems({QString(), QString(), QString()});
    btnThumbnails = AddButton(toolBar, "btnThumbnails", 394, true);
    btnOutlines = AddButton(toolBar, "btnOutlines", 419, true);
    btnZoomIn = AddButton(toolBar, "btnZoomIn", 451, true);
    btnZoomOut = AddButton(toolBar, "btnZoomOut", 476, true);
    btnLens = AddButton(toolBar, "btnLens", 501, true);
    btnRuler = AddButton(toolBar, "btnRuler", 532, true);
    btnGrid = AddButton(toolBar, "btnGrid", 557, true);
    btnClose = AddButton(toolBar, "btnClose", 624);
    btnHelp = AddButton(toolBar, "btnHelp", 649);
    // The button is still created because TakeReport sets its tool tip.
    btnHelp->hide();  // the program has no help file
    // The glyphs: the style's standard pictures where one fits, else a sign.
    const auto glyph = [this](QToolButton* button, QStyle::StandardPixmap picture, const char* sign) {
        // A sign takes precedence over the picture, so SP_CustomBase in the calls below is only a
        // filler.
        if (sign)
            button->setText(QString::fromUtf8(sign));
        else
            button->setIcon(style()->standardIcon(picture));
    };
    glyph(btnPrinterSetup, QStyle::SP_FileDialogDetailedView, nullptr);
    glyph(btnPrint, QStyle::SP_DialogApplyButton, nullptr);
    glyph(btnOpenFromFile, QStyle::SP_DialogOpenButton, nullptr);
    glyph(btnSaveToFile, QStyle::SP_DialogSaveButton, nullptr);
    glyph(btnFindText, QStyle::SP_FileDialogContentsView, nullptr);
    glyph(btnOnePage, QStyle::SP_FileIcon, nullptr);
    glyph(btnZoomTo100, QStyle::SP_CustomBase, "1:1");
    glyph(btnZoomToWidth, QStyle::SP_CustomBase, "\u2194");
    glyph(btnThumbnails, QStyle::SP_FileDialogListView, nullptr);
    glyph(btnZoomIn, QStyle::SP_CustomBase, "+");
    glyph(btnZoomOut, QStyle::SP_CustomBase, "\u2212");
    glyph(btnLens, QStyle::SP_FileDialogInfoView, nullptr);
    glyph(btnRuler, QStyle::SP_CustomBase, "\u2336");
    glyph(btnGrid, QStyle::SP_CustomBase, "#");
    glyph(btnClose, QStyle::SP_DialogCloseButton, nullptr);
    layout->addWidget(toolBar);

    KVRPreview = new TKVRPreview(this);
    KVRPreview->MainPreview = true;
    layout->addWidget(KVRPreview, 1);
    tsSheets = new QTabBar(this);
    layout->addWidget(tsSheets);

    auto* statusBar = new QWidget(this);
    statusBar->setFixedHeight(23);
    auto* status = new QHBoxLayout(statusBar);
    status->setContentsMargins(2, 0, 2, 0);
    // The tag sets both the button's sign and what GoToPage does: 1 first, 2 previous, 3 next, 4
    // last.
    const auto navigation = [&](const char* name, int tag) {
        auto* button = new QToolButton(statusBar);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(QString::fromLatin1(tag == 1 ? "|<" : tag == 2 ? "<" : tag == 3 ? ">" : ">|"));
        connect(button, &QToolButton::clicked, this, [this, tag] { GoToPage(tag); });
        return button;
    };
    btnFirstPage = navigation("btnFirstPage", 1);
    btnPrevPage = navigation("btnPrevPage", 2);
    lblPages = new QLabel(statusBar);
    edNumPage = new QLineEdit(statusBar);
    edNumPage->setObjectName(QStringLiteral("edNumPage"));
    edNumPage->setFixedWidth(50);
    lblNumPages = new QLabel(statusBar);
    btnNextPage = navigation("btnNextPage", 3);
    btnLastPage = navigation("btnLastPage", 4);
    // The casts give the list one element type; the buttons, labels and the edit box would
    // otherwise leave it undeducible.
    for (QWidget* widget : {static_cast<QWidget*>(btnFirstPage), static_cast<QWidget*>(btnPrevPage),
                            static_cast<QWidget*>(lblPages), static_cast<QWidget*>(edNumPage),
                            static_cast<QWidget*>(lblNumPages), static_cast<QWidget*>(btnNextPage),
                            static_cast<QWidget*>(btnLastPage)})
        status->addWidget(widget);
    status->addStretch();
    layout->addWidget(statusBar);

    SetNumericEdit(edNumPage);
    cbScale->setCurrentIndex(kFitWidth);

    // activated comes only from a choice by the user, so setting the index in code does not lead
    // back into ScaleChosen.
    connect(cbScale, &QComboBox::activated, this, &TfrmKVPreview::ScaleChosen);
    // Connected to clicked and not toggled, because ZoomChanged checks and unchecks these three
    // buttons itself and must not start another zoom by doing so.
    connect(btnOnePage, &QToolButton::clicked, this, [this] { KVRPreview->SetZoom(KVRPreview->ZoomToHeight()); });
    connect(btnZoomTo100, &QToolButton::clicked, this, [this] { KVRPreview->SetZoom(100); });
    connect(btnZoomToWidth, &QToolButton::clicked, this,
            [this] { KVRPreview->SetZoom(KVRPreview->ZoomToWidth()); });
    // toggled also fires when the code changes the state, and ZoomButtons is written with that in
    // mind.
    connect(btnZoomIn, &QToolButton::toggled, this, [this] { ZoomButtons(); });
    connect(btnZoomOut, &QToolButton::toggled, this, [this] { ZoomButtons(); });
    connect(btnThumbnails, &QToolButton::toggled, this, [this](bool on) {
        KVRPreview->SetShowThumbnails(on);
        // Sets the button to what the preview now reports, in case it did not take the change.
        // Setting an unchanged state emits nothing, so this does not loop. The outlines button
        // follows the same pattern.
        btnThumbnails->setChecked(KVRPreview->ShowThumbnails());
    });
    connect(btnOutlines, &QToolButton::toggled, this, [this](bool on) {
        KVRPreview->SetShowOutlines(on);
        btnOutlines->setChecked(KVRPreview->ShowOutlines());
    });
    connect(btnLens, &QToolButton::clicked, this, &TfrmKVPreview::LensClicked);
    connect(btnRuler, &QToolButton::toggled, KVRPreview, &TKVRPagePreview::SetShowMargins);
    connect(btnGrid, &QToolButton::toggled, KVRPreview, &TKVRPagePreview::SetShowGrid);
    connect(btnFindText, &QToolButton::clicked, KVRPreview, &TKVRPreview::Find);
    connect(btnPrint, &QToolButton::clicked, this, &TfrmKVPreview::PrintClicked);
    connect(btnSaveToFile, &QToolButton::clicked, this, &TfrmKVPreview::SaveClicked);
    connect(btnOpenFromFile, &QToolButton::clicked, this, &TfrmKVPreview::OpenClicked);
    connect(btnPrinterSetup, &QToolButton::clicked, this, &TfrmKVPreview::PrinterSetupClicked);
    connect(btnClose, &QToolButton::clicked, this, &QDialog::close);
    connect(edNumPage, &QLineEdit::editingFinished, this, &TfrmKVPreview::PageBoxEntered);
    // Reacts to clicks only, not to setCurrentIndex; a click beside the tabs arrives as -1. The
    // report counts bars from 0 and the preview from 1.
    connect(tsSheets, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index >= 0) {
            report_.SetBarIndex(index);
            KVRPreview->SetBarNumber(index + 1);
        }
    });
    // Lets eventFilter see the pointer moving over the pages, which drives the lens.
    KVRPreview->PaintBox()->installEventFilter(this);
    // The preview reports zoom, page and bar changes through these callbacks, so the controls
    // follow changes that did not start in this window too.
    KVRPreview->ZoomChangeEvent = [this] { ZoomChanged(); };
    KVRPreview->PageNumberChangeEvent = [this] { PageChanged(); };
    KVRPreview->BarNumberChangeEvent = [this] {
        const QSignalBlocker block(tsSheets);
        tsSheets->setCurrentIndex(KVRPreview->BarNumber() - 1);
    };

    if (parent) {
        // Docked: a child filling its parent, without frame or close button.
        setWindowFlags(Qt::Widget);
        // A layout already on the parent is reused, since a widget can hold only one; its margins
        // are set to zero as well.
        auto* host = parent->layout() ? parent->layout() : new QVBoxLayout(parent);
        host->setContentsMargins(0, 0, 0, 0);
        host->addWidget(this);
        btnClose->setEnabled(false);
        btnClose->hide();
    } else {
        setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                       Qt::WindowCloseButtonHint);
    }
}

// Places a 25 by 25 button at a fixed x, as the tool bar has no layout. Neighbours are 25 apart,
// and a larger step in x makes the gap between two groups.
QToolButton* TfrmKVPreview::AddButton(QWidget* bar, const char* name, int x, bool checkable)
{
    auto* button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setGeometry(x, 3, 25, 25);
    button->setCheckable(checkable);
    return button;
}

void TfrmKVPreview::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first showing loads the report; hiding the window and showing it again keeps the
    // page and zoom.
    if (!taken_)
        TakeReport();
}

// Brings the whole window in line with the report: texts, first page and bar, zoom to width, page
// count and tabs. It runs at the first showing and again after a file is opened or the printer
// changed, so each step must bear repeating. A caller that wants to keep the zoom has to save and
// restore it, as OpenClicked does.
void TfrmKVPreview::TakeReport()
{
    taken_ = true;
    const int language = report_.GetLanguageIndex();
    // The texts are fetched by number in the language the report has at this moment, so a repeated
    // call picks up a changed one.
    const auto text = [language](int id) { return LoadReportString(language, id); };
    setWindowTitle(text(1800) + QStringLiteral(" / ") + report_.KVProperty.Title);
    btnPrinterSetup->setToolTip(text(1819));
    btnPrint->setToolTip(text(1801));
    btnOpenFromFile->setToolTip(text(1853));
    btnSaveToFile->setToolTip(text(1802));
    btnFindText->setToolTip(text(1840));
    btnOnePage->setToolTip(text(1808));
    cbScale->setToolTip(text(1806));
    btnZoomTo100->setToolTip(QStringLiteral("100%"));
    btnZoomToWidth->setToolTip(text(1807));
    btnThumbnails->setToolTip(text(1832));
    btnOutlines->setToolTip(text(1833));
    btnOutlines->setIcon(QIcon(TKVRPreview::OutlinePicture()));
    btnOutlines->setEnabled(KVRPreview->EnableOutlines());
    btnZoomIn->setToolTip(text(1810));
    btnZoomOut->setToolTip(text(1811));
    btnRuler->setToolTip(text(1813));
    btnLens->setToolTip(text(1812));
    btnGrid->setToolTip(text(1814));
    btnClose->setToolTip(text(1816));
    btnHelp->setToolTip(text(1817));
    btnFirstPage->setToolTip(text(1820));
    btnPrevPage->setToolTip(text(1821));
    btnNextPage->setToolTip(text(1822));
    btnLastPage->setToolTip(text(1823));
    lblPages->setText(text(1828));
    cbScale->setItemText(kFitWidth, text(1807));
    cbScale->setItemText(kWholePage, text(1808));
    cbScale->setItemText(kCustom, text(1809));
    // The tool bar's places were drawn for a narrower font than this one may be.
    ui::FitToTexts(*this);

    KVRPreview->SetReport(&report_);
    report_.SetPageIndex(0);
    report_.SetBarIndex(0);
    KVRPreview->SetZoom(KVRPreview->ZoomToWidth());
    lblNumPages->setText(text(1830) + QString::number(report_.PageCount()));
    // Clears the tabs of an earlier call before new ones are added.
    while (tsSheets->count() > 0)
        tsSheets->removeTab(0);
    const int bars = report_.BarCount();
    // With one bar or none there is nothing to choose, so the tab row disappears.
    if (bars <= 1) {
        tsSheets->hide();
        tsSheets->setEnabled(false);
    } else {
        for (int bar = 1; bar <= bars; ++bar)
            tsSheets->addTab(text(1831) + QLatin1Char(' ') + QString::number(bar));
        tsSheets->setCurrentIndex(0);
        tsSheets->setEnabled(true);
        tsSheets->show();
    }
    // Called directly so that the page box and arrows match the new page count even if the page
    // number itself did not change.
    PageChanged();
}

// The new zoom comes back through ZoomChangeEvent to ZoomChanged, which then settles the entry and
// buttons shown.
void TfrmKVPreview::ScaleChosen(int index)
{
    if (index < kFitWidth) {
        // Drops the percent sign, so "150%" becomes 150. The number is remembered for the custom
        // entry, which returns to the percentage last picked from this list.
        lastZoom_ = QString::fromLatin1(kPercentages[index]).chopped(1).toInt();
        KVRPreview->SetZoom(lastZoom_);
    } else if (index == kFitWidth) {
        KVRPreview->SetZoom(KVRPreview->ZoomToWidth());
    } else if (index == kWholePage) {
        KVRPreview->SetZoom(KVRPreview->ZoomToHeight());
    } else {
        KVRPreview->SetZoom(lastZoom_);
    }
}

// Shows the present zoom in the combo box and on the three zoom buttons, whichever control or
// action set it.
void TfrmKVPreview::ZoomChanged()
{
    const int zoom = KVRPreview->Zoom();
    cbScale->setToolTip(LoadReportString(report_.GetLanguageIndex(), 1805) + QString::number(zoom) +
                        QLatin1Char('%'));
    // All three are released first, and at most one is pressed again below.
    for (QToolButton* button : {btnOnePage, btnZoomTo100, btnZoomToWidth})
        button->setChecked(false);
    const QSignalBlocker block(cbScale);
    const int percent = cbScale->findText(QString::number(zoom) + QLatin1Char('%'));
    // Percentages are tried first, so a page width that happens to come to 75 is shown as "75%"
    // and not as the width entry. A zoom of 120 has no entry of its own and goes on to the width,
    // page and custom cases.
    if (percent >= 0 && percent < kFitWidth) {
        cbScale->setCurrentIndex(percent);
        if (zoom == 100)
            btnZoomTo100->setChecked(true);
    } else if (zoom == KVRPreview->ZoomToWidth()) {
        cbScale->setCurrentIndex(kFitWidth);
        btnZoomToWidth->setChecked(true);
    } else if (zoom == KVRPreview->ZoomToHeight()) {
        cbScale->setCurrentIndex(kWholePage);
        btnOnePage->setChecked(true);
    } else {
        cbScale->setCurrentIndex(kCustom);
    }
}

void TfrmKVPreview::ZoomButtons()
{
    // The two zoom-by-click buttons exclude each other, and both may be up.
    QObject* from = sender();
    // Releasing the other button fires its toggled signal and runs this method again at once. In
    // that inner call the sender is a button that is up, so neither test holds and the recursion
    // ends; both calls set the same mode.
    if (from == btnZoomIn && btnZoomIn->isChecked())
        btnZoomOut->setChecked(false);
    if (from == btnZoomOut && btnZoomOut->isChecked())
        btnZoomIn->setChecked(false);
    KVRPreview->SetZoomByClick(btnZoomIn->isChecked()    ? TZoomByClick::zcInc
                               : btnZoomOut->isChecked() ? TZoomByClick::zcDec
                                                         : TZoomByClick::zcNone);
}

// Moves the report's page index first and then passes it to the preview, which counts pages from
// 1. Going back from the first page or on from the last leaves the index unchanged.
void TfrmKVPreview::GoToPage(int tag)
{
    const int index = report_.PageIndex();
    switch (tag) {
    case 1: report_.SetPageIndex(0); break;
    case 2: if (index > 0) report_.SetPageIndex(index - 1); break;
    case 3: if (index < report_.PageCount() - 1) report_.SetPageIndex(index + 1); break;
    case 4: report_.SetPageIndex(report_.PageCount() - 1); break;
    default: break;
    }
    // The index is read back from the report and not worked out from the tag, so the preview shows
    // the page the report actually holds.
    KVRPreview->SetPageNumber(report_.PageIndex() + 1);
    PageChanged();
}

void TfrmKVPreview::PageChanged()
{
    const int index = KVRPreview->PageNumber() - 1;
    btnFirstPage->setEnabled(true);
    btnLastPage->setEnabled(true);
    // On page 5 of 5 the index is 4, so the next button goes grey; the first and last buttons stay
    // enabled throughout.
    btnPrevPage->setEnabled(index > 0);
    btnNextPage->setEnabled(index < report_.PageCount() - 1);
    // Replaces whatever was typed with the number the preview holds.
    edNumPage->setText(QString::number(KVRPreview->PageNumber()));
}

void TfrmKVPreview::PageBoxEntered()
{
    bool ok = false;
    int page = edNumPage->text().trimmed().toInt(&ok);
    // A text that is not a whole number, an empty one included, leads to page 1.
    if (!ok)
        page = 1;
    KVRPreview->SetPageNumber(page);
    PageChanged();
}

// Receives the keys the focused control did not use itself. Those handled here return early, and
// the rest go on to QDialog.
void TfrmKVPreview::keyPressEvent(QKeyEvent* event)
{
    const bool control = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_PageUp: GoToPage(2); return;
    case Qt::Key_PageDown: GoToPage(3); return;
    case Qt::Key_Home: GoToPage(1); return;
    case Qt::Key_End: GoToPage(4); return;
    // Left and Right are swallowed without any action.
    case Qt::Key_Left:
    case Qt::Key_Right: return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The edit box passes Return on after its own editingFinished, so the page is set once
        // more to the same number. The return keeps the key from QDialog, which would press its
        // default button.
        if (edNumPage->hasFocus()) {
            PageBoxEntered();
            return;
        }
        break;
    // Without Ctrl the letter falls through to the base class, as do P and S below.
    case Qt::Key_O: if (control) { OpenClicked(); return; } break;
    case Qt::Key_P: if (control) { PrintClicked(); return; } break;
    case Qt::Key_S: if (control) { SaveClicked(); return; } break;
    default: break;
    }
    QDialog::keyPressEvent(event);
}

void TfrmKVPreview::PrintClicked()
{
    // Errors are shown here because Qt does not support exceptions leaving a slot. The save and
    // open handlers do the same.
    try {
        report_.PrintDialog();
    } catch (const std::exception& error) {
        ui::MessageDlg(QString::fromUtf8(error.what()), ui::TMsgDlgType::mtError,
                       ui::TMsgDlgButtons{ui::TMsgDlgBtn::mbOK});
    }
}

void TfrmKVPreview::SaveClicked()
{
    try {
        report_.ExportDialog(lastFileName_);
    } catch (const std::exception& error) {
        ui::MessageDlg(QString::fromUtf8(error.what()), ui::TMsgDlgType::mtError,
                       ui::TMsgDlgButtons{ui::TMsgDlgBtn::mbOK});
    }
}

void TfrmKVPreview::OpenClicked()
{
    const int language = report_.GetLanguageIndex();
    ui::FileRequest request;
    request.filter = LoadReportString(language, 2164) + QStringLiteral(" (*.kvp)|*.kvp|") +
                     LoadReportString(language, 2056);
    request.defaultExt = QStringLiteral("KVP");
    // Cancelling the dialog leaves the report and the remembered name as they were.
    if (!ui::Dialogs().ChooseFile(request) || request.files.isEmpty())
        return;
    // Kept even if loading then fails; SaveClicked hands this name to the export dialog.
    lastFileName_ = request.files.front();
    try {
        report_.LoadFromFile(lastFileName_);
    } catch (const std::exception& error) {
        ui::MessageDlg(QString::fromUtf8(error.what()), ui::TMsgDlgType::mtError,
                       ui::TMsgDlgButtons{ui::TMsgDlgBtn::mbOK});
        return;
    }
    // Saved before TakeReport, which switches to the page width. The zoom number is then set
    // again, for which ZoomChanged picks a matching entry, and last the earlier entry is put back.
    const int scale = cbScale->currentIndex();
    const int zoom = KVRPreview->Zoom();
    TakeReport();
    KVRPreview->SetZoom(zoom);
    const QSignalBlocker block(cbScale);
    cbScale->setCurrentIndex(scale);
}

// Builds the lens window on the first click; later clicks only hide or show it, so its slider
// keeps its value.
void TfrmKVPreview::LensClicked()
{
    if (!lens_) {
        lens_ = new QDialog(this, Qt::Tool | Qt::WindowStaysOnTopHint);
        lens_->setObjectName(QStringLiteral("frmLens"));
        lens_->setWindowTitle(LoadReportString(report_.GetLanguageIndex(), 1818));
        lens_->setFixedSize(250, 150);
        auto* layout = new QVBoxLayout(lens_);
        layout->setContentsMargins(0, 0, 0, 0);
        lensTrackBar_ = new QSlider(Qt::Horizontal, lens_);
        lensTrackBar_->setRange(1, 10);
        lensTrackBar_->setSingleStep(1);
        lensTrackBar_->setValue(2);
        lensLabel_ = new QLabel(lens_);
        lensLabel_->setAlignment(Qt::AlignCenter);
        lensBox_ = new QWidget(lens_);
        lensBox_->installEventFilter(this);
        layout->addWidget(lensTrackBar_);
        layout->addWidget(lensLabel_);
        layout->addWidget(lensBox_, 1);
        // Slider steps 1 to 10 are shown as 100% to 1000%. The start value was set before the
        // connection, hence the direct call after it.
        const auto label = [this] {
            lensLabel_->setText(LoadReportString(report_.GetLanguageIndex(), 1805) + QLatin1Char(' ') +
                                QString::number(lensTrackBar_->value() * 100) + QLatin1Char('%'));
        };
        connect(lensTrackBar_, &QSlider::valueChanged, this, label);
        label();
        // 20 units inside the bottom-right corner of the preview control.
        const QPoint corner = KVRPreview->mapToGlobal(QPoint(KVRPreview->width(), KVRPreview->height()));
        // With the corner at (1000, 800) the window's top left goes to (730, 630), which follows
        // from its fixed size of 250 by 150.
        lens_->move(corner - QPoint(250 + 20, 150 + 20));
        lens_->show();
    } else {
        lens_->setVisible(!lens_->isVisible());
    }
    // The button follows the window, not the click: if the user closed the lens by its own frame,
    // the next click would uncheck the button while the lens reappears, and this line checks it
    // again.
    btnLens->setChecked(lens_->isVisible());
}

// Takes the part of the page around the pointer, enlarges it to the size of the lens box and
// leaves it in lensPicture_ for eventFilter to paint.
void TfrmKVPreview::UpdateLens(QPoint previewPoint)
{
    if (!lens_ || !lens_->isVisible())
        return;
    const QSize box = lensBox_->size().expandedTo(QSize(1, 1));
    // The slider gives the enlargement against the page's true size, so the present zoom is
    // divided out: 400% on a page shown at 200% leaves a factor of 2. The division is whole, and
    // 200% on a page at 500% gives 0, which is raised to 1.
    const int factor = std::max(1, lensTrackBar_->value() * 100 / std::max(KVRPreview->Zoom(), 1));
    // At a factor of 2, a box 240 wide is filled from 120 units of the page.
    const QSize area(box.width() / factor, box.height() / factor);
    // Copies the pages as they are drawn on the screen, so the lens enlarges screen pixels.
    const QImage sheet = KVRPreview->PaintBox()->grab().toImage();
    QRect source(previewPoint - QPoint(area.width() / 2, area.height() / 2), area);
    // Kept inside the image, as the pointer may be near its edge.
    source.moveLeft(std::clamp(source.left(), 0, std::max(0, sheet.width() - area.width())));
    // In a sheet 600 high with an area of 75, the top stays within 0 to 525. The inner maximum
    // keeps the upper bound from falling below 0, which std::clamp does not allow, when the sheet
    // is smaller than the area.
    source.moveTop(std::clamp(source.top(), 0, std::max(0, sheet.height() - area.height())));
    lensPicture_ = sheet.copy(source).scaled(box);
    lensBox_->update();
}

bool TfrmKVPreview::eventFilter(QObject* watched, QEvent* event)
{
    // The move is only observed; it goes on to the base class below, so the paint box still
    // receives it.
    if (watched == KVRPreview->PaintBox() && event->type() == QEvent::MouseMove)
        UpdateLens(static_cast<QMouseEvent*>(event)->position().toPoint());
    // The lens box is a plain widget without a paint method, so it is painted from here, and
    // returning true ends the event. Until the pointer has moved over the pages the picture is
    // empty and nothing is drawn.
    if (watched == lensBox_ && event->type() == QEvent::Paint) {
        QPainter painter(lensBox_);
        painter.drawImage(lensBox_->rect(), lensPicture_);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmKVPreview::PrinterSetupClicked()
{
    // Serves only to carry the user's choice; of its settings, just the printer name is used
    // below.
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrinterSetupDialog"));
    if (ui::Execute(dialog) != ui::TModalResult::mrOk)
        return;
    const int index = Printer().Printers().indexOf(printer.printerName());
    // A name not in the list gives -1, and the printer selected before stays in use.
    if (index >= 0)
        Printer().SetPrinterIndex(index);
    // The order matters: the printer is selected before the report reads its settings, Prepare
    // follows with those settings, and TakeReport comes last because it reads the page and bar
    // counts anew. The view returns to the first page at page width.
    report_.PrinterSetting.ReadFromPrinter();
    report_.Prepare();
    TakeReport();
}

} // namespace tavix::report
