// The wizard component: Execute around the wizard form, the importer run,
// the user's access to the form's controls, the transfer of the settings
// into the form, and the specification list.

#include "import/KVIWiz.h"

#include "import/ImpCnst.h"
#include "import/KVI2Cell.h"
#include "import/KVIRadioGroup.h"
#include "import/KVISpecs.h"
#include "import/KVIUtils.h"
#include "import/KVIWAB.h"
#include "import/KVIWizForm.h"
#include "import/SaveSpec.h"
#include "platform/sys/Exception.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/IniFile.h"
#include "platform/sys/ProgramFolder.h"
#include "platform/sys/TextRoutines.h"
#include "platform/ui/StringGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>

#include <algorithm>
#include <filesystem>

namespace tavix::importer {

namespace {

// Runs the import wizard from opening the form to the finished import. Execute creates the form,
// lets LoadWizardForm copy the component's settings into it and ApplyUserAccess restrict its
// controls, then shows it modally. On confirmation the form stores its values back into the
// component, and RunImporter hands them to an importer for the chosen source kind. The form's
// specification dialog goes through ShowSpecifications, which loads or saves these same settings.
// form_ points to the form just while Execute runs, and the methods that use it allow for null.
constexpr const char* SNoImporter = "SPSS files cannot be imported: there is no importer for them.";
constexpr const char* SAddressBookNotAvailable = " - not available";

// The source kinds in the order the first step offers them, with their texts.
struct TTableTypeText {
    TTableTypeImport Type;
    const char* Text;
};
// The order here is the order of the radio buttons. Kinds can be left out, so a button's position
// does not tell its kind.
const TTableTypeText TableTypeTexts[] = {
    {TTableTypeImport::teParadox, "Paradox file (*.db)"},
    {TTableTypeImport::teDBase, "DBase file (*.dbf)"},
    {TTableTypeImport::teText, "Text file (*.txt)"},
    {TTableTypeImport::teHTML, "HTML file (*.htm;*.html)"},
    {TTableTypeImport::teXLS, "Excel file (*.xls)"},
    {TTableTypeImport::teWord, "Word file (*.docx)"},
    {TTableTypeImport::teWKS, "Lotus 1-2-3 file (*.wk1)"},
    {TTableTypeImport::teQuattro, "QuattroPro file (*.wq1)"},
    {TTableTypeImport::teXML, "XML file (*.xml)"},
    {TTableTypeImport::teAccess, "MS Access database (*.mdb)"},
    {TTableTypeImport::teADO, "ADO connection"},
    {TTableTypeImport::teADT, "Advantage table (*.adt)"},
    {TTableTypeImport::teSPSS, "SPSS file (*.sav)"},
    {TTableTypeImport::teTarn, "Tarn table (*.dat)"},
    {TTableTypeImport::teClarion, "Clarion table (*.dat)"},
    {TTableTypeImport::teClipboard, "MS Windows clipboard"},
    {TTableTypeImport::teWAB, "Windows Address Book (*.wab)"},
};

// A type of its own lets Execute tell this failure from others and show its text.
class ENoImporter : public sys::Exception {
public:
    using sys::Exception::Exception;
};

// Shown and enabled by a restriction.
struct TAccessState {
    bool Enabled;
    bool Visible;
};

// Read-write gives visible and enabled, irDisabled gives hidden, and any other restriction leaves
// the control visible but locked.
TAccessState StateOf(TKVIRestriction restriction)
{
    return {restriction == TKVIRestriction::irReadWrite, restriction != TKVIRestriction::irDisabled};
}

void Apply(QWidget* control, TAccessState state)
{
    control->setEnabled(state.Enabled);
    control->setVisible(state.Visible);
}

// The column of a fixed-width mapping value: "Text" + from + "-" + to,
// brackets or quotes around it removed.
bool TextColumn(std::string value, int& from, int& to)
{
    value = sys::Trim(value);
    // One matching pair of brackets or quotes is stripped, so "[Text1-10]" and "Text1-10" both
    // give from = 1 and to = 10.
    if (value.size() >= 2 && ((value.front() == '[' && value.back() == ']') ||
                              (value.front() == '"' && value.back() == '"')))
        value = value.substr(1, value.size() - 2);
    // The length test comes first so that four characters exist to compare; case does not matter.
    if (value.size() < 4 || !sys::SameText(value.substr(0, 4), "Text"))
        return false;
    const std::size_t dash = value.find('-');
    if (dash == std::string::npos)
        return false;
    // A part that is not wholly a number counts as 0, so "Text5-x" still succeeds, with from = 5
    // and to = 0.
    const auto number = [](const std::string& text) {
        try {
            std::size_t used = 0;
            const int result = std::stoi(text, &used);
            return used == text.size() ? result : 0;
        } catch (const std::exception&) {
            return 0;
        }
    };
    // The first four characters are "Text", so the dash lies at 4 or later and dash - 4 cannot go
    // negative.
    from = number(value.substr(4, dash - 4));
    to = number(value.substr(dash + 1));
    return true;
}

} // namespace

TKVIWizardDlg::TKVIWizardDlg() = default;

TKVIWizardDlg::~TKVIWizardDlg() = default;

// Two levels of try share the work. The inner one turns errors of the setup, the form and the
// import into mrAbort. The outer one catches what OnBeforeExecute throws, or anything that is not
// a std::exception, clears form_, still raises OnAfterExecute and passes the error on.
ui::TModalResult TKVIWizardDlg::Execute()
{
    ui::TModalResult result = ui::TModalResult::mrOk;
    std::string failure;
    std::unique_ptr<TfrmKVIWizard> form = std::make_unique<TfrmKVIWizard>();
    // A borrowed pointer through which the other methods reach the form during the run. It is
    // cleared on both ways out, before the form is destroyed.
    form_ = form.get();
    try {
        if (OnBeforeExecute)
            OnBeforeExecute(*this);
        try {
            form->SetComponent(this);
            if (WizardStyle == TKVIWizardStyle::wsWindows2000) {
                form->lblStep->setVisible(false);
                form->lblStepInfo->setVisible(false);
                // This style shows the description panel in place of the step labels and fits the
                // logo to the height of the page panels.
                form->pnlDescription->setVisible(true);
                form->imgLogo->setGeometry(form->imgLogo->x(), form->Panels[0]->y(), form->imgLogo->width(),
                                           form->Panels[0]->height());
            }
            form->setWindowTitle(Title.empty() ? QString("Import Wizard") : QString::fromStdString(Title));
            form->setWindowIcon(Icon);
            if (ShowPicture && !Picture.isNull()) {
                form->imgLogo->setPixmap(Picture);
            } else if (!ShowPicture) {
                // The panels take over the logo's left edge and the window loses the logo's width:
                // with a logo 150 wide, a 650 pixel window becomes 500. If a picture is wanted but
                // none is set, neither branch runs and the form keeps its own.
                form->imgLogo->clear();
                const int left = form->imgLogo->x();
                for (QFrame* panel : form->Panels)
                    panel->move(left, panel->y());
                form->resize(form->width() - form->imgLogo->width(), form->height());
                form->imgLogo->setVisible(false);
            }
            if (userAccess_.UseExpressionBuilder) {
                form->btnExpBuilder->resize(form->btnExpBuilder->height(), form->btnExpBuilder->height());
                form->btnExpBuilder->setEnabled(true);
            } else {
                // The button disappears by getting zero width; disabling it as well keeps the
                // keyboard from reaching it.
                form->btnExpBuilder->resize(0, form->btnExpBuilder->height());
                form->btnExpBuilder->setEnabled(false);
            }
            // Taken after the logo may have been removed, so the minimum matches the narrower
            // window.
            form->MinimumWidth = form->width();
            form->MinimumHeight = form->height();
            form->setMinimumSize(form->MinimumWidth, form->MinimumHeight);
            // Runs before the settings are loaded, so what a handler puts into a control that
            // LoadWizardForm fills is overwritten.
            if (OnShow)
                OnShow(*form);
            // The order matters: ApplyUserAccess reads the chosen separator and the condition
            // boxes that LoadWizardForm sets.
            LoadWizardForm();
            ApplyUserAccess();
            form->GoToStep(1);
            ui::Execute(*form);
            // The outcome is taken from the form's flag and not from the value that the modal call
            // returns.
            if (form->Cancelled) {
                result = ui::TModalResult::mrCancel;
            } else {
                result = ui::TModalResult::mrOk;
                // A cancelled wizard skips this, so the component keeps its settings, apart from
                // those a specification loaded or saved in the meantime has changed.
                form->StoreSettings(*this);
            }
            // Raised after the settings are stored and before the import, so a handler sees the
            // final choices while nothing has been imported yet.
            if (OnClose)
                OnClose(*this, result);
            if (result == ui::TModalResult::mrOk && !SetupSpecificationOnly)
                RunImporter();
        } catch (const ENoImporter& error) {
            // Keeps the text for a message after the form is gone. The handler below drops its
            // error's text and leaves just mrAbort.
            failure = error.what();
            result = ui::TModalResult::mrAbort;
        } catch (const std::exception&) {
            result = ui::TModalResult::mrAbort;
        }
    } catch (...) {
        form_ = nullptr;
        if (OnAfterExecute)
            OnAfterExecute(*this);
        throw;
    }
    form_ = nullptr;
    // The form is destroyed first, so neither the handler nor a message appears over an open
    // wizard.
    form.reset();
    if (OnAfterExecute)
        OnAfterExecute(*this);
    // The missing importer is reported regardless of Options, while the general failure message
    // needs soShowMessage.
    if (!failure.empty())
        ui::MessageDlg(QString::fromStdString(failure), ui::TMsgDlgType::mtError, {ui::TMsgDlgBtn::mbOK});
    else if (result == ui::TModalResult::mrAbort && Options.Contains(TKVIOption::soShowMessage))
        ui::MessageBox(SImportFailed, QString(), ui::MB_OK);
    return result;
}

// Picks the importer from TableType and TableName, copies the wizard's settings into it and runs
// it. An exception from the run reaches Execute, which makes it mrAbort; the statistic is then not
// copied.
void TKVIWizardDlg::RunImporter()
{
    std::unique_ptr<TKVImportBaseComponent> importer = CreateImporter(TableType, TableName);
    // The Part finished such a run as done; nothing was imported, so it fails.
    if (!importer)
        throw ENoImporter(SNoImporter);
    importer->Assign(*this);
    // The sheet index is passed on separately, and just to importers that work on cells.
    if (auto* cell = dynamic_cast<TKVImportFromCell*>(importer.get()))
        cell->SetSheetIndex(SheetIndex);
    // The reference is taken before the pointer moves into importers_. The object itself stays
    // where it is, so run remains valid.
    TKVImportBaseComponent& run = *importer;
    // The list keeps the importer alive after the run, and each further run adds another.
    importers_.push_back(std::move(importer));
    run.Execute();
    Statistic().Assign(run.Statistic());
}

// Translates the access settings into the enabled and visible state of the form's controls, and
// does nothing while no form is open. Captions just follow the visibility of their field.
void TKVIWizardDlg::ApplyUserAccess()
{
    TfrmKVIWizard* form = form_;
    if (!form)
        return;
    const TKVIUserAccess& access = userAccess_;
    form->btnSpecs->setVisible(access.Specification);
    Apply(form->rgTableType, StateOf(access.TableType));
    const TAccessState file = StateOf(access.SourceFileName);
    Apply(form->edFileName, file);
    Apply(form->btnFileName, file);
    form->lblFileName->setVisible(file.Visible);
    Apply(form->sgMappings, StateOf(access.FieldMapping));
    Apply(form->sgPreview, StateOf(access.PreviewData));
    Apply(form->rgModeType, StateOf(access.ImportMode));
    // Runs after the group's own state is set, so a hidden mode stays locked even in a read-write
    // group. Button positions are taken as TImportMode values, so both orders must agree.
    for (int mode = 0; mode < form->rgModeType->Count(); ++mode)
        if (access.HiddenImportModes.Contains(TImportMode(mode)))
            form->rgModeType->Buttons(mode)->setEnabled(false);
    const TAccessState text = StateOf(access.TextType);
    Apply(form->rbText1, text);
    Apply(form->rbText2, text);
    const TAccessState delimiter = StateOf(access.FieldDelimiter);
    Apply(form->rgSeparator, delimiter);
    // Index 5 is the custom delimiter, as in LoadWizardForm, and the symbol can be edited just for
    // that choice.
    Apply(form->edSymbol, {delimiter.Enabled && form->rgSeparator->ItemIndex() == 5, delimiter.Visible});
    const TAccessState qualifier = StateOf(access.TextQualifier);
    Apply(form->cbQualifier, qualifier);
    form->lblQualifier->setVisible(qualifier.Visible);
    const TAccessState separator = StateOf(access.RecordSeparator);
    Apply(form->cbRecSeparator, separator);
    form->lblRecSeparator->setVisible(separator.Visible);
    const TAccessState firstRow = StateOf(access.FirstRow);
    Apply(form->edFirstRow, firstRow);
    form->lblFirstRow->setVisible(firstRow.Visible);
    const TAccessState lastRow = StateOf(access.LastRow);
    Apply(form->edLastRow, lastRow);
    form->lblLastRow->setVisible(lastRow.Visible);
    const TAccessState breaks = StateOf(access.FieldAdjustment);
    Apply(form->pbBreaks, breaks);
    // The scroll bars follow visibility alone, so a locked view can still be scrolled.
    form->sbBreakHorz->setVisible(breaks.Visible);
    form->sbBreakVert->setVisible(breaks.Visible);
    Apply(form->sgPreviewFile, breaks);
    Apply(form->gbFormat, StateOf(access.DataFormats));
    // A condition's edit and button are live only while its box is checked.
    const auto condition = [](QCheckBox* box, QLineEdit* edit, QPushButton* dots, TAccessState state) {
        Apply(box, state);
        Apply(edit, {state.Enabled && box->isChecked(), state.Visible});
        Apply(dots, {state.Enabled && box->isChecked(), state.Visible});
    };
    // Depends on the box being checked at this moment, hence the need to load the settings first.
    condition(form->cbLoadWhen, form->edLoadWhen, form->btnLoadWhen, StateOf(access.LoadWhen));
    condition(form->cbSkipIf, form->edSkipIf, form->btnSkipIf, StateOf(access.SkipIf));
}

// Runs when the wizard opens and again after a specification has been loaded, so lists such as
// Breaks are emptied before they are filled. Some later steps read controls set by earlier ones,
// so keep the order.
void TKVIWizardDlg::LoadWizardForm()
{
    TfrmKVIWizard* form = form_;
    if (!form)
        return;
    form->Breaks.clear();
    form->MappingList = Mappings();
    form->KeyFields = DatasetKeys;
    form->PreviewRowCount = PreviewRowCount;

    QStringList items;
    // Runs parallel to items: the kind at position i belongs to the text and the button at
    // position i.
    std::vector<TTableTypeImport> types;
    for (const TTableTypeText& entry : TableTypeTexts) {
        // No importer reads SPSS files, so the wizard does not offer them.
        if (entry.Type == TTableTypeImport::teSPSS || !Formats.Contains(entry.Type))
            continue;
        QString text = entry.Text;
        // Without a library the address book stays in the list with this suffix, and its button is
        // disabled below.
        if (entry.Type == TTableTypeImport::teWAB && !WABAvailable())
            text += SAddressBookNotAvailable;
        items << text;
        types.push_back(entry.Type);
    }
    TKVIRadioGroup* group = form->rgTableType;
    // Detached while the buttons are rebuilt, so the click handler does not run on a half-filled
    // group. It is attached again before the final selection.
    group->OnClick = nullptr;
    group->SetItems(items);
    int selected = -1;
    for (std::size_t i = 0; i < types.size(); ++i) {
        QRadioButton* button = group->Buttons(int(i));
        // Stores the kind on the button, because its position shifts with the formats that are
        // left out.
        button->setProperty("Tag", int(types[i]));
        if (types[i] == TTableTypeImport::teWAB && !WABAvailable())
            button->setEnabled(false);
        if (types[i] == TableType)
            selected = int(i);
    }
    // Up to five kinds stand in one column, six or more in two.
    group->SetColumns(items.size() <= 5 ? 1 : 2);
    group->OnClick = [form] { form->rgTableTypeClick(); };
    // If the component's kind is not on offer, the first button is chosen; with no buttons the
    // index stays -1.
    if (selected < 0 && !items.isEmpty())
        selected = 0;
    group->SetItemIndex(selected);

    form->rbText2->setChecked(Fixed);
    form->rbText1->setChecked(!Fixed);
    form->Breaks.clear();
    // Reads the table type and the fixed-width button, so both must be set by now.
    if (form->SelectedTableType() == TTableTypeImport::teText && form->rbText2->isChecked()) {
        // Rebuilds the column breaks from the mappings. The columns 0-10, 10-20 and 25-30 give 10,
        // then 20, then 25 and 30: a start is added just when it leaves a gap to the previous end.
        int previousEnd = 0;
        for (const std::string& line : Mappings()) {
            const std::size_t equals = line.find('=');
            int from = 0;
            int to = 0;
            // Lines without "=" or without a text column are passed over and leave previousEnd as
            // it was.
            if (equals == std::string::npos || !TextColumn(line.substr(equals + 1), from, to))
                continue;
            std::vector<int>& breaks = form->Breaks;
            // A start equal to the previous end or one above it continues the last column and
            // needs no break of its own. The search keeps duplicates out.
            if (from != previousEnd && from != previousEnd + 1 &&
                std::find(breaks.begin(), breaks.end(), from) == breaks.end())
                breaks.push_back(from);
            if (std::find(breaks.begin(), breaks.end(), to) == breaks.end())
                breaks.push_back(to);
            previousEnd = to;
        }
    }
    form->Destination = DataSet();
    // A table name set on the component wins over the one derived from the dataset.
    form->DestinationTableName = !TableName.empty() ? TableName : DataSetTableName(DataSet());
    form->edFileName->setText(QString::fromStdString(SourceFileName));
    form->cbCharacterSet->setCurrentIndex(int(CharacterSet));
    form->SetCodePage(AnsiCodePage);
    switch (RecordSeparator()) {
    case TKVIRecordSeparator::rsCR: form->cbRecSeparator->setCurrentIndex(1); break;
    case TKVIRecordSeparator::rsLF: form->cbRecSeparator->setCurrentIndex(2); break;
    case TKVIRecordSeparator::rsCustom:
        // A custom separator has no entry in the list, so the box is made editable to hold its
        // text.
        form->cbRecSeparator->setEditable(true);
        form->cbRecSeparator->setEditText(QString::fromStdString(RecordSeparatorCustom()));
        break;
    default: form->cbRecSeparator->setCurrentIndex(0); break;
    }
    switch (TextQualifier()) {
    // The cast to uchar keeps characters above 127 from turning negative: byte 0xE9 becomes
    // U+00E9.
    case TKVITextQualifier::tqCustom: form->cbQualifier->setEditText(QString(QChar(uchar(TextQualifierCustom())))); break;
    case TKVITextQualifier::tqQuot: form->cbQualifier->setCurrentIndex(1); break;
    case TKVITextQualifier::tqApos: form->cbQualifier->setCurrentIndex(2); break;
    default: form->cbQualifier->setCurrentIndex(0); break;
    }
    switch (FieldDelimiter()) {
    case TKVIFieldDelimiter::fdCustom:
        // These positions must match the group's buttons; 5 is also the one ApplyUserAccess tests
        // for the symbol field. Delimiters not named here fall to 4.
        form->rgSeparator->SetItemIndex(5);
        form->edSymbol->setText(QString(QChar(uchar(FieldDelimiterCustom()))));
        break;
    case TKVIFieldDelimiter::fdTab: form->rgSeparator->SetItemIndex(0); break;
    case TKVIFieldDelimiter::fdSemicolon: form->rgSeparator->SetItemIndex(1); break;
    case TKVIFieldDelimiter::fdComma: form->rgSeparator->SetItemIndex(2); break;
    case TKVIFieldDelimiter::fdSpace: form->rgSeparator->SetItemIndex(3); break;
    default: form->rgSeparator->SetItemIndex(4); break;
    }
    form->edFirstRow->setText(QString::number(RowFirst));
    // This is the largest 32-bit int, a bound no row number can pass, so it is not shown as a
    // number.
    if (RowLast != 2147483647)
        form->edLastRow->setText(QString::number(RowLast));
    form->edFieldNameRow->setText(QString::number(RowFieldNames));
    form->rbText1Click();
    form->sgMappings->SetCells(1, 0, "Destination");
    form->sgMappings->SetCells(2, 0, "Source");
    const TKVIDataFormats& formats = DataFormats();
    // A custom format takes precedence and selects entry 6. Otherwise the position equals the
    // numeric value of DateOrder, so the list must follow that enum.
    if (!formats.CustomDateTimeFormat.empty()) {
        form->cbCustomDateFormat->setEditText(QString::fromStdString(formats.CustomDateTimeFormat));
        form->cbDateOrder->setCurrentIndex(6);
    } else {
        form->cbDateOrder->setCurrentIndex(int(formats.DateOrder));
    }
    form->cbDateOrderChange();
    // A zero character means no separator and gives an empty field in place of a NUL character.
    const auto charText = [](char c) { return c ? QString(QChar(uchar(c))) : QString(); };
    form->edDateDelimiter->setText(charText(formats.DateSeparator));
    form->edTimeDelimiter->setText(charText(formats.TimeSeparator));
    form->edDecimalSymbol->setText(charText(formats.DecimalSeparator));
    form->edThousandSymbol->setText(charText(formats.ThousandSeparator));
    form->cbFourDigitYear->setChecked(formats.FourDigitYear);
    form->cbLeadingZerosInDate->setChecked(formats.LeadingZerosInDate);
    form->edCurrencyString->setText(QString::fromStdString(formats.CurrencyString));
    form->edTrue->setText(QString::fromStdString(formats.BooleanTrue));
    form->edFalse->setText(QString::fromStdString(formats.BooleanFalse));
    form->rgModeType->SetItemIndex(int(Mode));
    form->cbTableNames->setEditText(QString::fromStdString(TableName));
    // An index outside the present tabs, or a form without tabs, leaves the current tab alone.
    if (SheetIndex >= 0 && SheetIndex < form->tsSheets->count())
        form->tsSheets->setCurrentIndex(SheetIndex);
    const TKVILoadCondition& conditions = LoadCondition();
    form->edLoadWhen->setText(QString::fromStdString(conditions.LoadWhen));
    // The box has no setting of its own: a condition that is not empty counts as switched on.
    form->cbLoadWhen->setChecked(!conditions.LoadWhen.empty());
    form->edSkipIf->setText(QString::fromStdString(conditions.SkipIf));
    form->cbSkipIf->setChecked(!conditions.SkipIf.empty());
    // Comes last, after the mapping list, the destination and the table name have been handed to
    // the form.
    form->FillMappingsGrid();
}

// Takes the list either wholly from OnGetSpecifications or from the ".kvi" files of a folder, and
// shows it in a dialog. Loading happens while the dialog is open, saving after it has closed.
void TKVIWizardDlg::ShowSpecifications()
{
    TfrmSpecs dialog(form_);
    TKVISpecificationList list;
    if (OnGetSpecifications) {
        OnGetSpecifications(*this, list);
    } else {
        // A folder named without its delimiter would list its parent's files.
        const std::string folder = SpecificationDir.empty() ? sys::ProgramFolder()
                                                            : sys::IncludeTrailingPathDelimiter(SpecificationDir);
        std::vector<std::string> files;
        std::error_code error;
        // With the error code a folder that cannot be opened yields no entries in place of an
        // exception, and the dialog starts empty.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            // More than four characters are required, so a file named just ".kvi" is left out.
            // "Orders.KVI" is taken, as case is ignored.
            if (name.size() > 4 && sys::SameText(name.substr(name.size() - 4), ".kvi") &&
                entry.is_regular_file(error))
                files.push_back(folder + name);
        }
        // The directory iterator promises no order, so sorting gives the list a fixed one.
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) {
            auto item = std::make_unique<TKVISpecificationFile>();
            item->FileName = file;
            try {
                // The path serves as the text if the entry is missing, and also if reading throws,
                // so such a file still appears.
                item->Specification = sys::IniFile(file).ReadString("Common", "Specification", file);
            } catch (const std::exception&) {
                item->Specification = file;
            }
            // Copied beforehand because the next line moves the item away.
            const std::string text = item->Specification;
            list.emplace_back(text, std::move(item));
        }
    }
    for (auto& [text, item] : list)
        dialog.AddItem(text, std::move(item));
    dialog.setWindowTitle("Specifications...");
    dialog.lblPrompt->setText("List of available specifications:");
    dialog.btnLoad->setText("Load");
    dialog.btnSave->setText("Save");
    dialog.btnDelete->setText("Delete");
    dialog.btnClose->setText("Close");
    const bool any = dialog.lbSpecs->count() > 0;
    // Saving needs just the permission, as it also works without a selected entry; loading and
    // deleting need an entry too.
    dialog.btnSave->setEnabled(userAccess_.SpecificationSave);
    dialog.btnLoad->setEnabled(any && userAccess_.SpecificationLoad);
    dialog.btnDelete->setEnabled(any && userAccess_.SpecificationDelete);
    dialog.lbSpecs->setCurrentRow(any ? 0 : -1);
    dialog.lbSpecsClick();
    // An error while loading is shown here and does not end the dialog, so the user can choose
    // another entry.
    dialog.OnLoadClick = [this, &dialog] {
        try {
            LoadSelectedSpecification(dialog.LoadTag);
        } catch (const std::exception& error) {
            ui::MessageDlg(QString::fromStdString(error.what()), ui::TMsgDlgType::mtError, {ui::TMsgDlgBtn::mbOK});
        }
    };
    // mrYes is the request to save. Without a selected entry, empty strings are passed for name
    // and file.
    if (ui::Execute(dialog) == ui::TModalResult::mrYes) {
        const TKVISpecificationFile* item = dialog.Item(dialog.lbSpecs->currentRow());
        SaveSpecificationFromWizard(item ? item->Specification : std::string(),
                                    item ? item->FileName : std::string());
    }
}

void TKVIWizardDlg::LoadSelectedSpecification(const TKVISpecificationFile* item)
{
    if (!item)
        return;
    // The file changes the component, and the form then has to be refilled to show the new values.
    LoadSpecification(item->FileName);
    LoadWizardForm();
}

void TKVIWizardDlg::SaveSpecificationFromWizard(const std::string& specName, const std::string& fileName)
{
    // The form's values go into the component first, as they would otherwise be missing from what
    // is saved. They stay there even if the wizard is cancelled later.
    if (form_)
        form_->StoreSettings(*this);
    SaveSpecification(specName, fileName, true);
}

} // namespace tavix::importer
