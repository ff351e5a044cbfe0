// The export wizard window's construction: the frame, the header in both
// styles, the nine pages with every control under its own name, the buttons
// and the texts from the export text table.
#include "export/KVEWizardForm.h"

#include "export/KVERadioGroup.h"
#include "export/KVESpecs.h"
#include "platform/sys/CodePages.h"
#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStackedWidget>

namespace tavix::exporter {

namespace {

// Builds the wizard window at fixed pixel positions, connects its controls to their handlers and
// fills in the captions. The constructor makes the frame, has BuildPages create the stacked pages
// in step order, then adds the buttons and shortcuts. Most captions and the entries of the radio
// groups come later from SetTexts, whose order has to agree with the indexes used in the handlers
// and in StoreColumn. Object names matter beyond labelling, because style rules, menu commands and
// the margin labels are found by them. Whether a control is enabled depends on both an access
// lock, kept as a property on the control, and the rules of the pages.
template <typename T>
T* Placed(T* widget, const char* name, int x, int y, int w, int h)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel* NewLabel(QWidget* parent, const char* name, int x, int y, int w, int h)
{
    return Placed(new QLabel(parent), name, x, y, w, h);
}

// In step order: entry i names pages[i]. A missing entry would be a null pointer passed to
// setObjectName.
constexpr const char* kPageNames[TfrmKVEWizard::StepCount] = {
    "TableType", "FileOrigin", "TextSpec", "DataFormats", "Columns", "HeaderFooter", "PageSetup", "Layout", "FileName"};

} // namespace

// Leaves the radio groups without entries and most controls without captions, so SetTexts has to
// run before the window is of use.
TfrmKVEWizard::TfrmKVEWizard(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmKVEWizard");
    // Fits the fixed positions below: the pages and the cancel button end at x = 498, which leaves
    // the same 8 pixels on the right as on the left.
    setFixedSize(506, 304);

    bvlLogo = Placed(new QFrame(this), "bvlLogo", 8, 8, 113, 250);
    bvlLogo->setFrameShape(QFrame::Panel);
    bvlLogo->setFrameShadow(QFrame::Sunken);
    imgLogo = Placed(new QLabel(bvlLogo), "imgLogo", 1, 1, 111, 248);
    imgLogo->setScaledContents(true);

    lblStep = NewLabel(this, "lblStep", 128, 4, 370, 16);
    lblStep->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblStep->setStyleSheet("color: #800000;");
    lblStepInfo = NewLabel(this, "lblStepInfo", 128, 20, 370, 30);
    lblStepInfo->setWordWrap(true);

    // Covers the same area as lblStep and lblStepInfo and, being created after them, lies above
    // them. It ends at y = 52, just short of the pages at 54.
    pnlDescription = Placed(new QFrame(this), "pnlDescription", 128, 0, 378, 52);
    pnlDescription->setAutoFillBackground(true);
    // The selector names the panel because QLabel is itself a QFrame; a plain QFrame rule would
    // also paint the labels inside it white.
    pnlDescription->setStyleSheet("QFrame#pnlDescription { background: white; }");
    pnlDescription->hide();
    lblCaption = NewLabel(pnlDescription, "lblCaption", 8, 4, 280, 16);
    lblCaption->setStyleSheet("color: #000080; font-weight: bold;");
    lblDescription = NewLabel(pnlDescription, "lblDescription", 16, 20, 270, 30);
    lblDescription->setStyleSheet("color: #000080;");
    lblDescription->setWordWrap(true);
    imgBackground = NewLabel(pnlDescription, "imgBackground", 290, 0, 88, 52);
    imgDescription = NewLabel(pnlDescription, "imgDescription", 376, 4, 44, 44);

    nbWizard = Placed(new QStackedWidget(this), "nbWizard", 128, 54, 370, 204);
    BuildPages();

    btnSpecs = Placed(new QPushButton(this), "btnSpecs", 8, 270, 113, 25);
    btnFirst = Placed(new QPushButton("<<", this), "btnFirst", 158, 270, 28, 25);
    btnPrev = Placed(new QPushButton(this), "btnPrev", 186, 270, 75, 25);
    btnNext = Placed(new QPushButton(this), "btnNext", 261, 270, 75, 25);
    btnLast = Placed(new QPushButton(">>", this), "btnLast", 336, 270, 28, 25);
    btnCancel = Placed(new QPushButton(this), "btnCancel", 423, 270, 75, 25);
    // In a dialog a push button with autoDefault takes over the Enter key when it has the focus.
    // Switching that off leaves Enter with btnNext.
    for (QPushButton* button : {btnSpecs, btnFirst, btnPrev, btnNext, btnLast, btnCancel})
        button->setAutoDefault(false);
    btnNext->setDefault(true);

    connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
    connect(btnPrev, &QPushButton::clicked, this, [this] { btnPrevClick(); });
    connect(btnFirst, &QPushButton::clicked, this, [this] { btnFirstClick(); });
    connect(btnLast, &QPushButton::clicked, this, [this] { btnLastClick(); });
    connect(btnSpecs, &QPushButton::clicked, this, [this] { btnSpecsClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        // The same button finishes the wizard on the last step and leaves it on the others.
        // ExecuteFlag is set before accept or reject closes the dialog, so a caller can read it
        // afterwards.
        ExecuteFlag = Step == StepCount;
        if (ExecuteFlag)
            accept();
        else
            reject();
    });
    // Alt+1 to Alt+9 jump to a step. The key is computed from Key_0, so this works only while
    // StepCount is at most 9.
    for (int digit = 1; digit <= StepCount; ++digit) {
        auto* shortcut = new QShortcut(QKeySequence(Qt::ALT | Qt::Key(Qt::Key_0 + digit)), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, digit] { GoToStep(digit); });
    }
}

