// The wizard window: its controls and texts, the step machine with its
// skipping and validation rules, the handlers of steps 1 to 4 and 9,
// closing, the layout, and the transfer of the form's settings to a
// component.

#include "import/KVIWizForm.h"

#include "import/ImpCnst.h"
#include "import/KVI2Cell.h"
#include "import/KVI2ADO.h"
#include "import/KVI2Access.h"
#include "import/KVIRadioGroup.h"
#include "import/KVIUtils.h"
#include "import/KVIWiz.h"
#include "platform/access/ado/ConnectionString.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/Format.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/TextRoutines.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FitToTexts.h"
#include "platform/ui/StringGrid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>

#include <algorithm>
#include <filesystem>

namespace tavix::importer {

namespace {

constexpr const char* SNoMappings = "You did not map any fields.";
constexpr const char* SStartImport = "Do you want to start the import process?";
constexpr const char* SQuitWizard =
    "The Import Wizard has not completed. If you quit the Import Wizard now, the import process will not "
    "complete. Do you want to quit the Import Wizard?";
constexpr const char* SBackCaption = "< &Back";
constexpr const char* SNextCaption = "&Next >";
constexpr const char* SFileOrTableChars = " /-";

// Heading and explanation of one wizard step. Both are plain C strings in static storage, so the
// table below needs no construction and ShowStep can pass them straight to the labels.
struct TStepText {
    const char* Caption;
    const char* Explanation;
};

// Shared by steps 5 and 6, because a delimited text skips step 5 and has to meet the same
// explanation on step 6.
constexpr const char* SColumnsText =
    "The wizard has made some guesses about where your field breaks occur. If they are not correct, you can make "
    "adjustments now.";

// The order is the step order: entry 0 belongs to step 1 and entry 8 to step 9. ShowStep reads
// entry currentStep_ - 1 after checking for 1 to 9, so a step added or moved in Panels needs its
// text moved here as well.
const TStepText StepTexts[] = {
    {"File Format", "This wizard allows you to specify details on how you would like to import data. Please select "
                    "the file format of the data you would like to import."},
    {"File Name", "Select the file that contains the data you would like to import."},
    {"Text Settings", "Select the appropriate delimiter used to separate the fields in the data file."},
    {"Data Formats", "Define additional options for the data file."},
    {"Columns", SColumnsText},
    {"File preview", SColumnsText},
    {"Mappings", "Set field mappings to specify the correspondence between fields in the source and destination "
                 "files."},
    {"Data preview", "Please check your data before importing."},
    {"Summary", "We've gathered all the information the wizard needs to import your data. Please click Execute to "
                "begin the import process."},
};

// The parent owns the new label, as it does the widgets made by the helpers below, so none of them
// is deleted by hand. adjustSize fits the label to the text it has now; a label created empty
// therefore needs an explicit geometry from the caller before a later text can show.
QLabel* NewLabel(QWidget* parent, const char* name, const QString& text, int x, int y)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(x, y);
    label->adjustSize();
    return label;
}

QLineEdit* NewEdit(QWidget* parent, const char* name, int x, int y, int width)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(x, y, width, 21);
    return edit;
}

// An editable box accepts text that is not in its list, so callers read it through currentText and
// not through the index. The fixed lists are read by index or by item data instead.
QComboBox* NewCombo(QWidget* parent, const char* name, int x, int y, int width, bool editable)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setGeometry(x, y, width, 21);
    combo->setEditable(editable);
    return combo;
}

// The geometry is a starting value for a panel of 390 by 205; FormResize fits each of the grids to
// the real panel size.
ui::TStringGrid* NewGrid(QWidget* parent, const char* name)
{
    auto* grid = new ui::TStringGrid(parent);
    grid->setObjectName(name);
    grid->setGeometry(2, 2, 386, 201);
    return grid;
}

