// The export wizard component's run: the record source, the window filled
// from the settings under the user access, read back after the user finished,
// and the export through a monitor; failures inside the wizard give result 3.
#include "export/KVEWiz.h"

#include "export/ExportMonitor.h"
#include "export/ExportWriters.h"
#include "export/KVERadioGroup.h"
#include "export/KVEWizardForm.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/ProgramFolder.h"
#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include <algorithm>
#include <initializer_list>

namespace tavix::exporter {

namespace {

using R = TKVERestriction;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The first character of a box as one UTF-8 character; empty for an empty box.
std::string FirstCharacter(const QLineEdit& box) { return box.text().left(1).toStdString(); }

// Reads a number with a decimal point whatever the locale, matching the QString::number calls that
// fill these boxes. Empty or other unreadable text throws, so CopyBack stops there, and when
// Execute called it the run ends with result 3.
float Margin(const QLineEdit& box)
{
    bool ok = false;
    const float value = box.text().trimmed().toFloat(&ok);
    if (!ok)
        throw tavix::sys::Exception("'" + box.text().toStdString() + "' is not a valid floating point value");
    return value;
}

// Three outcomes: erReadWrite shows and enables the control, erDisabled hides it, and any other
// restriction leaves it visible but not editable. Companions, such as a label or a browse button,
// get the same treatment so that none is left standing alone.
void Restrict(QWidget* control, R restriction, std::initializer_list<QWidget*> companions = {})
{
    TfrmKVEWizard::SetAccessEnabled(control, restriction == R::erReadWrite);
    control->setVisible(restriction != R::erDisabled);
    for (QWidget* companion : companions) {
        TfrmKVEWizard::SetAccessEnabled(companion, restriction == R::erReadWrite);
        companion->setVisible(restriction != R::erDisabled);
    }
}

// Uses isHidden because isVisible is false for every child until the window itself is shown, and
// this runs before that.
void Shown(QWidget* label, const QWidget* box) { label->setVisible(!box->isHidden()); }

} // namespace

TKVEWizardDlg::TKVEWizardDlg(QObject* parent) : TKVExportBaseComponent(parent)
{
    Formats = DefaultExportFormats();
    // The wizard encloses delimited texts, so a value holding the delimiter or
    // a line break reads back whole; a fixed layout takes no qualifier.
    TextQualifier = '"';
}

TKVEWizardDlg::~TKVEWizardDlg() = default;

// Runs the wizard once and returns 1 when the user finished, 2 when they left without executing,
// and 3 when a standard exception was caught. Settings travel from the component to the window in
// FillWindow and return in CopyBack; the export then works from the component, not from the
// window.
int TKVEWizardDlg::Execute()
{
    if (OnBeforeExecute)
        OnBeforeExecute(*this);
    int result = 1;
    CreateDataEngine();

    TfrmKVEWizard window;
    window.FieldDisplayFormat = FieldDisplayFormat;
    window.ConfirmCancelExit = ConfirmCancelExit;
    window.ConfirmExecuteStart = ConfirmExecuteStart;
    window.ConfirmFileOverwrite = ConfirmFileOverwrite;
    // This style swaps the step labels for the description panel. The logo frame is lined up with
    // the pages, and the picture sits one pixel inside it on each side.
    if (WizardStyle == TKVEWizardStyle::wsWindows2000) {
        window.lblStep->hide();
        window.lblStepInfo->hide();
        window.pnlDescription->show();
        window.bvlLogo->setGeometry(window.bvlLogo->x(), window.nbWizard->y(), window.bvlLogo->width(),
                                    window.nbWizard->height());
        window.imgLogo->setGeometry(1, 1, window.bvlLogo->width() - 2, window.bvlLogo->height() - 2);
    }
    // Remembers whether the caller supplied columns. Columns read from the engine serve this run
    // only and are cleared at the end, so the next run reads its own source again; supplied ones
    // stay, with the user's changes.
    const bool columnsGiven = Columns.Count() > 0;
    if (!columnsGiven && ActiveEngine())
        ActiveEngine()->FillColumns(Columns, Bands, RightToLeft);

    try {
        window.setWindowTitle(Title.empty() ? Q(LanguageString(17)) : Q(Title));
        window.setWindowIcon(Icon);
        if (ShowPicture && !Picture.isNull())
            window.imgLogo->setPixmap(Picture);
        // A frame with no picture in it is only an empty box beside every
        // page: without a picture the pages take its place.
        if (!ShowPicture || Picture.isNull()) {
            // Everything right of the column moves into its place; the
            // specification button stays below where the column was, and
            // when it shows the buttons beside it keep clear of it.
            const int shift = window.nbWizard->x() - window.bvlLogo->x();
            window.bvlLogo->hide();
            for (QWidget* widget : std::initializer_list<QWidget*>{window.nbWizard, window.lblStep, window.lblStepInfo,
                     window.btnFirst, window.btnPrev, window.btnNext, window.btnLast, window.btnCancel})
                widget->move(widget->x() - shift, widget->y());
            int width = window.width() - shift;
            if (UserAccess.Specification) {
                // Finds how far the buttons must move to leave 8 free pixels after the
                // specification button. If its last pixel is at 90 and btnFirst starts at 80,
                // clear is 90 + 9 - 80 = 19 and btnFirst lands at 99. When there is room already
                // the result would be negative, and max turns it into no move.
                const int clear = std::max(0, window.btnSpecs->geometry().right() + 9 - window.btnFirst->x());
                for (QPushButton* button :
                     {window.btnFirst, window.btnPrev, window.btnNext, window.btnLast, window.btnCancel})
                    button->move(button->x() + clear, button->y());
                // The window grows by the same amount, so the last button keeps its distance from
                // the right edge.
                width += clear;
            }
            window.setFixedWidth(width);
            window.pnlDescription->setGeometry(0, 0, width, window.pnlDescription->height());
        }
        // Access comes before the values, so that KeyGeneratorAllowed and the restrictions are in
        // place when FillWindow calls TableTypeChange and SeparatorChange.
        ApplyUserAccess(window);
        FillWindow(window);
        // The specification is loaded into the component first, and the window is then refilled
        // from it, so entries not yet copied back are replaced. Both handlers capture the local
        // window by reference and must not be called after Execute returns.
        window.OnLoadSpecification = [this, &window](const std::string& fileName) {
            LoadSpecification(fileName);
            FillWindow(window);
        };
        // CopyBack runs first so that the saved specification holds what is on screen. The
        // component keeps those values even if the user then leaves the wizard.
        window.OnSaveSpecification = [this, &window](const std::string& specName, const std::string& fileName) {
            CopyBack(window);
            SaveSpecification(specName, fileName, true);
        };
        window.OnGetSpecifications = OnGetSpecifications;
        window.OnStepChange = OnStepChange;
        window.SetupSpecificationOnly = SetupSpecificationOnly;
        window.setProperty("HelpContext", HelpContext);
        if (OnShow)
            OnShow(window);
        // window_ is set only while the window is running. It points to a local object, so the
        // normal path and the catch block both reset it.
        window_ = &window;
        window.PageUpdate();
        tavix::ui::Execute(window);
        window_ = nullptr;
        // LeftFlag wins over ExecuteFlag: a window that was left never starts an export.
        if (window.LeftFlag || !window.ExecuteFlag) {
            result = 2;
        } else {
            // The settings are copied before OnClose, so its handler sees the user's final
            // choices. The export starts only if the result is still 1 afterwards; with
            // SetupSpecificationOnly the run ends here with 1 and no export.
            CopyBack(window);
            if (OnClose)
                OnClose(*this, result);
            if (result == 1 && !SetupSpecificationOnly)
                RunExportThroughMonitor();
        }
    } catch (const std::exception&) {
        // The exception may have skipped the reset above, and the window is gone once Execute
        // returns.
        window_ = nullptr;
        result = 3;
    }
    if (!columnsGiven)
        Columns.Clear();
    if (result == 3 && Options.Contains(TKVOption::soShowMessage))
        tavix::ui::ShowMessage(Q(LanguageString(3)));
    // The engine is released before OnAfterExecute, so that handler runs with the wizard's data
    // engine already freed.
    FreeDataEngine();
    if (OnAfterExecute)
        OnAfterExecute(*this);
    return result;
}

// Changes only what the user can see and edit. CopyBack reads hidden and disabled controls too, so
// a restricted setting normally comes back with the value FillWindow gave it.
void TKVEWizardDlg::ApplyUserAccess(TfrmKVEWizard& w)
{
    const TKVEUserAccess& a = UserAccess;
    Restrict(w.rgTableType, a.TableType);
    Restrict(w.edFileName, a.SourceFileName, {w.btnFileName, w.lblFileName});
    Restrict(w.clbFields, a.FieldMapping);
    Restrict(w.rbActionAfterExport, a.ActionAfter);
    Restrict(w.rbText1, a.TextType, {w.rbText2});
    Restrict(w.rgSeparator, a.FieldDelimiter, {w.edSymbol});
    Restrict(w.cbQualifier, a.TextQualifier);
    Shown(w.lblQualifier, w.cbQualifier);
    Restrict(w.cbRecSeparator, a.RecordSeparator);
    Shown(w.lblRecSeparator, w.cbRecSeparator);
    Restrict(w.memoHeader, a.Header);
    Shown(w.lblHeader, w.memoHeader);
    Restrict(w.memoFooter, a.Footer);
    Shown(w.lblFooter, w.memoFooter);
    Restrict(w.rgLayout, a.Layout, {w.gbPreview});
    // Restrict overwrites the enabled state. The earlier state is kept so that read-write access
    // does not enable a style box that was already disabled; both conditions must hold.
    const bool styleWasEnabled = w.cbColorStyle->isEnabled();
    Restrict(w.cbColorStyle, a.ColorStyle);
    TfrmKVEWizard::SetAccessEnabled(w.cbColorStyle, styleWasEnabled && a.ColorStyle == R::erReadWrite);
    Shown(w.lblStyle, w.cbColorStyle);
    // Only the enabled state follows the access here: erDisabled greys the version box but does
    // not hide it.
    TfrmKVEWizard::SetAccessEnabled(w.cbAccessVersion, a.AccessVersion == R::erReadWrite);
    Restrict(w.gbFormat, a.DataFormats);
    Restrict(w.edKeyGenerator, a.KeyGenerator);
    Shown(w.lblKeyGenerator, w.edKeyGenerator);
    // Kept as a flag as well as applied to the controls, so the window itself can tell that the
    // key generator is ruled out.
    w.KeyGeneratorAllowed = a.KeyGenerator != R::erDisabled;
    Restrict(w.gbOrientation, a.PageOrientation);
    Restrict(w.gbMargin, a.PageMargins);
    w.btnSpecs->setVisible(a.Specification);
}

// Runs at the start and again after each loaded specification, so lists are cleared before they
// are filled. Controls whose state depends on others are brought up to date near the end, once the
// target and separator are chosen.
void TKVEWizardDlg::FillWindow(TfrmKVEWizard& w)
{
    w.SetTexts([this](int id) { return Q(LanguageString(id)); });
    w.CancelQuestion = Q(LanguageString(19));
    w.StepText = Q(LanguageString(18));
    w.ExecuteText = Q(LanguageString(15));
    w.CancelText = Q(LanguageString(12));
    // Both tables are indexed by step and hold text numbers for LanguageString: step 6 takes title
    // 138 and text 139. A new or moved step needs its entry at the same place in both.
    static constexpr int kTitles[] = {117, 118, 119, 120, 121, 122, 138, 123, 124};
    static constexpr int kTexts[] = {20, 21, 22, 115, 23, 24, 139, 88, 25};
    for (int i = 0; i < TfrmKVEWizard::StepCount; ++i) {
        w.PageTitles[i] = Q(LanguageString(kTitles[i]));
        w.PageTexts[i] = Q(LanguageString(kTexts[i]));
    }

    w.rgTableType->Clear();
    // Targets runs parallel to the radio items. Formats that are not offered are skipped in both,
    // so an item's index finds its target even when the enumeration has gaps in the list.
    w.Targets.clear();
    for (int ordinal = 0; ordinal <= int(TTableTypeExport::teADO); ++ordinal) {
        const auto target = TTableTypeExport(ordinal);
        if (!Formats.Contains(target))
            continue;
        // The caption number follows the enumeration: ordinal 2 takes text 31. A format without a
        // writer stays listed but cannot be chosen.
        w.rgTableType->Add(Q(LanguageString(29 + ordinal)))->setEnabled(ExportWriterAvailable(target));
        w.Targets.push_back(target);
    }
    // When the current target is not among the offered ones, the first item is selected. An empty
    // list selects nothing.
    int selected = 0;
    for (std::size_t i = 0; i < w.Targets.size(); ++i)
        if (w.Targets[i] == TableType())
            selected = int(i);
    w.rgTableType->SetItemIndex(w.Targets.empty() ? -1 : selected);
    // Up to five formats stand in one column, six or more in two.
    w.rgTableType->SetColumns(w.Targets.size() < 6 ? 1 : 2);

    w.edKeyGenerator->setText(Q(KeyGenerator));
    w.gbOrientation->SetItemIndex(int(PageSetup.Orientation));
    w.ShowOrientation(int(PageSetup.Orientation));
    // QString::number writes a decimal point in every locale, which is the form Margin reads back.
    w.edMarginLeft->setText(QString::number(PageSetup.LeftMargin));
    w.edMarginTop->setText(QString::number(PageSetup.TopMargin));
    w.edMarginRight->setText(QString::number(PageSetup.RightMargin));
    w.edMarginBottom->setText(QString::number(PageSetup.BottomMargin));
    w.rbActionAfterExport->SetItemIndex(int(ActionAfterExport));
    {
        // The name as given: the check applies to what the user types.
        const QSignalBlocker quiet(w.edFileName);
        w.edFileName->setText(Q(FileName));
    }

    // The order must match TKVEStyle, because the style's ordinal is used directly as the list
    // index, here and in CopyBack.
    static constexpr const char* kStyles[] = {"Normal", "PriceList", "MSMoney", "Brick", "Desert", "Eggplant",
                                              "Lilac", "Maple", "Marine", "Rose", "Spruce", "Wheat"};
    w.cbColorStyle->clear();
    for (const char* name : kStyles)
        w.cbColorStyle->addItem(name);
    w.cbColorStyle->setCurrentIndex(int(ExportStyle.Style()));
    w.cbAccessVersion->setCurrentIndex(ExportAccessVersion());

    w.cbDateOrder->setCurrentIndex(int(DataFormats.DateOrder));
    w.edDateDelimiter->setText(Q(DataFormats.DateSeparator));
    w.edTimeDelimiter->setText(Q(DataFormats.TimeSeparator));
    w.cbFourDigitYear->setChecked(DataFormats.FourDigitYear);
    w.cbLeadingZeros->setChecked(DataFormats.LeadingZerosInDate);
    w.edDecimalSymbol->setText(Q(DataFormats.DecimalSeparator));
    w.edThousandSeparator->setText(Q(DataFormats.ThousandSeparator));
    w.edCurrencySymbol->setText(Q(DataFormats.CurrencyString));
    w.edTrue->setText(Q(DataFormats.BooleanTrue));
    w.edFalse->setText(Q(DataFormats.BooleanFalse));

    w.SetColumns(Columns);

    // The item numbers are a pair with the switch in CopyBack and must change together. A
    // separator outside the five fixed ones selects item 5 and is shown in edSymbol.
    switch (Separator) {
    case '\0': w.rgSeparator->SetItemIndex(0); break;
    case '\t': w.rgSeparator->SetItemIndex(1); break;
    case ';': w.rgSeparator->SetItemIndex(2); break;
    case ',': w.rgSeparator->SetItemIndex(3); break;
    case ' ': w.rgSeparator->SetItemIndex(4); break;
    default:
        w.rgSeparator->SetItemIndex(5);
        w.edSymbol->setText(QString(QChar::fromLatin1(Separator)));
    }
    (Fixed ? w.rbText2 : w.rbText1)->setChecked(true);
    w.chkAutofit->setChecked(AutoFitColumns);
    // The three usual endings select list entries, which CopyBack recognises by their texts CRLF,
    // CR and LF. Another separator is put in the edit field as it is.
    if (RecordSeparator == "\r\n")
        w.cbRecSeparator->setCurrentIndex(0);
    else if (RecordSeparator == "\r")
        w.cbRecSeparator->setCurrentIndex(1);
    else if (RecordSeparator == "\n")
        w.cbRecSeparator->setCurrentIndex(2);
    else
        w.cbRecSeparator->setEditText(Q(RecordSeparator));
    // Entry 0 stands for no qualifier; CopyBack compares with that entry's text, so its wording
    // may change with the language.
    switch (TextQualifier) {
    case '\0': w.cbQualifier->setCurrentIndex(0); break;
    case '"': w.cbQualifier->setCurrentIndex(1); break;
    case '\'': w.cbQualifier->setCurrentIndex(2); break;
    default: w.cbQualifier->setEditText(QString(QChar::fromLatin1(TextQualifier)));
    }

    w.cbBlankIfZero->setChecked(BlankIfZero);
    w.cbAddTitle->setChecked(AddTitle);
    w.cbAddBlankRow->setChecked(Options.Contains(TKVOption::soBlankRowAfterCaptions));
    w.cbMerged->setChecked(Options.Contains(TKVOption::soMergeData));
    w.cbSelectedRecord->setChecked(SelectedRecord);
    // Without an engine that supports selection the box is disabled, but it still shows the stored
    // setting.
    w.cbSelectedRecord->setEnabled(ActiveEngine() && ActiveEngine()->SupportsSelection());
    // The box is worded the other way round from the option: ticked means soFieldMask is off.
    // CopyBack inverts it again.
    w.cbWithoutFieldMask->setChecked(!Options.Contains(TKVOption::soFieldMask));
    (Options.Contains(TKVOption::soColorsFonts) ? w.rbColorsFonts : w.rbDataOnly)->setChecked(true);
    // The layout in force is the one shown chosen: a group with no choice
    // would still export as columnar when read back.
    w.rgLayout->SetItemIndex(int(Layout));
    // EBCDIC has no entry: none is shown, and the setting stays unless the user picks one.
    w.cbCharacterSet->setCurrentIndex(CharacterSetIndex(CharacterSet));
    w.SetCodePage(CodePage);
    w.cbKeepCanceled->setChecked(KeepCanceledFiles);
    // Zero rows per file means no splitting, shown as an unticked box and an empty field.
    w.cbRowsPerFile->setChecked(RowsPerFile > 0);
    w.edRowsPerFile->setText(RowsPerFile > 0 ? QString::number(RowsPerFile) : QString());

    // Needs the columns handed over by SetColumns above; a source without columns has nothing to
    // select.
    if (w.ColumnCount() > 0)
        w.SelectColumn(0);
    // A name typed for one source is not offered for another: each export
    // names the table it reads unless the user renames it for that table.
    const std::string sourceTable = SourceTableName();
    const bool typedForOther = tableNameSource_ && *tableNameSource_ != sourceTable;
    const std::string tableName = TableName.empty() || typedForOther ? sourceTable : TableName;
    w.cbTableNames->setEditText(Q(tableName));
    // Called directly so that the dependent controls match the values just filled in, even where
    // setting a value did not change it.
    w.TableTypeChange();
    w.SeparatorChange();
    w.memoHeader->setPlainText(Header.join("\n"));
    w.memoFooter->setPlainText(Footer.join("\n"));
    w.InitialDir = Q(InitialDir);
    w.SpecificationDir = Q(SpecificationDir);
}

// The reverse of FillWindow, used before an export and before saving a specification. List
// positions are cast straight to enumeration values, so the order of the entries has to follow the
// enumerations.
void TKVEWizardDlg::CopyBack(TfrmKVEWizard& w)
{
    // Comes before the columns are read, so that edits to the column being shown are stored with
    // it.
    w.StoreColumn();
    Columns.Clear();
    for (int row = 0; row < w.ColumnCount(); ++row) {
        TKVEColumn& column = Columns.Add();
        column.Assign(w.ColumnAt(row));
        // Unticked columns are kept too, marked as not visible, so the user's order and titles
        // survive for columns left out of the export.
        column.Visible = w.ColumnTicked(row);
    }

    switch (w.rgSeparator->ItemIndex()) {
    case 0: Separator = '\0'; break;
    case 1: Separator = '\t'; break;
    case 2: Separator = ';'; break;
    case 3: Separator = ','; break;
    case 4: Separator = ' '; break;
    // Also reached when no item is chosen. Only the first byte of the symbol is used, and an empty
    // box gives a space.
    default: {
        const std::string symbol = w.edSymbol->text().toStdString();
        Separator = symbol.empty() ? ' ' : symbol[0];
    }
    }
    // Compared by text rather than index, because the user can type a separator of their own. Text
    // other than the three names is used literally, so "|" separates records with that character.
    const QString recordSeparator = w.cbRecSeparator->currentText();
    if (recordSeparator == "CRLF")
        RecordSeparator = "\r\n";
    else if (recordSeparator == "CR")
        RecordSeparator = "\r";
    else if (recordSeparator == "LF")
        RecordSeparator = "\n";
    else
        RecordSeparator = recordSeparator.toStdString();
    const QString qualifier = w.cbQualifier->currentText();
    // An empty box and the first entry both mean no qualifier.
    if (qualifier.isEmpty() || qualifier == w.cbQualifier->itemText(0))
        TextQualifier = '\0';
    else if (qualifier == "\"")
        TextQualifier = '"';
    else if (qualifier == "'")
        TextQualifier = '\'';
    else
        TextQualifier = qualifier.toStdString()[0];

    KeyGenerator = w.edKeyGenerator->text().toStdString();
    Fixed = w.rbText2->isChecked();
    SetTableType(w.SelectedTarget());

    // An empty decimal, thousand or currency box falls back to the program's current format
    // settings. Date and time separators and the two boolean texts have no fallback and may be
    // stored empty.
    const tavix::sys::TFormatSettings& current = tavix::sys::FormatSettings();
    // A list with nothing chosen reports -1; max turns that into the first value instead of an
    // invalid enumeration value. The same guard is used for the other lists below.
    DataFormats.DateOrder = TKVEDateOrder(std::max(0, w.cbDateOrder->currentIndex()));
    DataFormats.DateSeparator = FirstCharacter(*w.edDateDelimiter);
    DataFormats.TimeSeparator = FirstCharacter(*w.edTimeDelimiter);
    DataFormats.FourDigitYear = w.cbFourDigitYear->isChecked();
    DataFormats.LeadingZerosInDate = w.cbLeadingZeros->isChecked();
    DataFormats.DecimalSeparator = FirstCharacter(*w.edDecimalSymbol);
    if (DataFormats.DecimalSeparator.empty())
        DataFormats.DecimalSeparator = current.DecimalSeparator;
    DataFormats.ThousandSeparator = FirstCharacter(*w.edThousandSeparator);
    if (DataFormats.ThousandSeparator.empty())
        DataFormats.ThousandSeparator = current.ThousandSeparator;
    DataFormats.CurrencyString = w.edCurrencySymbol->text().toStdString();
    if (DataFormats.CurrencyString.empty())
        DataFormats.CurrencyString = current.CurrencyString;
    DataFormats.BooleanTrue = w.edTrue->text().toStdString();
    DataFormats.BooleanFalse = w.edFalse->text().toStdString();

    BlankIfZero = w.cbBlankIfZero->isChecked();
    AddTitle = w.cbAddTitle->isChecked();
    SelectedRecord = w.cbSelectedRecord->isChecked();
    auto setOption = [this](TKVOption option, bool on) {
        if (on)
            Options.Include(option);
        else
            Options.Exclude(option);
    };
    setOption(TKVOption::soBlankRowAfterCaptions, w.cbAddBlankRow->isChecked());
    setOption(TKVOption::soColorsFonts, w.rbColorsFonts->isChecked());
    setOption(TKVOption::soFieldMask, !w.cbWithoutFieldMask->isChecked());
    if (w.cbCharacterSet->currentIndex() >= 0)
        CharacterSet = CharacterSetOfIndex(w.cbCharacterSet->currentIndex());
    // Zero or less leaves the component's code page as it was.
    if (w.CodePage() > 0)
        CodePage = w.CodePage();

    ActionAfterExport = TActionAfterExport(std::max(0, w.rbActionAfterExport->ItemIndex()));
    FileName = w.edFileName->text().toStdString();
    // The source's own name is kept as "none given", so the next source gets its own.
    const std::string typed = w.cbTableNames->currentText().toStdString();
    // The source is stored with the name, so FillWindow can tell which table a typed name belongs
    // to. For source "orders", an unchanged "orders" is stored as empty and a later source
    // "clients" is offered "clients". A typed "old_orders" is offered again only while the source
    // is "orders".
    tableNameSource_ = SourceTableName();
    TableName = typed == *tableNameSource_ ? std::string() : typed;
    bool ok = false;
    const int rows = w.edRowsPerFile->text().toInt(&ok);
    // The count applies only when the box is ticked and the text is a whole number: a ticked "500"
    // gives 500, a ticked "abc" gives 0, which means one undivided file.
    RowsPerFile = w.cbRowsPerFile->isChecked() && ok ? rows : 0;
    KeepCanceledFiles = w.cbKeepCanceled->isChecked();
    // Merging needs an enabled box as well as a tick, so a tick left in a disabled box does not
    // switch it on.
    setOption(TKVOption::soMergeData, w.cbMerged->isEnabled() && w.cbMerged->isChecked());

    Layout = TKVELayout(std::max(0, w.rgLayout->ItemIndex()));
    ExportStyle.SetStyle(TKVEStyle(std::max(0, w.cbColorStyle->currentIndex())));
    SetExportAccessVersion(std::max(0, w.cbAccessVersion->currentIndex()));

    PageSetup.Orientation = TKVEOrientation(std::max(0, w.gbOrientation->ItemIndex()));
    PageSetup.LeftMargin = Margin(*w.edMarginLeft);
    PageSetup.TopMargin = Margin(*w.edMarginTop);
    PageSetup.RightMargin = Margin(*w.edMarginRight);
    PageSetup.BottomMargin = Margin(*w.edMarginBottom);
    AutoFitColumns = w.chkAutofit->isChecked();
    // Splitting an empty text still gives one empty line, which would count as a header or footer
    // line. The checks below clear the list in that case.
    Header = w.memoHeader->toPlainText().split('\n');
    Footer = w.memoFooter->toPlainText().split('\n');
    if (w.memoHeader->toPlainText().isEmpty())
        Header.clear();
    if (w.memoFooter->toPlainText().isEmpty())
        Footer.clear();
}

// Asks for the data set on each call, so the name follows a source that was changed between runs.
// It stays empty when GetDataSetTableName supplies nothing.
std::string TKVEWizardDlg::SourceTableName()
{
    std::string name;
    GetDataSetTableName(GetSourceDataSet(), name);
    return name;
}

// The export is done by a separate monitor object that takes over the settings, so they must be
// final before this is called. The monitor lives only for this call. An exception leaves through
// Execute's catch block and gives result 3.
void TKVEWizardDlg::RunExportThroughMonitor()
{
    // A relative name is taken inside InitialDir, or the user's documents
    // folder when none is set (the program's own folder is no place for a
    // user's files, and an installed program cannot write there).
    if (TableType() != TTableTypeExport::teADO && !FileName.empty() && FileName.front() != '/') {
        const std::string folder = InitialDir.empty() ? tavix::sys::UserDocumentsFolder() : InitialDir;
        // The full path replaces the stored name: with InitialDir "/data/out", "people.csv"
        // becomes "/data/out/people.csv", and the wizard shows that path next time. Names starting
        // with "/" and the teADO target are left alone.
        FileName = tavix::sys::IncludeTrailingPathDelimiter(folder) + FileName;
    }
    TKVExportMonitor monitor;
    monitor.Formats = Formats;
    monitor.SetTableType(TableType());
    monitor.Assign(*this);
    monitor.RunExport(false);
    // Brings the totals and the outcome back to this component before the monitor is destroyed;
    // the row and column position is not copied. If the export throws, the earlier statistic
    // stays.
    Statistic.Assign(monitor.Statistic);
}

} // namespace tavix::exporter