TfrmKVEWizard::~TfrmKVEWizard() = default;

// Reads the number stored with the entry, not its text; with nothing selected the result is 0.
int TfrmKVEWizard::CodePage() const
{
    return cbCodePage->currentData().toInt();
}

// A code page that is not in the list leaves the current selection as it was, so CodePage() may
// return something other than the value passed in.
void TfrmKVEWizard::SetCodePage(int codePage)
{
    const int index = cbCodePage->findData(codePage);
    if (index >= 0)
        cbCodePage->setCurrentIndex(index);
}

// Creates the controls page by page. A control is made before the handlers that use it are
// connected, and later siblings lie above earlier ones, which some overlapping controls here rely
// on.
void TfrmKVEWizard::BuildPages()
{
    QWidget* pages[StepCount];
    // Pages are added in order, so the stack index is the step number less one.
    for (int i = 0; i < StepCount; ++i) {
        pages[i] = new QWidget(nbWizard);
        pages[i]->setObjectName(kPageNames[i]);
        nbWizard->addWidget(pages[i]);
    }

    // 1
    rgTableType = Placed(new TKVERadioGroup(pages[0]), "rgTableType", 0, 0, 370, 204);
    rgTableType->OnClick = [this](int) { TableTypeChange(); PageUpdate(); };

    // 2
    QWidget* p = pages[1];
    lblFileOrigin = NewLabel(p, "lblFileOrigin", 8, 10, 90, 20);
    cbCharacterSet = Placed(new QComboBox(p), "cbCharacterSet", 100, 8, 160, 22);
    cbCharacterSet->addItems({"ANSI (Windows)", "ASCII (MS_DOS)", "UTF-8"});
    // The page of formats that hold 8-bit text (and of ANSI text files).
    cbCodePage = Placed(new QComboBox(p), "cbCodePage", 266, 8, 96, 22);
    // The number is stored as item data as well as text, because CodePage and SetCodePage work on
    // the data.
    for (int codePage : tavix::sys::SupportedCodePages())
        cbCodePage->addItem(QString::number(codePage), codePage);
    cbSelectedRecord = Placed(new QCheckBox(p), "cbSelectedRecord", 8, 40, 350, 20);
    cbAddTitle = Placed(new QCheckBox(p), "cbAddTitle", 8, 62, 350, 20);
    cbAddBlankRow = Placed(new QCheckBox(p), "cbAddBlankRow", 24, 84, 334, 20);
    cbBlankIfZero = Placed(new QCheckBox(p), "cbBlankIfZero", 8, 106, 350, 20);
    cbWithoutFieldMask = Placed(new QCheckBox(p), "cbWithoutFieldMask", 8, 128, 350, 20);
    // clicked comes from the user's action and not from setChecked, so code that ticks cbAddTitle
    // has to update cbAddBlankRow itself.
    connect(cbAddTitle, &QCheckBox::clicked, this, [this] {
        cbAddBlankRow->setEnabled(cbAddTitle->isEnabled() && cbAddTitle->isChecked());
    });

    // 3
    p = pages[2];
    // Both buttons have the page as parent, so Qt lets only one of them be checked.
    rbText1 = Placed(new QRadioButton(p), "rbText1", 8, 0, 360, 20);
    rbText2 = Placed(new QRadioButton(p), "rbText2", 8, 20, 360, 20);
    rgSeparator = Placed(new TKVERadioGroup(p), "rgSeparator", 8, 44, 180, 156);
    // Lies on top of rgSeparator, which covers x 8 to 188 and y 44 to 200, and therefore must be
    // created after it.
    edSymbol = Placed(new QLineEdit(p), "edSymbol", 124, 170, 30, 20);
    edSymbol->setMaxLength(1);
    lblRecSeparator = NewLabel(p, "lblRecSeparator", 200, 50, 160, 16);
    cbRecSeparator = Placed(new QComboBox(p), "cbRecSeparator", 200, 68, 100, 22);
    // Editable, so a separator other than the three listed can be typed.
    cbRecSeparator->setEditable(true);
    cbRecSeparator->addItems({"CRLF", "CR", "LF"});
    lblQualifier = NewLabel(p, "lblQualifier", 200, 100, 160, 16);
    cbQualifier = Placed(new QComboBox(p), "cbQualifier", 200, 118, 100, 22);
    cbQualifier->setEditable(true);
    rgSeparator->OnClick = [this](int) { SeparatorChange(); };
    connect(rbText2, &QRadioButton::clicked, this, [this] {
        // Index 4 is the fifth entry SetTexts adds, text 63. Changing the order there would select
        // another separator here.
        rgSeparator->SetItemIndex(4);
        SeparatorChange();
        PageUpdate();
    });
    connect(rbText1, &QRadioButton::clicked, this, [this] { PageUpdate(); });
    // textEdited reports typing only, not setText, so loading a symbol from code does not move the
    // choice. Typing one selects index 5, the last separator entry.
    connect(edSymbol, &QLineEdit::textEdited, this, [this] {
        rgSeparator->SetItemIndex(5);
        SeparatorChange();
    });

    // 4
    gbFormat = Placed(new QGroupBox(pages[3]), "gbFormat", 0, 0, 370, 204);
    // The format controls become children of the group box, so their positions count from its
    // corner and disabling the box disables them all.
    p = gbFormat;
    lblDateOrder = NewLabel(p, "lblDateOrder", 8, 22, 110, 20);
    cbDateOrder = Placed(new QComboBox(p), "cbDateOrder", 120, 20, 70, 22);
    lblDateDelimiter = NewLabel(p, "lblDateDelimiter", 8, 48, 110, 20);
    edDateDelimiter = Placed(new QLineEdit(p), "edDateDelimiter", 120, 46, 30, 22);
    lblTimeDelimiter = NewLabel(p, "lblTimeDelimiter", 8, 74, 110, 20);
    edTimeDelimiter = Placed(new QLineEdit(p), "edTimeDelimiter", 120, 72, 30, 22);
    cbFourDigitYear = Placed(new QCheckBox(p), "cbFourDigitYear", 8, 100, 170, 20);
    cbLeadingZeros = Placed(new QCheckBox(p), "cbLeadingZeros", 8, 124, 170, 20);
    lblDecimalSymbol = NewLabel(p, "lblDecimalSymbol", 196, 22, 120, 20);
    edDecimalSymbol = Placed(new QLineEdit(p), "edDecimalSymbol", 320, 20, 30, 22);
    lblThousandSeparator = NewLabel(p, "lblThousandSeparator", 196, 48, 120, 20);
    edThousandSeparator = Placed(new QLineEdit(p), "edThousandSeparator", 320, 46, 30, 22);
    lblCurrencySymbol = NewLabel(p, "lblCurrencySymbol", 196, 74, 120, 20);
    edCurrencySymbol = Placed(new QLineEdit(p), "edCurrencySymbol", 320, 72, 40, 22);
    lblLogical = NewLabel(p, "lblLogical", 8, 156, 110, 20);
    edTrue = Placed(new QLineEdit(p), "edTrue", 120, 154, 80, 22);
    edFalse = Placed(new QLineEdit(p), "edFalse", 208, 154, 80, 22);
    // These four hold a single character; the currency symbol and the two logical texts may be
    // longer.
    for (QLineEdit* box : {edDateDelimiter, edTimeDelimiter, edDecimalSymbol, edThousandSeparator})
        box->setMaxLength(1);
    // The captions carry mnemonics: each label hands the focus to its box.
    lblDateOrder->setBuddy(cbDateOrder);
    lblDateDelimiter->setBuddy(edDateDelimiter);
    lblTimeDelimiter->setBuddy(edTimeDelimiter);
    lblDecimalSymbol->setBuddy(edDecimalSymbol);
    lblThousandSeparator->setBuddy(edThousandSeparator);
    lblCurrencySymbol->setBuddy(edCurrencySymbol);

    // 5
    p = pages[4];
    clbFields = Placed(new QListWidget(p), "clbFields", 0, 0, 140, 204);
    // Lets the user reorder columns by dragging rows inside the list.
    clbFields->setDragDropMode(QAbstractItemView::InternalMove);
    clbFields->setDefaultDropAction(Qt::MoveAction);
    // Without this policy the list would not emit customContextMenuRequested, and the pop-up
    // connected below would not open.
    clbFields->setContextMenuPolicy(Qt::CustomContextMenu);
    pmColumns = new QMenu(this);
    pmColumns->setObjectName("pmColumns");
    // The submenu's command is looked up by the object name SetTexts gives it; before SetTexts has
    // run there is none, hence the null check. The tick commands are not affected by the list
    // being disabled.
    connect(pmColumns, &QMenu::aboutToShow, this, [this] {
        if (auto* sysVars = pmColumns->findChild<QAction*>("miSystemVariable"))
            sysVars->setEnabled(clbFields->isEnabled());
    });
    gbTitle = Placed(new QGroupBox(p), "gbTitle", 146, 0, 224, 100);
    lblTitleCaption = NewLabel(gbTitle, "lblTitleCaption", 6, 18, 76, 18);
    edTitleCaption = Placed(new QLineEdit(gbTitle), "edTitleCaption", 84, 16, 134, 20);
    lblTitleAlignment = NewLabel(gbTitle, "lblTitleAlignment", 6, 40, 76, 18);
    cbTitleAlignment = Placed(new QComboBox(gbTitle), "cbTitleAlignment", 84, 38, 134, 20);
    lblTitleColor = NewLabel(gbTitle, "lblTitleColor", 6, 60, 76, 18);
    KVColorsCBTitle = Placed(new TKVEColorsComboBox(gbTitle), "KVColorsCBTitle", 84, 58, 134, 20);
    lblTitleFont = NewLabel(gbTitle, "lblTitleFont", 6, 80, 76, 18);
    edTitleFont = Placed(new QLineEdit(gbTitle), "edTitleFont", 84, 78, 110, 20);
    edTitleFont->setReadOnly(true);
    btnTitleFont = Placed(new QPushButton("...", gbTitle), "btnTitleFont", 196, 78, 22, 20);
    gbData = Placed(new QGroupBox(p), "gbData", 146, 102, 224, 78);
    lblDataAlignment = NewLabel(gbData, "lblDataAlignment", 6, 18, 76, 18);
    cbDataAlignment = Placed(new QComboBox(gbData), "cbDataAlignment", 84, 16, 134, 20);
    lblDataColor = NewLabel(gbData, "lblDataColor", 6, 38, 76, 18);
    KVColorsCBData = Placed(new TKVEColorsComboBox(gbData), "KVColorsCBData", 84, 36, 134, 20);
    lblDataFont = NewLabel(gbData, "lblDataFont", 6, 58, 76, 18);
    edDataFont = Placed(new QLineEdit(gbData), "edDataFont", 84, 56, 110, 20);
    edDataFont->setReadOnly(true);
    btnDataFont = Placed(new QPushButton("...", gbData), "btnDataFont", 196, 56, 22, 20);
    lblWidth = NewLabel(p, "lblWidth", 152, 184, 50, 18);
    edWidth = Placed(new QLineEdit(p), "edWidth", 218, 182, 50, 20);
    lblWidthFix = NewLabel(p, "lblWidthFix", 274, 184, 90, 18);
    // Covers selection by mouse, by keyboard and from code. It also fires with row -1 when no row
    // is current, which clbFieldsClick handles.
    connect(clbFields, &QListWidget::currentRowChanged, this, [this] { clbFieldsClick(); });
    connect(clbFields, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        tavix::ui::RunPopupMenu(*pmColumns, clbFields->mapToGlobal(pos));
    });
    connect(clbFields->model(), &QAbstractItemModel::rowsMoved, this, [this] {
        clbFields->setCurrentItem(clbFields->currentItem());
    });
    // The filter stores the column when one of these loses the focus. A new column editor has to
    // be added here, or its value is not stored when the user leaves it. The font boxes are left
    // out because ChooseFont stores for them.
    for (QWidget* editor : std::initializer_list<QWidget*>{edTitleCaption, cbTitleAlignment, KVColorsCBTitle,
                                                           cbDataAlignment, KVColorsCBData, edWidth})
        editor->installEventFilter(this);
    connect(btnTitleFont, &QPushButton::clicked, this, [this] { ChooseFont(true); });
    connect(btnDataFont, &QPushButton::clicked, this, [this] { ChooseFont(false); });

    // 6
    p = pages[5];
    lblHeader = NewLabel(p, "lblHeader", 0, 0, 200, 16);
    memoHeader = Placed(new QPlainTextEdit(p), "memoHeader", 0, 18, 370, 80);
    lblFooter = NewLabel(p, "lblFooter", 0, 104, 200, 16);
    memoFooter = Placed(new QPlainTextEdit(p), "memoFooter", 0, 122, 370, 80);

    // 7
    p = pages[6];
    gbOrientation = Placed(new TKVERadioGroup(p), "gbOrientation", 0, 0, 180, 120);
    // Placed within the area of gbOrientation, to the right of its entries, and created after it
    // so that the picture is not covered.
    imgOrientation = NewLabel(p, "imgOrientation", 110, 28, 60, 60);
    gbOrientation->OnClick = [this](int index) { ShowOrientation(index); };
    gbMargin = Placed(new QGroupBox(p), "gbMargin", 188, 0, 182, 120);
    // Addresses of the members, so the loop can set all four. The margin labels have no member;
    // SetTexts finds them by the names given here, in the same order of left, top, right, bottom.
    QLineEdit** margins[] = {&edMarginLeft, &edMarginTop, &edMarginRight, &edMarginBottom};
    const char* marginNames[] = {"edMarginLeft", "edMarginTop", "edMarginRight", "edMarginBottom"};
    const char* marginLabels[] = {"lblMarginLeft", "lblMarginTop", "lblMarginRight", "lblMarginBottom"};
    // Rows are 24 pixels apart: the last, i = 3, starts at 92 and ends at 112, inside the box's
    // height of 120.
    for (int i = 0; i < 4; ++i) {
        NewLabel(gbMargin, marginLabels[i], 8, 20 + 24 * i, 60, 20);
        *margins[i] = Placed(new QLineEdit(gbMargin), marginNames[i], 80, 20 + 24 * i, 60, 20);
    }
    chkAutofit = Placed(new QCheckBox(p), "chkAutofit", 0, 130, 370, 20);

    // 8
    p = pages[7];
    rbColorsFonts = Placed(new QRadioButton(p), "rbColorsFonts", 0, 0, 220, 20);
    rbDataOnly = Placed(new QRadioButton(p), "rbDataOnly", 0, 20, 220, 20);
    rgLayout = Placed(new TKVERadioGroup(p), "rgLayout", 0, 44, 220, 90);
    lblStyle = NewLabel(p, "lblStyle", 0, 144, 100, 18);
    cbColorStyle = Placed(new QComboBox(p), "cbColorStyle", 0, 162, 150, 22);
    gbPreview = Placed(new QGroupBox(p), "gbPreview", 228, 0, 132, 158);
    pbLayout = Placed(new TKVELayoutPreview(gbPreview), "pbLayout", 8, 18, 116, 135);
    connect(rbColorsFonts, &QRadioButton::clicked, this, [this] { LayoutDataChoice(); });
    connect(rbDataOnly, &QRadioButton::clicked, this, [this] { LayoutDataChoice(); });
    rgLayout->OnClick = [this](int) { RepaintPreview(); };
    // Unlike clicked, this signal also fires when code changes the index, for instance when the
    // first style is added to an empty list.
    connect(cbColorStyle, &QComboBox::currentIndexChanged, this, [this] { RepaintPreview(); });

    // 9
    p = pages[8];
    lblFileName = NewLabel(p, "lblFileName", 0, 0, 300, 16);
    edFileName = Placed(new QLineEdit(p), "edFileName", 0, 18, 340, 22);
    btnFileName = Placed(new QPushButton("...", p), "btnFileName", 344, 18, 24, 22);
    lblTableName = NewLabel(p, "lblTableName", 0, 46, 100, 18);
    cbTableNames = Placed(new TKVETableNamesBox(p), "cbTableNames", 100, 44, 180, 22);
    cbTableNames->OnDropDown = [this] { cbTableNamesDropDown(); };
    cbTableNames->setEditable(true);
    cbAccessVersion = Placed(new QComboBox(p), "cbAccessVersion", 290, 44, 78, 22);
    cbAccessVersion->addItems({"-", "97", "2000"});
    lblKeyGenerator = NewLabel(p, "lblKeyGenerator", 0, 72, 150, 18);
    edKeyGenerator = Placed(new QLineEdit(p), "edKeyGenerator", 150, 70, 218, 22);
    cbMerged = Placed(new QCheckBox(p), "cbMerged", 0, 98, 200, 20);
    // Its caption and tooltip are fixed here; SetTexts does not touch them, so they do not come
    // from the text table.
    cbKeepCanceled = Placed(new QCheckBox(QStringLiteral("Keep if cancelled"), p), "cbKeepCanceled", 204, 98, 166, 20);
    cbKeepCanceled->setToolTip(
        QStringLiteral("A cancelled export keeps what it wrote, with \"(incomplete)\" in the file's name"));
    cbRowsPerFile = Placed(new QCheckBox(p), "cbRowsPerFile", 0, 120, 200, 20);
    edRowsPerFile = Placed(new QLineEdit(p), "edRowsPerFile", 204, 120, 70, 20);
    rbActionAfterExport = Placed(new TKVERadioGroup(p), "rbActionAfterExport", 0, 144, 370, 60);
    // One column for each of the three entries SetTexts adds, so they stand side by side in the
    // low box.
    rbActionAfterExport->SetColumns(3);
    // textChanged fires for typed text and for setText alike, so FileNameChange also runs when
    // code fills in the name.
    connect(edFileName, &QLineEdit::textChanged, this, [this] { FileNameChange(); });
    connect(btnFileName, &QPushButton::clicked, this, [this] { btnFileNameClick(); });
}