// Gives the text as UTF-8, so one character outside ASCII takes several bytes. That is why the
// single-character boxes go through FirstChar, which looks at the QString.
std::string Text(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

// A box's first character as the one byte of the ANSI page the component
// keeps (as the box shows it); a character beyond that page is the fallback.
char FirstChar(const QLineEdit* edit, char fallback)
{
    const QString text = edit->text();
    return text.isEmpty() || text[0].unicode() > 0xFF ? fallback : char(text[0].unicode());
}

// The counterpart of FirstChar for a UTF-8 string such as a separator from the format settings: it
// decodes first and then takes the first character. Empty text, or a character above 0xFF, gives
// '\0'.
char FirstOf(const std::string& text)
{
    const QString decoded = QString::fromStdString(text);
    return decoded.isEmpty() || decoded[0].unicode() > 0xFF ? '\0' : char(decoded[0].unicode());
}

// Blanks around the number are ignored: " 12 " gives 12. Empty text, letters, and a number too
// large for an int all make toInt fail and give the fallback, so a caller can't tell a missing
// number from a bad one.
int32_t IntegerOf(const QString& text, int32_t fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// Source types that walk through the same steps share a group, and GoToStep picks its skipping
// rules by group and not by single type.
enum class TStepGroup { Text, Sheet, Connection, Table, Spss };

// A type without a case of its own falls into the Table group, which goes from step 2 straight to
// step 6. A new type that needs text settings or row settings must therefore be listed here.
TStepGroup GroupOf(TTableTypeImport type)
{
    switch (type) {
    case TTableTypeImport::teText:
    case TTableTypeImport::teClipboard: return TStepGroup::Text;
    case TTableTypeImport::teHTML:
    case TTableTypeImport::teXLS:
    case TTableTypeImport::teWKS:
    case TTableTypeImport::teQuattro:
    case TTableTypeImport::teXML:
    case TTableTypeImport::teWord: return TStepGroup::Sheet;
    case TTableTypeImport::teAccess:
    case TTableTypeImport::teADO: return TStepGroup::Connection;
    case TTableTypeImport::teSPSS: return TStepGroup::Spss;
    default: return TStepGroup::Table;
    }
}

} // namespace

TfrmKVIWizard::TfrmKVIWizard(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmKVIWizard");
    setWindowTitle("Import Wizard");
    resize(500, 338);
    QFont formFont = font();
    formFont.setFamily("MS Sans Serif");
    formFont.setPixelSize(11);
    setFont(formFont);

    lblStep = NewLabel(this, "lblStep", QString(), 300, 4);
    // NewLabel shrank the label around its empty text, so the room for the later texts is given
    // here. The same holds for the other labels that start empty.
    lblStep->setGeometry(300, 4, 190, 20);
    lblStep->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblStep->setStyleSheet("color: maroon; font-weight: bold; font-size: 16px");
    lblStepInfo = NewLabel(this, "lblStepInfo", QString(), 110, 27);
    lblStepInfo->setGeometry(110, 27, 360, 34);
    lblStepInfo->setWordWrap(true);
    imgLogo = new QLabel(this);
    imgLogo->setObjectName("imgLogo");
    imgLogo->setGeometry(5, 35, 95, 224);
    imgLogo->setFrameShape(QFrame::StyledPanel);
    imgLogo->setAlignment(Qt::AlignCenter);
    imgLogo->setPixmap(QApplication::style()->standardIcon(QStyle::SP_DialogOpenButton).pixmap(64, 64));

    pnlDescription = new QFrame(this);
    pnlDescription->setObjectName("pnlDescription");
    pnlDescription->setGeometry(0, 0, 500, 58);
    pnlDescription->setStyleSheet("#pnlDescription { background: white; }");
    pnlDescription->setVisible(false);
    imgBackground = new QLabel(pnlDescription);
    imgBackground->setObjectName("imgBackground");
    imgBackground->setGeometry(370, 0, 130, 58);
    lblCaption = NewLabel(pnlDescription, "lblCaption", QString(), 12, 6);
    lblCaption->setGeometry(12, 6, 360, 16);
    lblCaption->setStyleSheet("font-weight: bold");
    lblDescription = NewLabel(pnlDescription, "lblDescription", QString(), 24, 22);
    lblDescription->setGeometry(24, 22, 380, 34);
    lblDescription->setWordWrap(true);
    imgDescription = new QLabel(pnlDescription);
    imgDescription->setObjectName("imgDescription");
    imgDescription->setGeometry(456, 8, 40, 40);
    imgDescription->setPixmap(QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(40, 40));

    // The x values place the buttons until the first layout; FormResize then lines them up from
    // the right edge, while btnSpecs keeps its x.
    const auto button = [this](const char* name, const char* text, int x, int width) {
        auto* result = new QPushButton(text, this);
        result->setObjectName(name);
        result->setGeometry(x, 275, width, 25);
        return result;
    };
    btnSpecs = button("btnSpecs", "Specifications...", 8, 100);
    btnFirst = button("btnFirst", "<<", 191, 25);
    btnPrev = button("btnPrev", SBackCaption, 216, 75);
    btnPrev->setEnabled(false);
    btnNext = button("btnNext", SNextCaption, 296, 75);
    btnNext->setDefault(true);
    btnLast = button("btnLast", ">>", 371, 25);
    btnCancel = button("btnCancel", SCaptionCancel, 408, 75);

    // The position in this list is the step number less one. ShowStep, StepHasEnabledControl and
    // the control creation below index Panels that way, so the order must not change on its own.
    const char* const panelNames[] = {"pnlStep1", "pnlStep2", "pnlStep3", "pnlStep4", "pnlStep5Fixed",
                                      "pnlStep6CSV", "pnlStep7", "pnlStep8", "pnlStep9"};
    for (const char* name : panelNames) {
        auto* panel = new QFrame(this);
        panel->setObjectName(name);
        panel->setGeometry(102, 60, 390, 205);
        Panels.push_back(panel);
    }

    // Step 1.
    rgTableType = new TKVIRadioGroup(Panels[0]);
    rgTableType->setObjectName("rgTableType");
    rgTableType->setGeometry(8, 8, 370, 183);
    rgTableType->setTitle(" Table type ");
    rgTableType->OnClick = [this] { rgTableTypeClick(); };

    // Step 2.
    QFrame* step2 = Panels[1];
    lblFileName = NewLabel(step2, "lblFileName", "Import from File:", 8, 8);
    edFileName = NewEdit(step2, "edFileName", 8, 24, 300);
    btnFileName = new QPushButton("...", step2);
    btnFileName->setObjectName("btnFileName");
    btnFileName->setGeometry(310, 24, 21, 21);
    QFont bold = btnFileName->font();
    bold.setBold(true);
    btnFileName->setFont(bold);
    lblTableName = NewLabel(step2, "lblTableName", "Table name:", 8, 56);
    cbTableNames = NewCombo(step2, "cbTableNames", 8, 72, 300, true);
    lblFileOrigin = NewLabel(step2, "lblFileOrigin", "File Origin:", 8, 104);
    cbCharacterSet = NewCombo(step2, "cbCharacterSet", 8, 120, 130, false);
    cbCharacterSet->addItems({"ANSI (Windows)", "ASCII (MS_DOS)", "UTF-8"});
    cbCharacterSet->setCurrentIndex(int(DefaultKVICharacterSet()));
    cbCodePage = NewCombo(step2, "cbCodePage", 144, 120, 80, false);
    for (const int codePage : sys::SupportedCodePages())
        cbCodePage->addItem(QString::number(codePage), codePage);
    // The list must be filled before this call, since SetCodePage searches it. If the system's
    // page is not among the supported ones, the choice stays where filling the list left it.
    SetCodePage(sys::SystemAnsiCodePage());

    // Step 3.
    QFrame* step3 = Panels[2];
    rbText1 = new QRadioButton("&Delimited - Characters such as comma or tab separate each filed", step3);
    rbText1->setObjectName("rbText1");
    rbText1->setGeometry(8, 4, 380, 20);
    rbText1->adjustSize();
    rbText1->setChecked(true);
    rbText2 = new QRadioButton("Fixed &Width - Fields are aligned in columns with spaces between each field", step3);
    rbText2->setObjectName("rbText2");
    rbText2->setGeometry(8, 24, 380, 20);
    rbText2->adjustSize();
    rgSeparator = new TKVIRadioGroup(step3);
    rgSeparator->setObjectName("rgSeparator");
    rgSeparator->setGeometry(8, 50, 165, 115);
    rgSeparator->setTitle(" Field delimiter ");
    // The positions count: StoreSettings turns 0 to 4 into fixed delimiters, and 5 is the choice
    // that makes edSymbol editable in rgSeparatorClick.
    rgSeparator->SetItems({"Tab", "Semicolon (;)", "Comma (,)", "Space", "None", "Other symbol:"});
    rgSeparator->SetItemIndex(0);
    edSymbol = NewEdit(step3, "edSymbol", 120, 140, 33);
    edSymbol->setEnabled(false);
    lblRecSeparator = NewLabel(step3, "lblRecSeparator", "Record separator:", 190, 56);
    cbRecSeparator = NewCombo(step3, "cbRecSeparator", 300, 52, 70, false);
    cbRecSeparator->addItems({"CRLF", "CR", "LF"});
    cbRecSeparator->setCurrentIndex(0);
    lblQualifier = NewLabel(step3, "lblQualifier", "Text qualifier:", 190, 84);
    cbQualifier = NewCombo(step3, "cbQualifier", 300, 80, 70, true);
    cbQualifier->addItems({"None", "\"", "'"});
    lblLineEndsFound = NewLabel(step3, "lblLineEndsFound", QString(), 190, 112);
    lblLineEndsFound->resize(190, 40);
    lblLineEndsFound->setWordWrap(true);

    // Step 4.
    QFrame* step4 = Panels[3];
    lblFirstRow = NewLabel(step4, "lblFirstRow", "First row:", 8, 8);
    edFirstRow = NewEdit(step4, "edFirstRow", 70, 4, 70);
    edFirstRow->setText("1");
    lblLastRow = NewLabel(step4, "lblLastRow", "Last row:", 160, 8);
    edLastRow = NewEdit(step4, "edLastRow", 220, 4, 70);
    lblFieldNameRow = NewLabel(step4, "lblFieldNameRow", "Row with field names:", 8, 34);
    edFieldNameRow = NewEdit(step4, "edFieldNameRow", 130, 30, 70);
    edFieldNameRow->setText("1");
    // The row of the field names stays hidden while the data starts at row 1; rbText1Click shows
    // it once the first row is above 1. Its preset "1" is what StoreSettings passes on while the
    // box is hidden.
    lblFieldNameRow->setVisible(false);
    edFieldNameRow->setVisible(false);
    lblTitlesFound = NewLabel(step4, "lblTitlesFound", QString(), 8, 34);
    lblTitlesFound->resize(375, 18);
    gbFormat = new QGroupBox(" Dates, Times and Numbers ", step4);
    gbFormat->setObjectName("gbFormat");
    gbFormat->setGeometry(8, 56, 375, 145);
    lblDateOrder = NewLabel(gbFormat, "lblDateOrder", "Date &Order:", 8, 20);
    cbDateOrder = NewCombo(gbFormat, "cbDateOrder", 100, 16, 70, false);
    // The first six entries stand in the order that StoreSettings casts to TKVIDateOrder. The
    // seventh, index 6, is no order but switches to the free format, and cbDateOrderChange tests
    // for exactly that index.
    cbDateOrder->addItems({"MDY", "DMY", "YMD", "YDM", "DYM", "MYD", "custom"});
    pnlStandardDate = new QFrame(gbFormat);
    pnlStandardDate->setObjectName("pnlStandardDate");
    pnlStandardDate->setGeometry(190, 14, 175, 45);
    cbFourDigitYear = new QCheckBox("Four Digit &Years", pnlStandardDate);
    cbFourDigitYear->setObjectName("cbFourDigitYear");
    cbFourDigitYear->setGeometry(0, 2, 175, 20);
    cbLeadingZerosInDate = new QCheckBox("Leading &Zeros in Dates", pnlStandardDate);
    cbLeadingZerosInDate->setObjectName("cbLeadingZerosInDate");
    cbLeadingZerosInDate->setGeometry(0, 22, 175, 20);
    // Takes the same place as pnlStandardDate. cbDateOrderChange shows one of the two and hides
    // the other, so they don't overlap on screen.
    pnlCustomDate = new QFrame(gbFormat);
    pnlCustomDate->setObjectName("pnlCustomDate");
    pnlCustomDate->setGeometry(190, 14, 175, 45);
    cbCustomDateFormat = NewCombo(pnlCustomDate, "cbCustomDateFormat", 0, 2, 170, true);
    cbCustomDateFormat->addItems({"dd/mm/yyyy", "dd/mmmm/yyyy", "dd/mm", "dd/mm/yy", "dd/mmm", "dd/mmm/yy",
                                  "yyyy/mmmm", "dd/mm/yyyy hh:nn", "dd/mm/yyyy hh:nn:ss"});
    lblDateDelimiter = NewLabel(gbFormat, "lblDateDelimiter", "Date De&limiter:", 8, 48);
    edDateDelimiter = NewEdit(gbFormat, "edDateDelimiter", 100, 44, 50);
    lblTimeDelimiter = NewLabel(gbFormat, "lblTimeDelimiter", "Time Deli&miter:", 8, 72);
    edTimeDelimiter = NewEdit(gbFormat, "edTimeDelimiter", 100, 68, 50);
    lblDecimalSymbol = NewLabel(gbFormat, "lblDecimalSymbol", "Decimal Sym&bol:", 8, 96);
    edDecimalSymbol = NewEdit(gbFormat, "edDecimalSymbol", 100, 92, 50);
    lblThousandSymbol = NewLabel(gbFormat, "lblThousandSymbol", "&Thousand Separator:", 190, 72);
    edThousandSymbol = NewEdit(gbFormat, "edThousandSymbol", 310, 68, 50);
    lblCurrencyString = NewLabel(gbFormat, "lblCurrencyString", "&Currency Symbol:", 190, 96);
    edCurrencyString = NewEdit(gbFormat, "edCurrencyString", 310, 92, 50);
    lblLogical = NewLabel(gbFormat, "lblLogical", "Logical values:", 8, 120);
    edTrue = NewEdit(gbFormat, "edTrue", 100, 116, 50);
    edFalse = NewEdit(gbFormat, "edFalse", 160, 116, 50);
    // The labels' hot keys reach their edits, and the "&" is not shown.
    for (auto [label, buddy] : {std::pair<QLabel*, QWidget*>{lblDateOrder, cbDateOrder},
                                {lblDateDelimiter, edDateDelimiter},
                                {lblTimeDelimiter, edTimeDelimiter},
                                {lblDecimalSymbol, edDecimalSymbol},
                                {lblThousandSymbol, edThousandSymbol},
                                {lblCurrencyString, edCurrencyString}}) {
        label->setBuddy(buddy);
        label->adjustSize();
    }

    // Step 5 (its break editor is drawn by the previews).
    QFrame* step5 = Panels[4];
    lblStep5FixedB = NewLabel(step5, "lblStep5FixedB", QString(), 2, 2);
    lblStep5FixedB->setGeometry(2, 2, 360, 52);
    lblStep5FixedB->setWordWrap(true);
    pbBreaks = new QWidget(step5);
    pbBreaks->setObjectName("pbBreaks");
    pbBreaks->setGeometry(2, 56, 368, 130);
    QFont courier("Courier");
    courier.setPixelSize(13);
    pbBreaks->setFont(courier);
    sbBreakHorz = new QScrollBar(Qt::Horizontal, step5);
    sbBreakHorz->setObjectName("sbBreakHorz");
    sbBreakVert = new QScrollBar(Qt::Vertical, step5);
    sbBreakVert->setObjectName("sbBreakVert");

    // Step 6.
    sgPreviewFile = NewGrid(Panels[5], "sgPreviewFile");
    sgPreviewFile->setFont(QFont("Courier"));
    tsSheets = new QTabBar(Panels[5]);
    tsSheets->setObjectName("tsSheets");
    tsSheets->setVisible(false);
    // A child of the grid and not of the panel, so it lies over the grid's top left corner and
    // moves with it. A label has no click signal, hence the event filter installed on it further
    // down.
    imgAutoArrange = new QLabel(sgPreviewFile);
    imgAutoArrange->setObjectName("imgAutoArrange");
    imgAutoArrange->move(8, 3);
    imgAutoArrange->setToolTip("Auto map the parsed columns/fields");
    imgAutoArrange->setPixmap(WizardAutoArrangeBitmap());
    imgAutoArrange->resize(imgAutoArrange->sizeHint());
    imgAutoArrange->setCursor(Qt::PointingHandCursor);
    ArrowBitmap = WizardArrowBitmap();
    KeyBitmap = WizardKeyBitmap();

    // Step 7.
    sgMappings = NewGrid(Panels[6], "sgMappings");
    // Column 0 is only 5 pixels wide but carries data: StoreSettings takes the key field names
    // from it. Column 3 holds "1" on rows marked as key, which AnyKeyMarked and StoreSettings
    // test. Row 0 is the heading, so loops over the fields start at row 1.
    sgMappings->SetColCount(4);
    sgMappings->SetRowCount(1);
    sgMappings->SetFixedCols(2);
    sgMappings->SetColWidths(0, 5);
    sgMappings->SetColWidths(1, 150);
    sgMappings->SetColWidths(2, 150);
    sgMappings->SetColWidths(3, 35);
    pnlFields = new QFrame(Panels[6]);
    pnlFields->setObjectName("pnlFields");
    pnlFields->setVisible(false);
    cbFields = NewCombo(pnlFields, "cbFields", 0, 0, 130, true);
    btnExpBuilder = new QPushButton("...", pnlFields);
    btnExpBuilder->setObjectName("btnExpBuilder");
    btnExpBuilder->setGeometry(130, 0, 21, 21);
    cbKey = new QCheckBox(Panels[6]);
    cbKey->setObjectName("cbKey");
    cbKey->setVisible(false);
    // The rows get the height of the combo box that is used for editing, with 20 as the fallback
    // should the box report no height.
    sgMappings->SetDefaultRowHeight(cbFields->height() > 0 ? cbFields->height() : 20);

    // Step 8.
    QFrame* step8 = Panels[7];
    sgPreview = NewGrid(step8, "sgPreview");
    sgPreview->setFont(QFont("Courier"));
    // The widget pointers are taken by reference, so the lambda fills the form's members directly.
    // The check box gets no position here and the other two none that lasts: FormResize stacks the
    // rows that are visible. The edit and its button stay disabled until the box is ticked.
    const auto condition = [step8](QCheckBox*& box, QLineEdit*& edit, QPushButton*& dots, const char* boxName,
                                   const char* text, const char* editName, const char* buttonName) {
        box = new QCheckBox(text, step8);
        box->setObjectName(boxName);
        edit = NewEdit(step8, editName, 90, 0, 270);
        edit->setEnabled(false);
        dots = new QPushButton("...", step8);
        dots->setObjectName(buttonName);
        dots->setEnabled(false);
    };
    condition(cbLoadWhen, edLoadWhen, btnLoadWhen, "cbLoadWhen", "Load when", "edLoadWhen", "btnLoadWhen");
    condition(cbSkipIf, edSkipIf, btnSkipIf, "cbSkipIf", "Skip if", "edSkipIf", "btnSkipIf");

    // Step 9.
    rgModeType = new TKVIRadioGroup(Panels[8]);
    rgModeType->setObjectName("rgModeType");
    rgModeType->setGeometry(2, 2, 380, 150);
    rgModeType->setTitle(" Import mode ");
    // The order must match TImportMode in both directions: StoreSettings casts the item index to
    // the mode, and ShowStep uses the mode's number to find the button to enable.
    rgModeType->SetItems({"Append: add records to the destination table",
                          "Update: update record in destination with matching record from source",
                          "Append/Update: if record exists in destination, update it. Otherwise, add it",
                          "Delete: delete records in destination that match records in source",
                          "Copy: delete all records in destination, repopulate from the source",
                          "Append New: add records only if they are not in destination table"});
    rgModeType->SetItemIndex(0);

    pmFieldList = new QMenu(this);
    pmFieldList->setObjectName("pmFieldList");

    // No step is current yet. ShowStep later enables and shows the panel of the current step and
    // switches the others off again.
    for (QFrame* panel : Panels) {
        panel->setEnabled(false);
        panel->setVisible(false);
    }

    connect(btnNext, &QPushButton::clicked, this, &TfrmKVIWizard::btnNextClick);
    connect(btnPrev, &QPushButton::clicked, this, &TfrmKVIWizard::btnPrevClick);
    connect(btnFirst, &QPushButton::clicked, this, &TfrmKVIWizard::btnFirstClick);
    connect(btnLast, &QPushButton::clicked, this, &TfrmKVIWizard::btnLastClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmKVIWizard::btnCancelClick);
    connect(btnSpecs, &QPushButton::clicked, this, [this] {
        if (!component_)
            return;
        // Qt does not support exceptions that leave a slot, so a failure is turned into a message
        // here.
        try {
            component_->ShowSpecifications();
        } catch (const std::exception& error) {
            ui::MessageDlg(QString::fromStdString(error.what()), ui::TMsgDlgType::mtError, {ui::TMsgDlgBtn::mbOK});
        }
    });
    connect(btnFileName, &QPushButton::clicked, this, &TfrmKVIWizard::btnFileNameClick);
    // textEdited reports what the user types but not what setText puts in. Code that fills the box
    // itself must therefore do the follow-up on its own, as btnFileNameClick does by calling
    // edFileNameChange.
    connect(edFileName, &QLineEdit::textEdited, this, &TfrmKVIWizard::edFileNameChange);
    connect(cbCharacterSet, &QComboBox::activated, this, &TfrmKVIWizard::edFileNameChange);
    connect(cbCodePage, &QComboBox::activated, this, &TfrmKVIWizard::edFileNameChange);
    connect(cbTableNames, &QComboBox::currentTextChanged, this, [this] { SampleStale = true; });
    for (QRadioButton* radio : {rbText1, rbText2})
        connect(radio, &QRadioButton::clicked, this, &TfrmKVIWizard::rbText1Click);
    connect(cbRecSeparator, &QComboBox::activated, this, &TfrmKVIWizard::rbText1Click);
    connect(cbQualifier, &QComboBox::currentTextChanged, this, &TfrmKVIWizard::rbText1Click);
    connect(edFirstRow, &QLineEdit::textEdited, this, &TfrmKVIWizard::rbText1Click);
    connect(edLastRow, &QLineEdit::textEdited, this, &TfrmKVIWizard::rbText1Click);
    rgSeparator->OnClick = [this] { rgSeparatorClick(); };
    connect(edSymbol, &QLineEdit::textEdited, this, &TfrmKVIWizard::edSymbolChange);
    connect(cbDateOrder, &QComboBox::currentIndexChanged, this, &TfrmKVIWizard::cbDateOrderChange);
    // Each of these boxes holds one character, and only the first counts: a
    // character typed into a filled box takes the place of the one there,
    // instead of trailing it unseen by the import.
    for (QLineEdit* single : {edDateDelimiter, edTimeDelimiter, edDecimalSymbol, edThousandSymbol})
        connect(single, &QLineEdit::textEdited, single, [single](const QString& text) {
            if (text.size() < 2)
                return;
            // The cursor stands behind the character just typed, so the one before it is kept.
            // With "/" in the box and "." typed after it, the text is "/." with the cursor at 2,
            // index 1 is taken and "." remains. Typed in front, the text is "./" with the cursor
            // at 1 and index 0 gives "." again. The clamp keeps the index inside the text, and
            // setText does not raise textEdited, so the handler is not entered again.
            const int typed = std::clamp(int(single->cursorPosition()) - 1, 0, int(text.size()) - 1);
            single->setText(text.mid(typed, 1));
        });
    connect(cbLoadWhen, &QCheckBox::clicked, this, &TfrmKVIWizard::cbLoadWhenClick);
    connect(cbSkipIf, &QCheckBox::clicked, this, &TfrmKVIWizard::cbSkipIfClick);
    // pbBreaks is a plain QWidget, so its events reach the form through this filter. With mouse
    // tracking off, move events arrive just while a button is held, which is what dragging a break
    // line needs.
    pbBreaks->installEventFilter(this);
    pbBreaks->setMouseTracking(false);
    // The horizontal range is fixed at 0 to 1000 columns. The vertical one starts without any
    // travel, since no lines are known at this point.
    sbBreakHorz->setRange(0, 1000);
    sbBreakHorz->setSingleStep(1);
    sbBreakVert->setRange(0, 0);
    sbBreakVert->setSingleStep(1);
    sbBreakVert->setPageStep(5);
    connect(sbBreakHorz, &QScrollBar::valueChanged, this, &TfrmKVIWizard::sbBreakHorzScroll);
    connect(sbBreakVert, &QScrollBar::valueChanged, this, &TfrmKVIWizard::sbBreakVertScroll);
    imgAutoArrange->installEventFilter(this);
    pnlFields->installEventFilter(this);
    for (ui::TStringGrid* grid : {sgPreviewFile, sgMappings, sgPreview}) {
        // The three grids share one paint handler, which is told the grid it paints for. With
        // default drawing off, whatever a cell shows has to come from that handler.
        grid->SetDefaultDrawing(false);
        grid->OnDrawCell = [this, grid](ui::TCustomGrid&, ui::TCanvas& canvas, int col, int row, const QRect& rect,
                                        ui::TGridDrawState state) {
            sgMappingsDrawCell(*grid, canvas, col, row, rect, state);
        };
    }
    sgMappings->OnTopLeftChanged = [this](ui::TCustomGrid&) { sgMappingsTopLeftChanged(); };
    sgPreviewFile->OnMouseDown = [this](ui::TCustomGrid&, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
        const ui::TGridCoord cell = sgPreviewFile->MouseCoord(x, y);
        sgPreviewFileMouseDown(cell.X, cell.Y, sgPreviewFile->mapToGlobal(QPoint(x, y)));
    };
    sgMappings->OnSelectCell = [this](ui::TCustomGrid&, int col, int row, bool&) { sgMappingsSelectCell(col, row); };
    // A click on the cell that is already selected selects nothing new: the
    // editor is shown for it all the same.
    sgMappings->OnMouseUp = [this](ui::TCustomGrid&, Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
        const ui::TGridCoord cell = sgMappings->MouseCoord(x, y);
        if (button == Qt::LeftButton && cell.X == sgMappings->Col() && cell.Y == sgMappings->Row())
            sgMappingsSelectCell(cell.X, cell.Y);
    };
    // Opening the drop-down takes the focus from the box's text: that is no
    // end of editing, or the list would close before a source is picked.
    connect(cbFields->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (!cbFields->view()->isVisible() && !QApplication::activePopupWidget())
            cbFieldsChange();
    });
    connect(cbFields, &QComboBox::activated, this, &TfrmKVIWizard::cbFieldsChange);
    connect(cbKey, &QCheckBox::clicked, this, &TfrmKVIWizard::cbKeyExit);
    // The three buttons share one handler, so the pressed one is passed along to tell which
    // expression is meant.
    for (QPushButton* dots : {btnExpBuilder, btnLoadWhen, btnSkipIf})
        connect(dots, &QPushButton::clicked, this, [this, dots] { btnExpBuilderClick(dots); });
    connect(tsSheets, &QTabBar::currentChanged, this, &TfrmKVIWizard::tsSheetsChange);
    // Setting an index that is already current raises no signal, so cbDateOrderChange is called
    // directly to bring the two date panels into a defined state. FormResize is also called by
    // hand, because Qt holds back the resize event of a window that has not been shown.
    cbDateOrder->setCurrentIndex(0);
    cbDateOrderChange();
    FormResize();
}

TfrmKVIWizard::~TfrmKVIWizard() = default;

// The type comes from the "Tag" property of the chosen radio button and not from its position, so
// the buttons may stand in any order or be left out. Whoever creates them must set that property.
// With no button chosen the answer is teParadox.
TTableTypeImport TfrmKVIWizard::SelectedTableType() const
{
    const int index = rgTableType->ItemIndex();
    return index < 0 ? TTableTypeImport::teParadox
                     : TTableTypeImport(rgTableType->Buttons(index)->property("Tag").toInt());
}

// An entry reads "field=source". It counts when something other than blanks follows the first '=';
// "Name=" and "Name=  " are unmapped, and so is a line without '='. One mapped field is enough for
// GoToStep to let the user on to step 8.
bool TfrmKVIWizard::AnyMapping() const
{
    for (const std::string& line : MappingList) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && !sys::Trim(line.substr(equals + 1)).empty())
            return true;
    }
    return false;
}

// Reads the marks from the grid itself, so the answer is meaningful once FillMappingsGrid has
// filled it. An empty grid, with just its heading row, gives false.
bool TfrmKVIWizard::AnyKeyMarked() const
{
    for (int row = 1; row < sgMappings->RowCount(); ++row)
        if (sgMappings->Cells(3, row) == "1")
            return true;
    return false;
}