// The ids are positions in the export text table. Radio groups are filled only when empty, so a
// second call keeps their entries and their old wording, while the combo boxes filled here are
// cleared and lose their selection. Call it before copying settings into the window.
void TfrmKVEWizard::SetTexts(const std::function<QString(int id)>& text)
{
    btnSpecs->setText(text(83));
    btnPrev->setText(text(13));
    btnNext->setText(text(14));
    btnCancel->setText(text(12));
    rgTableType->setTitle(text(28));
    lblFileOrigin->setText(text(50));
    cbSelectedRecord->setText(text(51));
    cbAddTitle->setText(text(52));
    cbAddBlankRow->setText(text(97));
    cbBlankIfZero->setText(text(54));
    cbWithoutFieldMask->setText(text(127));
    rbText1->setText(text(66));
    rbText2->setText(text(67));
    rgSeparator->setTitle(text(59));
    // The order fixes the item indexes: text 86 becomes index 0, text 63 index 4 and text 64 index
    // 5. BuildPages selects the last two by number.
    if (rgSeparator->Count() == 0)
        for (int id : {86, 60, 61, 62, 63, 64})
            rgSeparator->Add(text(id));
    lblRecSeparator->setText(text(84));
    lblQualifier->setText(text(85));
    cbQualifier->clear();
    cbQualifier->addItems({text(86), "\"", "'"});
    gbFormat->setTitle(text(99));
    lblDateOrder->setText(text(100));
    cbDateOrder->clear();
    // The index is the id less 101, so text 101 is entry 0 and text 106 is entry 5.
    for (int id = 101; id <= 106; ++id)
        cbDateOrder->addItem(text(id));
    lblDateDelimiter->setText(text(107));
    lblTimeDelimiter->setText(text(108));
    cbFourDigitYear->setText(text(109));
    cbLeadingZeros->setText(text(110));
    lblDecimalSymbol->setText(text(111));
    lblThousandSeparator->setText(text(112));
    lblCurrencySymbol->setText(text(113));
    lblLogical->setText(text(114));
    gbTitle->setTitle(text(72));
    gbData->setTitle(text(73));
    lblTitleCaption->setText(text(74));
    lblTitleAlignment->setText(text(75));
    lblDataAlignment->setText(text(75));
    lblTitleColor->setText(text(76));
    lblDataColor->setText(text(76));
    lblTitleFont->setText(text(77));
    lblDataFont->setText(text(77));
    // StoreColumn casts the index of these boxes straight to TAlignment, and clbFieldsClick does
    // the reverse, so the three entries must stay in the order of that enum.
    for (QComboBox* box : {cbTitleAlignment, cbDataAlignment}) {
        box->clear();
        box->addItems({text(80), text(81), text(82)});
    }
    lblWidth->setText(text(78));
    lblWidthFix->setText(text(79));
    pmColumns->clear();
    // The numbers passed to SetAllTicks by these three commands are its modes: tick all, untick
    // all, invert.
    pmColumns->addAction(text(94), this, [this] { SetAllTicks(0); })->setObjectName("miSelectAll");
    pmColumns->addAction(text(95), this, [this] { SetAllTicks(1); })->setObjectName("miUnselectAll");
    pmColumns->addAction(text(96), this, [this] { SetAllTicks(2); })->setObjectName("miRevertSelection");
    pmColumns->addSeparator();
    QMenu* sysVars = pmColumns->addMenu(text(140));
    // The name goes on the submenu's own action, which is what the aboutToShow handler searches
    // for and disables.
    sysVars->menuAction()->setObjectName("miSystemVariable");
    // The entry number ties three things together: text 141 + entry, the name miSysVar plus entry,
    // and the index into the names in InsertSystemVariable. Entry 4, for example, uses text 145
    // and inserts GENERATOR. The count of 5 has to match that list of names.
    for (int entry = 0; entry < 5; ++entry)
        sysVars->addAction(text(141 + entry), this, [this, entry] { InsertSystemVariable(entry); })
            ->setObjectName(QString("miSysVar%1").arg(entry));
    lblHeader->setText(text(26));
    lblFooter->setText(text(27));
    gbOrientation->setTitle(text(129));
    // Texts 130 to 132 become indexes 0 to 2, the values the group's click handler passes to
    // ShowOrientation.
    if (gbOrientation->Count() == 0)
        for (int id = 130; id <= 132; ++id)
            gbOrientation->Add(text(id));
    gbMargin->setTitle(text(133));
    const char* marginLabels[] = {"lblMarginLeft", "lblMarginTop", "lblMarginRight", "lblMarginBottom"};
    // The labels are found by the names BuildPages gave them, and the result is used unchecked, so
    // the two lists must stay the same. For i = 2 the right margin gets text 136.
    for (int i = 0; i < 4; ++i)
        gbMargin->findChild<QLabel*>(marginLabels[i])->setText(text(134 + i));
    chkAutofit->setText(text(146));
    rbColorsFonts->setText(text(125));
    rbDataOnly->setText(text(126));
    rgLayout->setTitle(text(89));
    if (rgLayout->Count() == 0)
        for (int id = 90; id <= 92; ++id)
            rgLayout->Add(text(id));
    lblStyle->setText(text(93));
    gbPreview->setTitle(text(98));
    lblFileName->setText(text(68));
    lblTableName->setText(text(71));
    lblKeyGenerator->setText(text(128));
    cbMerged->setText(text(116));
    cbRowsPerFile->setText(text(87));
    rbActionAfterExport->setTitle(text(55));
    if (rbActionAfterExport->Count() == 0)
        for (int id = 56; id <= 58; ++id)
            rbActionAfterExport->Add(text(id));
}