// Tells GoToStep whether a step offers anything to do. The control is tested relative to its
// panel, and the panel separately, since ShowStep rewrites the panels' state while a control
// disabled on its own stays so. Step 5 is thus empty while its panel is off for delimited text.
// Steps 2 and 9 are not tested and count as usable, so skipping comes to rest there. The step must
// be 1 to 9, as it indexes Panels.
bool TfrmKVIWizard::StepHasEnabledControl(int step) const
{
    const QWidget* panel = Panels[std::size_t(step - 1)];
    const auto enabled = [panel](const QWidget* control) {
        return panel->isEnabled() && control->isEnabledTo(panel);
    };
    switch (step) {
    case 1: return enabled(rgTableType);
    case 3:
        return enabled(rbText1) || enabled(rbText2) || enabled(rgSeparator) || enabled(cbQualifier) ||
               enabled(cbRecSeparator);
    case 4: return enabled(edFirstRow) || enabled(edLastRow) || enabled(gbFormat);
    case 5: return enabled(pbBreaks);
    case 6: return enabled(sgPreviewFile);
    case 7: return enabled(sgMappings);
    case 8: return enabled(sgPreview);
    default: return true;
    }
}

// Moves to a step, or to the nearest sensible one for the source type. In order: the component may
// veto, the step being left is validated, the target is redirected by group, the step is shown,
// and its contents are built when moving forward. If nothing on the step is enabled, it calls
// itself for the next one in the same direction. OnStepChange is asked on each of those calls, and
// before the test for an unchanged step.
void TfrmKVIWizard::GoToStep(int step)
{
    if (component_ && component_->OnStepChange) {
        bool allow = true;
        component_->OnStepChange(*this, allow);
        if (!allow)
            return;
    }
    if (step == currentStep_)
        return;
    // Must be taken before currentStep_ is overwritten below. The checks, the redirection and the
    // building of previews all depend on the direction, and going back is not held up by missing
    // input.
    const bool forward = step > currentStep_;
    const TTableTypeImport type = SelectedTableType();
    // Asking for step 8 means leaving the mappings on step 7, where at least one field must have a
    // source.
    if (forward && step == 8 && !AnyMapping()) {
        ui::MessageDlg(SNoMappings, ui::TMsgDlgType::mtError, {ui::TMsgDlgBtn::mbOK});
        return;
    }
    // Asking for step 3 means leaving step 2. The test uses the requested step and not the
    // redirected one, so it also covers the types that jump from 2 to 4 or 6.
    if (forward && step == 3) {
        const std::string fileName = Text(edFileName);
        std::error_code error;
        // For ADO the box holds a connection string and not a path, so it must just not be empty.
        // Other types apart from the clipboard need an existing regular file; with the error_code
        // argument a bad path gives false instead of an exception.
        const bool needsFile = type != TTableTypeImport::teADO && type != TTableTypeImport::teClipboard;
        if (fileName.empty() || (needsFile && !std::filesystem::is_regular_file(fileName, error))) {
            ui::MessageDlg(QString::fromStdString(sys::Format(SPropertyNotSpecified, {std::string("File Name")})),
                           ui::TMsgDlgType::mtError, {ui::TMsgDlgBtn::mbOK});
            return;
        }
        // rgTableTypeClick enables the table box for Access and ADO and disables it for the rest,
        // so the enabled state decides whether a table name is demanded.
        if (cbTableNames->isEnabledTo(Panels[1]) && cbTableNames->currentText().isEmpty()) {
            ui::MessageDlg(QString::fromStdString(sys::Format(SPropertyNotSpecified, {std::string("Table Name")})),
                           ui::TMsgDlgType::mtError, {ui::TMsgDlgBtn::mbOK});
            return;
        }
    }
    currentStep_ = step;
    // Override cursors form a stack, so this call needs exactly one restore on each way out: the
    // catch block below does it for a failure, the line after it for success. The step calls
    // itself after the restore, and each call keeps its own pair.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    switch (GroupOf(type)) {
    case TStepGroup::Text:
        // The sample is read before the redirection below, so delimited text, which goes on to
        // step 6, gets a fresh one too. A failure is kept in PreviewError and does not stop the
        // move.
        if (forward && step == 5 && SampleStale) {
            try {
                LoadTextSample();
            } catch (const std::exception& error) {
                PreviewError = error.what();
            }
        }
        // Break lines make sense for fixed width alone. With delimited text a move from 4 to 5
        // ends at 6, and a move back from 6 to 5 ends at 4.
        if (forward && step == 5 && rbText1->isChecked())
            currentStep_ = 6;
        else if (!forward && step == 5 && rbText1->isChecked())
            currentStep_ = 4;
        break;
    case TStepGroup::Sheet:
        // These types have neither text settings nor break lines: 2 leads to 4 and 4 to 6, and the
        // way back runs 6, 4, 2.
        if (step == 3)
            currentStep_ = forward ? 4 : 2;
        else if (step == 5)
            currentStep_ = forward ? 6 : 4;
        break;
    case TStepGroup::Connection:
        // The requested step is always a neighbour of the current one, so 3 stands for leaving
        // step 2 and 5, going back, for leaving step 6. The source's own structure replaces steps
        // 3 to 5, and the path is 2, 6 and back.
        if (forward && step == 3)
            currentStep_ = 6;
        else if (!forward && step == 5)
            currentStep_ = 2;
        break;
    case TStepGroup::Table:
        if (forward && (step == 3 || step == 4))
            currentStep_ = 6;
        else if (!forward && step == 5)
            currentStep_ = 2;
        break;
    case TStepGroup::Spss:
        if (forward && (step == 3 || step == 4))
            currentStep_ = 6;
        break;
    }
    try {
        ShowStep();
        // Tests currentStep_ and not step, since the redirection may have gone past step 5. The
        // bars and the offsets are both reset, because setValue raises no signal when the bar
        // already stands at 0.
        if (forward && currentStep_ == 5) {
            sbBreakHorz->setValue(0);
            sbBreakVert->setValue(0);
            HorizontalOffset = 0;
            VerticalOffset = 0;
        }
        // Contents are built on the way forward only. Going back shows the grids as they were left
        // and does not rebuild them.
        if (forward && currentStep_ == 6)
            ShowFilePreview();
        if (forward && currentStep_ == 7)
            FillMappingsGrid();
        if (forward && currentStep_ == 8)
            ShowDataPreview();
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    // Steps with nothing to operate are passed over in the direction of travel. If sgMappings is
    // disabled, for instance, moving forward onto 7 leads on to GoToStep(8), with its own checks.
    // The bounds end the recursion at the first and last step.
    if (!StepHasEnabledControl(currentStep_)) {
        if (forward && currentStep_ < lastStep_)
            GoToStep(currentStep_ + 1);
        else if (!forward && currentStep_ > 1)
            GoToStep(currentStep_ - 1);
    }
}