// Records the lock on the control itself, so that a later RuleEnable cannot lift it. Unlocking
// enables the control whatever the page rules say, so those have to be applied afterwards.
void TfrmKVEWizard::SetAccessEnabled(QWidget* control, bool enabled)
{
    control->setProperty("kveAccessLocked", !enabled);
    control->setEnabled(enabled);
}

void TfrmKVEWizard::RuleEnable(QWidget* control, bool enabled)
{
    // A locked control stays disabled even when the rule asks for it to be enabled. One that
    // SetAccessEnabled never touched has no such property, which reads as false, so the rule alone
    // decides.
    control->setEnabled(enabled && !control->property("kveAccessLocked").toBool());
}

// When the user clicks another row, the editor loses the focus before the list changes its current
// row, so StoreColumn still writes to the column being left.
bool TfrmKVEWizard::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving an editor stores its value into the shown column.
    if (event->type() == QEvent::FocusOut)
        StoreColumn();
    // The event is passed on and not swallowed, so the editor still handles its own loss of focus.
    return QDialog::eventFilter(watched, event);
}

// Brings the page up to date on each show, after values may have been set while the window was
// hidden.
void TfrmKVEWizard::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    PageUpdate();
}

// Keeps the picture and the description tied to the place of imgBackground. At its starting x of
// 290 the picture goes to 376 and the text is 290 + 20 - 16 = 294 pixels wide. The lower bound of
// 0 avoids a negative width if the background lies far to the left.
void TfrmKVEWizard::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    imgDescription->move(imgBackground->x() + 86, imgDescription->y());
    lblDescription->setFixedWidth(std::max(0, imgBackground->x() + 20 - lblDescription->x()));
}

} // namespace tavix::exporter