// Brings buttons, texts and panels in line with currentStep_ without changing it, so it can be
// repeated at will; showEvent does so as well. It must run before StepHasEnabledControl is asked,
// because it sets the panels' enabled state.
void TfrmKVIWizard::ShowStep()
{
    btnPrev->setEnabled(currentStep_ > 1);
    btnNext->setEnabled(currentStep_ < lastStep_);
    btnFirst->setEnabled(btnPrev->isEnabled());
    btnLast->setEnabled(btnNext->isEnabled());
    btnPrev->setText(SBackCaption);
    btnNext->setText(SNextCaption);
    // Enter presses the default button. On the last step Next is disabled, so the role passes to
    // btnCancel, which by then carries the caption for executing.
    btnNext->setDefault(btnNext->isEnabled());
    btnCancel->setDefault(!btnNext->isEnabled());
    if (currentStep_ == 2) {
        // The clipboard has no file to choose, and a component may restrict the source name to
        // less than read and write. Without a component the user may edit it.
        const bool editable = SelectedTableType() != TTableTypeImport::teClipboard &&
                              (!component_ || component_->UserAccess().SourceFileName == TKVIRestriction::irReadWrite);
        edFileName->setEnabled(editable);
        btnFileName->setEnabled(editable);
    }
    if (currentStep_ < lastStep_) {
        btnCancel->setText(SCaptionCancel);
    } else {
        btnCancel->setText(component_ && component_->SetupSpecificationOnly ? SCaptionOK : "Execute");
        // These four modes compare source and destination records, which takes key fields, so they
        // stay disabled until a row is marked as key. Modes hidden by the component are disabled
        // even then. Append and Copy need no key and are not touched.
        const bool keyed = AnyKeyMarked();
        for (TImportMode mode : {TImportMode::imUpdate, TImportMode::imAppendUpdate, TImportMode::imDelete,
                                 TImportMode::imAppendNewOnly}) {
            const bool hidden = component_ && component_->UserAccess().HiddenImportModes.Contains(mode);
            rgModeType->Buttons(int(mode))->setEnabled(keyed && !hidden);
        }
    }
    lblStep->setText(QString::asprintf("Step %d of %d  ", currentStep_, lastStep_));
    for (std::size_t i = 0; i < Panels.size(); ++i) {
        bool current = int(i) + 1 == currentStep_;
        // Index 4 is step 5, the break editor. It stays off for delimited text even when it is the
        // current step, which lets StepHasEnabledControl report the step as empty.
        if (current && i == 4)
            current = rbText2->isChecked();
        Panels[i]->setEnabled(current);
        Panels[i]->setVisible(current);
    }
    if (currentStep_ >= 1 && currentStep_ <= 9) {
        const TStepText& text = StepTexts[currentStep_ - 1];
        lblCaption->setText(text.Caption);
        // The same explanation goes to the plain label and to the band at the top, so the text is
        // right whichever of the two is in view.
        lblStepInfo->setText(text.Explanation);
        lblDescription->setText(text.Explanation);
    }
    // The line ends are looked for when the step is shown, as the file may have changed since the
    // last visit. For the clipboard, which also uses step 3, there is no file to inspect.
    if (currentStep_ == 3 && SelectedTableType() == TTableTypeImport::teText)
        DetectLineEnds();
    if (currentStep_ == 4)
        DetectTitleRow();
    if (currentStep_ == 5)
        lblStep5FixedB->setText("Lines with arrows signify field breaks.\r\n"
                                "To CREATE a break line, click at the desired position\r\n"
                                "To DELETE a break line, double click on the line\r\n"
                                "To MOVE a break line, click and drag it");
    // The step's texts are set: the window grows where the font is wider
    // than the one its places were drawn for.
    ui::FitToTexts(*this);
}

// On the last step the request equals the current step, which GoToStep treats as no move.
// btnPrevClick limits at 1 in the same way.
void TfrmKVIWizard::btnNextClick()
{
    MoveTo(std::min(currentStep_ + 1, lastStep_));
}

void TfrmKVIWizard::btnPrevClick()
{
    MoveTo(std::max(currentStep_ - 1, 1));
}

// The moves started by buttons and keys go through here, so that no exception leaves a slot.
void TfrmKVIWizard::MoveTo(int step)
{
    // A failure inside a step (an expression of the data preview that does
    // not parse) is shown, and the wizard stays where it got to.
    try {
        GoToStep(step);
    } catch (const std::exception& error) {
        ui::MessageDlg(QString::fromStdString(error.what()), ui::TMsgDlgType::mtError, {ui::TMsgDlgBtn::mbOK});
    }
}

// Walks back one move at a time, so the component's veto and the skipping rules apply as they do
// for single clicks. A move may cover several steps; one that changes nothing has been refused,
// and the loop must end there or it would run forever.
void TfrmKVIWizard::btnFirstClick()
{
    while (currentStep_ > 1) {
        const int before = currentStep_;
        btnPrevClick();
        if (currentStep_ == before)
            break;
    }
}

// Goes forward like repeated clicks on Next, with the checks and previews of the steps on the way.
// It stops at the first step that refuses to be left, for example step 7 without a mapping.
void TfrmKVIWizard::btnLastClick()
{
    while (currentStep_ < lastStep_) {
        const int before = currentStep_;
        btnNextClick();
        if (currentStep_ == before)
            break;
    }
}

void TfrmKVIWizard::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Alt with a digit walks to that step by Next or Prev, so validation is not bypassed. For an
    // Access source on step 2, Alt+4 makes one move to 6: 2 lies below 4 and 6 does not, so the
    // sides differ and the walk ends there and does not swing back.
    if ((event->modifiers() & Qt::AltModifier) && key >= Qt::Key_1 && key <= Qt::Key_9) {
        const int target = key - Qt::Key_0;
        while (currentStep_ != target) {
            const int before = currentStep_;
            if (target < currentStep_)
                btnPrevClick();
            else
                btnNextClick();
            // Skipped steps may carry past the target; that is where it stops.
            if (currentStep_ == before || (before < target) != (currentStep_ < target))
                break;
        }
        event->accept();
        return;
    }
    // On the last step btnCancel starts the import, so Escape must not click it there; Next being
    // disabled is the sign of that step. The key is accepted in both cases, or QDialog would
    // handle it and close the window itself.
    if (key == Qt::Key_Escape) {
        if (btnNext->isEnabled())
            btnCancel->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// One button serves for Cancel and Execute, and the step decides which was meant. The dialog
// result is mrCancel either way, so callers have to look at ExecutePressed and Cancelled. The flag
// must be set before done, which asks FormCloseQuery.
void TfrmKVIWizard::btnCancelClick()
{
    ExecutePressed = currentStep_ == lastStep_;
    done(int(ui::TModalResult::mrCancel));
}

// Decides whether the window may close and asks the user where the component wants it; without a
// component it asks. For an execution anything but No goes ahead, for quitting nothing but Yes
// does. Cancelled is set on the quitting path alone.
bool TfrmKVIWizard::FormCloseQuery()
{
    if (ExecutePressed) {
        if (!component_ || component_->ConfirmExecuteStart)
            return ui::MessageDlg(SStartImport, ui::TMsgDlgType::mtConfirmation, ui::mbYesNo) !=
                   ui::TModalResult::mrNo;
        return true;
    }
    if (!component_ || component_->ConfirmCancelExit) {
        if (ui::MessageDlg(SQuitWizard, ui::TMsgDlgType::mtConfirmation, ui::mbYesNo) != ui::TModalResult::mrYes)
            return false;
    }
    Cancelled = true;
    return true;
}

// accept, reject and closing the window all end in QDialog's done, so the question is asked in
// this single place. If the answer is to stay, the base call is left out and the dialog remains
// open.
void TfrmKVIWizard::done(int result)
{
    if (FormCloseQuery())
        QDialog::done(result);
}

// A sample read before this showing is not reused. While currentStep_ is still 0 there is no step
// to draw, and ShowStep waits for the first move.
void TfrmKVIWizard::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    SampleStale = true;
    if (currentStep_ > 0)
        ShowStep();
}

// Adapts step 2 to the chosen type: the extension and filter for the file dialog, the table box,
// and the text already in the file box, which is converted so that the user need not enter it
// again. ADO gets neither extension nor filter, since its dialog edits a connection string.
void TfrmKVIWizard::rgTableTypeClick()
{
    const TTableTypeImport type = SelectedTableType();
    DefaultExt.clear();
    FileFilter.clear();
    if (type != TTableTypeImport::teADO) {
        // The importer is created just to ask for its extension and filter and is released at the
        // end of this block.
        std::unique_ptr<TKVImportBaseComponent> importer;
        if (type != TTableTypeImport::teClipboard && type != TTableTypeImport::teSPSS)
            importer = CreateImporter(type, std::string());
        if (importer) {
            DefaultExt = importer->GetDefaultExt();
            FileFilter = importer->GetFileFilter();
        } else {
            // Without an importer the filter is put together from the button's caption. A caption
            // "Data" with the extension ".dat" gives "Data|*.dat|" followed by the filter for all
            // files.
            DefaultExt = DefaultExtOfTableType(type);
            const int index = rgTableType->ItemIndex();
            const std::string caption = index >= 0 ? rgTableType->Buttons(index)->text().toStdString() : "";
            FileFilter = caption + "|*" + DefaultExt + "|" + SAllFilesFilter;
        }
    }
    const bool tables = type == TTableTypeImport::teAccess || type == TTableTypeImport::teADO;
    cbTableNames->setEnabled(tables);
    cbTableNames->setVisible(tables);
    lblTableName->setEnabled(tables);
    lblTableName->setVisible(tables);
    std::string fileName = Text(edFileName);
    if (!fileName.empty()) {
        if (type == TTableTypeImport::teADO) {
            // Quoted, so a name holding '"' or ';' stays one value.
            fileName = "Data Source=" + access::ado::QuoteValue(fileName);
        } else {
            // Text with both keys is taken for a connection string, and the file behind it is
            // kept. The search is exact about upper and lower case.
            if (fileName.find("Provider=") != std::string::npos &&
                fileName.find("Data Source=") != std::string::npos) {
                try {
                    fileName = access::ado::TConnectionString::Parse(fileName).Value("Data Source");
                } catch (const std::exception&) {
                    // If the string can't be parsed, the value is cut out by hand; 12 is the
                    // length of "Data Source=". From "Provider=P;Data Source=C:\a.mdb;Mode=R" this
                    // takes "C:\a.mdb", and without a following semicolon the rest of the text.
                    const std::size_t at = fileName.find("Data Source=") + 12;
                    const std::size_t semicolon = fileName.find(';', at);
                    fileName = fileName.substr(at, semicolon == std::string::npos ? std::string::npos
                                                                                  : semicolon - at);
                }
            }
            // The name follows the type: with ".xls" as the extension, C:\a.csv becomes C:\a.xls.
            // Whether such a file exists is checked when step 2 is left.
            if (!DefaultExt.empty())
                fileName = sys::ChangeFileExt(fileName, DefaultExt);
        }
        edFileName->setText(QString::fromStdString(fileName));
    }
    SampleStale = true;
}

// The dialogs get the present text as their starting point. setText raises no textEdited, so
// edFileNameChange is called at the end to drop what was read from the former source.
void TfrmKVIWizard::btnFileNameClick()
{
    const TTableTypeImport type = SelectedTableType();
    std::string fileName = Text(edFileName);
    if (type == TTableTypeImport::teADO) {
        std::string result;
        if (EditConnectionString(this, fileName, result))
            edFileName->setText(QString::fromStdString(result));
    } else if (ShowFileDialog(this, DefaultExt, FileFilter, true, fileName, "Select a file for data importing",
                              component_ ? component_->InitialDir : std::string())) {
        edFileName->setText(QString::fromStdString(fileName));
    }
    edFileNameChange();
}

// Also runs when the character set or code page changes. The table list has to be emptied because
// cbTableNamesDropDown reads a new one only when it finds none.
void TfrmKVIWizard::edFileNameChange()
{
    SampleStale = true;
    cbTableNames->clear();
}

// Reads the table names the first time they are needed, as this means opening the source. A list
// that already has entries is kept until edFileNameChange clears it.
void TfrmKVIWizard::cbTableNamesDropDown()
{
    if (!cbTableNames->isEnabled() || cbTableNames->count() > 0)
        return;
    std::vector<std::string> names;
    if (SelectedTableType() == TTableTypeImport::teAccess)
        ListAccessTables(names, Text(edFileName), std::string(), std::string());
    else
        ListADOTables(names, Text(edFileName), false);
    // Adding the first item to an empty combo box selects it and would overwrite what the user has
    // typed, so the text is saved here and put back after the loop.
    const QString text = cbTableNames->currentText();
    for (const std::string& name : names)
        cbTableNames->addItem(QString::fromStdString(name));
    cbTableNames->setEditText(text);
}

// Serves more than the two radio buttons: the record separator, the text qualifier and both row
// boxes lead here too. Each of them changes how the text is cut into lines or columns, so the
// break lines set before are discarded.
void TfrmKVIWizard::rbText1Click()
{
    Breaks.clear();
    const TTableTypeImport type = SelectedTableType();
    if (type == TTableTypeImport::teText || type == TTableTypeImport::teClipboard)
        SampleStale = true;
    // A heading row can lie above the data only if the data starts below row 1. A first row of "3"
    // shows the box, while "1", empty text or letters, read as 0, hide it.
    const bool names = IntegerOf(edFirstRow->text(), 0) > 1;
    edFieldNameRow->setVisible(names);
    lblFieldNameRow->setVisible(names);
}

// The group is tested relative to its panel because the panel itself is disabled whenever step 3
// is not current; isEnabled would then be false even if the group may be used.
void TfrmKVIWizard::rgSeparatorClick()
{
    edSymbol->setEnabled(rgSeparator->isEnabledTo(Panels[2]) && rgSeparator->ItemIndex() == 5);
    SampleStale = true;
}

// Selects the sixth choice, the one for which StoreSettings reads this box.
void TfrmKVIWizard::edSymbolChange()
{
    rgSeparator->SetItemIndex(5);
}

void TfrmKVIWizard::cbDateOrderChange()
{
    const bool custom = cbDateOrder->currentIndex() == 6;
    pnlCustomDate->setEnabled(custom);
    pnlCustomDate->setVisible(custom);
    pnlStandardDate->setEnabled(!custom);
    pnlStandardDate->setVisible(!custom);
}

void TfrmKVIWizard::cbLoadWhenClick()
{
    edLoadWhen->setEnabled(cbLoadWhen->isChecked());
    btnLoadWhen->setEnabled(cbLoadWhen->isChecked());
}

void TfrmKVIWizard::cbSkipIfClick()
{
    edSkipIf->setEnabled(cbSkipIf->isChecked());
    btnSkipIf->setEnabled(cbSkipIf->isChecked());
}

// The number is kept as item data, so it does not depend on how the entry is displayed. With no
// entry selected the result is 0.
int TfrmKVIWizard::CodePage() const { return cbCodePage->currentData().toInt(); }

// A page that is not in the list is ignored and the earlier choice stays.
void TfrmKVIWizard::SetCodePage(int codePage)
{
    const int index = cbCodePage->findData(codePage);
    if (index >= 0)
        cbCodePage->setCurrentIndex(index);
}

// Writes the form's state into a component, which may be the wizard component itself or an
// importer. Fields that just some of them have are reached by dynamic_cast and skipped for the
// rest. It changes nothing in the form, so it can be called more than once, for instance for a
// preview and for the import.
void TfrmKVIWizard::StoreSettings(TKVImportBaseComponent& component)
{
    auto* wizard = dynamic_cast<TKVIWizardDlg*>(&component);
    if (wizard)
        wizard->TableType = SelectedTableType();
    component.SourceFileName = Text(edFileName);
    // The items of the box stand in the order of TKVICharacterSet. The max turns -1, no selection,
    // into the first value; the casts further down do the same.
    component.CharacterSet = TKVICharacterSet(std::max(0, cbCharacterSet->currentIndex()));
    component.AnsiCodePage = CodePage();
    const QString recordSeparator = cbRecSeparator->currentText();
    if (recordSeparator == "CRLF")
        component.SetRecordSeparator(TKVIRecordSeparator::rsCRLF);
    else if (recordSeparator == "CR")
        component.SetRecordSeparator(TKVIRecordSeparator::rsCR);
    else if (recordSeparator == "LF")
        component.SetRecordSeparator(TKVIRecordSeparator::rsLF);
    else
        component.SetRecordSeparatorCustom(recordSeparator.toStdString());
    const QString qualifier = cbQualifier->currentText();
    if (qualifier.isEmpty() || qualifier == "None")
        component.SetTextQualifier(TKVITextQualifier::tqNone);
    else if (qualifier == "\"")
        component.SetTextQualifier(TKVITextQualifier::tqQuot);
    else if (qualifier == "'")
        component.SetTextQualifier(TKVITextQualifier::tqApos);
    else
        component.SetTextQualifierCustom(qualifier.toStdString()[0]);
    switch (rgSeparator->ItemIndex()) {
    case 0: component.SetFieldDelimiter(TKVIFieldDelimiter::fdTab); break;
    case 1: component.SetFieldDelimiter(TKVIFieldDelimiter::fdSemicolon); break;
    case 2: component.SetFieldDelimiter(TKVIFieldDelimiter::fdComma); break;
    case 3: component.SetFieldDelimiter(TKVIFieldDelimiter::fdSpace); break;
    case 4: component.SetFieldDelimiter(TKVIFieldDelimiter::fdNone); break;
    default:
        // Reached for "Other symbol:" and for no selection at all. The empty box is handled first,
        // as there is no first character to take, and counts as no delimiter.
        if (edSymbol->text().isEmpty())
            component.SetFieldDelimiter(TKVIFieldDelimiter::fdNone);
        else
            component.SetFieldDelimiterCustom(Text(edSymbol)[0]);
    }
    component.Fixed = rbText2->isChecked();
    component.RowFirst = IntegerOf(edFirstRow->text(), 1);
    // An empty box means no upper limit, expressed by the largest 32-bit number. An empty first
    // row means 1.
    component.RowLast = IntegerOf(edLastRow->text(), 2147483647);
    component.RowFieldNames = IntegerOf(edFieldNameRow->text(), 1);
    component.SetMappings(MappingList);
    std::string keys;
    // Joins the marked rows with semicolons and none at the ends: ID and CODE become "ID;CODE".
    // With no mark the string stays empty and clears the component's earlier keys.
    for (int row = 1; row < sgMappings->RowCount(); ++row)
        if (sgMappings->Cells(3, row) == "1")
            keys += (keys.empty() ? "" : ";") + sgMappings->Cells(0, row).toStdString();
    component.DatasetKeys = keys;
    TKVIDataFormats& formats = component.DataFormats();
    // A standard order must clear the custom format, or one stored earlier in the component would
    // remain. With a custom format the order is left as it was.
    if (cbDateOrder->currentIndex() == 6) {
        formats.CustomDateTimeFormat = cbCustomDateFormat->currentText().toStdString();
    } else {
        formats.DateOrder = TKVIDateOrder(std::max(0, cbDateOrder->currentIndex()));
        formats.CustomDateTimeFormat.clear();
    }
    formats.DateSeparator = FirstChar(edDateDelimiter, '\0');
    formats.TimeSeparator = FirstChar(edTimeDelimiter, '\0');
    formats.FourDigitYear = cbFourDigitYear->isChecked();
    formats.LeadingZerosInDate = cbLeadingZerosInDate->isChecked();
    // An empty box falls back to the first character of the current format settings, unlike the
    // date and time separators above, which are stored as '\0'.
    formats.DecimalSeparator = FirstChar(edDecimalSymbol, FirstOf(sys::FormatSettings().DecimalSeparator));
    formats.ThousandSeparator = FirstChar(edThousandSymbol, FirstOf(sys::FormatSettings().ThousandSeparator));
    formats.CurrencyString =
        edCurrencyString->text().isEmpty() ? sys::FormatSettings().CurrencyString : Text(edCurrencyString);
    formats.BooleanTrue = Text(edTrue);
    formats.BooleanFalse = Text(edFalse);
    component.Mode = TImportMode(std::max(0, rgModeType->ItemIndex()));
    // A tab bar without tabs reports -1, which is passed on as sheet 0.
    const int sheet = tsSheets->currentIndex() < 0 ? 0 : tsSheets->currentIndex();
    if (wizard) {
        wizard->TableName = cbTableNames->currentText().toStdString();
        wizard->SheetIndex = sheet;
    }
    if (auto* cell = dynamic_cast<TKVImportFromCell*>(&component))
        cell->SetSheetIndex(sheet);
    // An unticked condition is stored as empty text even if its box still holds an expression, so
    // the user can switch it off without losing what was typed.
    component.LoadCondition().LoadWhen = cbLoadWhen->isChecked() ? Text(edLoadWhen) : std::string();
    component.LoadCondition().SkipIf = cbSkipIf->isChecked() ? Text(edSkipIf) : std::string();
}

void TfrmKVIWizard::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

// Lays the window out from the bottom right. At 500 by 338 with buttons 25 high, top is 338 - 5 -
// 25 = 308, Cancel stands at 415, Last at 378, Next at 303, Prev at 223 and First at 198. Each
// button is placed from the one before it, so the order of these lines matters.
void TfrmKVIWizard::FormResize()
{
    const int w = width();
    const int h = height();
    const int top = h - 5 - btnCancel->height();
    btnCancel->move(w - 10 - btnCancel->width(), top);
    btnLast->move(btnCancel->x() - 12 - btnLast->width(), top);
    btnNext->move(btnLast->x() - btnNext->width(), top);
    btnPrev->move(btnNext->x() - 5 - btnPrev->width(), top);
    btnFirst->move(btnPrev->x() - btnFirst->width(), top);
    btnSpecs->move(btnSpecs->x(), top);
    QFrame* first = Panels[0];
    // Reaches to 5 pixels from the right edge and 5 above the buttons: 393 by 243 in the example
    // above. The other panels get the same rectangle, since one takes the place of another from
    // step to step.
    first->resize(w - 5 - first->x(), top - 5 - first->y());
    for (QFrame* panel : Panels)
        panel->setGeometry(first->geometry());
    const int pw = first->width();
    const int ph = first->height();
    rgTableType->resize(pw - 16, ph - 16);
    // Step 2.
    btnFileName->move(pw - 10 - btnFileName->width(), btnFileName->y());
    edFileName->resize(btnFileName->x() - edFileName->x(), edFileName->height());
    cbTableNames->resize(edFileName->width(), cbTableNames->height());
    // Step 5.
    const int bar = sbBreakVert->sizeHint().width();
    // Both bars take the vertical bar's width as their thickness, which leaves a free square at
    // the corner where they meet.
    sbBreakHorz->setGeometry(2, ph - 2 - bar, pw - 4 - bar, bar);
    sbBreakVert->setGeometry(pw - 2 - bar, pbBreaks->y(), bar, ph - 2 - bar - pbBreaks->y());
    pbBreaks->setGeometry(2, pbBreaks->y(), pw - 4 - bar, ph - 2 - bar - pbBreaks->y());
    // Asked for after pbBreaks has its new size, so that a page of scrolling can follow the width
    // now available.
    sbBreakHorz->setPageStep(VisibleBreakColumns());
    // Step 6.
    const int tabs = tsSheets->isVisibleTo(Panels[5]) ? tsSheets->sizeHint().height() : 0;
    sgPreviewFile->setGeometry(2, 2, pw - 4, ph - 4 - tabs);
    tsSheets->setGeometry(2, ph - 2 - tabs, pw - 4, tabs);
    // Step 7.
    sgMappings->setGeometry(2, 2, pw - 4, ph - 4);
    // Step 8: the visible condition rows stack upwards from the bottom.
    int bottom = ph - 2;
    // Skip if comes first and so sits lowest. With ph = 243, bottom starts at 241: its box goes to
    // 214 and its edit to 210, which is the new bottom; Load when then gets 183 and 179. A hidden
    // row takes no room, and the other moves down.
    for (auto [box, edit, dots] : {std::tuple{cbSkipIf, edSkipIf, btnSkipIf},
                                   std::tuple{cbLoadWhen, edLoadWhen, btnLoadWhen}}) {
        if (!box->isVisibleTo(Panels[7]))
            continue;
        box->setGeometry(2, bottom - 10 - 17, 85, 17);
        dots->setGeometry(pw - 2 - 21, box->y() - 4, 21, 21);
        edit->setGeometry(90, box->y() - 4, dots->x() - 90, 21);
        bottom = edit->y();
    }
    // Fills what the rows left: 2 pixels above and 7 below the grid. With both rows of the example
    // bottom is 179 and the height 170; with none it is 232.
    sgPreview->setGeometry(2, 2, pw - 4, bottom - 7 - 2);
    rgModeType->resize(pw - 5 - rgModeType->x(), rgModeType->height());
    // The explanation band.
    if (pnlDescription->isVisibleTo(this)) {
        // The band's picture keeps to the right edge.
        pnlDescription->resize(w, pnlDescription->height());
        imgBackground->move(w - imgBackground->width(), 0);
        imgDescription->move(imgBackground->x() + 86, imgDescription->y());
        lblDescription->resize(imgDescription->x() - 45 - lblDescription->x(), lblDescription->height());
    } else {
        // Without the band the explanation lines up with the panels' left edge and leaves 30
        // pixels at the right.
        lblStepInfo->setGeometry(first->x(), lblStepInfo->y(), w - 30 - first->x(), lblStepInfo->height());
    }
    // The picture follows the panels' height only if its top is level with theirs. At its initial
    // y of 35, against 60 for the panels, it keeps its own height.
    if (imgLogo->y() == first->y())
        imgLogo->resize(imgLogo->width(), ph);
}

} // namespace tavix::importer
