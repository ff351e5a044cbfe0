// The base components' settings, the record-source choice and the export
// pipeline (BeginExport, the writer's records, EndExport).
#include "export/ExportDS.h"

#include "platform/sys/TextEncoding.h"

#include "export/ExCnst.h"
#include "export/KVEEngWW.h"
#include "platform/db/DataSet.h"
#include "platform/sys/Exception.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/Format.h"
#include "platform/sys/ProgramFolder.h"
#include "platform/ui/CustomDBGrid.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ShellOpen.h"

#include <QApplication>

namespace tavix::exporter {

using tavix::ui::TMsgDlgBtn;
using tavix::ui::TMsgDlgType;

// An option's ordinal is its bit position, so options 0 and 3 give 1 + 8 = 9. Reordering the
// enumerators would change what a number already handed out means. The loop ends at soExportBands,
// so an option declared after it would be left out here and in OptionsFromBits, and ordinals must
// stay below 16 to fit the result.
std::uint16_t OptionsToBits(TKVOptions options)
{
    std::uint16_t bits = 0;
    for (int i = 0; i <= int(TKVOption::soExportBands); ++i)
        if (options.Contains(TKVOption(i)))
            bits |= std::uint16_t(1u << i);
    return bits;
}

// The inverse of OptionsToBits: 9 gives back options 0 and 3. Bits above the ordinal of
// soExportBands are ignored, not rejected.
TKVOptions OptionsFromBits(std::uint16_t bits)
{
    TKVOptions options;
    for (int i = 0; i <= int(TKVOption::soExportBands); ++i)
        if (bits & (1u << i))
            options.Include(TKVOption(i));
    return options;
}

std::string DefaultExtOf(TTableTypeExport tableType)
{
    // Indexed by the enumerator's ordinal, so the 20 entries must stay in the order of
    // TTableTypeExport, and a new type needs an entry at its own position. An empty string marks a
    // type without a file extension.
    static constexpr const char* kExtensions[] = {
        ".DB", ".DBF", ".TXT", ".HTM", ".XLS", ".XLS", ".DOC", ".SLK", ".DIF", ".WK1",
        ".WQ1", ".SQL", ".XML", ".MDB", "", ".RTF", ".SAV", ".PDF", ".LDIF", ""};
    return kExtensions[int(tableType)];
}

// OutputCodePage relies on this to decide whether a choice of UTF-8 applies to the table type.
bool IsTextFormat(TTableTypeExport tableType)
{
    switch (tableType) {
    case TTableTypeExport::teText:
    case TTableTypeExport::teHTML:
    case TTableTypeExport::teSQL:
    case TTableTypeExport::teXML:
    case TTableTypeExport::teClipboard:
    case TTableTypeExport::teLDIF:
    // SYLK names no code page: its readers here decode it in the locale's
    // character set, as they do a text file.
    case TTableTypeExport::teSYLK:
        return true;
    default:
        return false;
    }
}

void TKVExportStyle::SetStyle(TKVEStyle value)
{
    // Setting the current style again returns early, so OddColor and EvenColor values changed by
    // hand since then are kept.
    if (value == style_)
        return;
    using namespace tavix::ui;
    struct Colours { TColor odd, even; };
    // One odd and even pair per style, indexed by the ordinal of TKVEStyle, so both must be kept
    // in the same order.
    static constexpr Colours kStyles[] = {
        {clWindow, clWindow}, {cl3DLight, clWindow}, {0x00FFFBF0, clWindow}, {0x00CFDFDF, 0x00A0BFBF},
        {0x00B8CCD8, 0x00688CA0}, {0x00A8B090, 0x00788058}, {0x00D8A8B0, 0x00B05058}, {0x00A8D8EB, 0x0048A8C8},
        {0x00B8C088, 0x00889048}, {0x00B8B0D0, 0x007060A0}, {0x00A8C8A0, 0x00689858}, {0x00A0E0E0, 0x0040BCC0}};
    style_ = value;
    OddColor = kStyles[int(value)].odd;
    EvenColor = kStyles[int(value)].even;
}

// Builds the record source for a run and separates use from ownership. The engine to work with
// goes to active, while the return value owns an engine made here and is null when the caller's
// own engine is used. Freeing the returned pointer therefore cannot delete a user's engine. A
// missing grid, dataset or engine throws before active is written.
std::unique_ptr<TKVECustomDataEngine> MakeDataEngine(TColumnSource source, QObject* grid, bool isWWGrid,
                                                      bool isAdvGrid, tavix::db::TDataSet* dataSet,
                                                      TKVECustomDataEngine* userEngine,
                                                      TKVECustomDataEngine*& active)
{
    // Builds the exception without throwing it. The text comes from TextOf, as this free function
    // has no component whose LanguageString it could ask.
    auto missing = [](const char* property) {
        return tavix::sys::Exception(tavix::sys::Format(TextOf(0), {property}));
    };
    std::unique_ptr<TKVECustomDataEngine> made;
    switch (source) {
    case TColumnSource::csDBGrid:
        if (!grid)
            throw missing("DBGrid");
        if (isWWGrid) {
            auto engine = std::make_unique<TKVEwwDBGridDataEngine>();
            engine->SetDBGrid(grid);
            made = std::move(engine);
        } else if (isAdvGrid) {
            auto engine = std::make_unique<TKVEDBAdvStringGridDataEngine>();
            engine->SetDBGrid(grid);
            made = std::move(engine);
        } else {
            auto engine = std::make_unique<TKVEDBGridDataEngine>();
            // Neither kind flag is set here, so the grid is treated as a plain TCustomDBGrid; the
            // cast gives null for an object of another class.
            engine->SetDBGrid(qobject_cast<tavix::ui::TCustomDBGrid*>(grid));
            made = std::move(engine);
        }
        break;
    case TColumnSource::csDataSet: {
        if (!dataSet)
            throw missing("Dataset");
        auto engine = std::make_unique<TKVEDatasetDataEngine>();
        engine->SetDataset(dataSet);
        made = std::move(engine);
        break;
    }
    case TColumnSource::csDataEngine:
        if (!userEngine)
            throw missing("DataEngine");
        // The null return tells the caller that it owns nothing; active alone carries the engine.
        active = userEngine;
        return nullptr;
    }
    active = made.get();
    return made;
}

// A null value skips the probe and clears the grid together with both kind flags. An object the
// probe does not recognise throws before a field is changed, so the previous grid and its flags
// stay in step.
void TKVEDataLevel::SetDBGrid(QObject* value)
{
    bool isWW = false, isAdv = false;
    if (value && !ProbeGridKind(value, isWW, isAdv)) {
        // A level without an owning component falls back to the built-in text.
        std::string text = owner_ ? owner_->LanguageString(1) : TextOf(1);
        throw tavix::sys::Exception(tavix::sys::Format(text, {value->objectName().toStdString()}));
    }
    isWWGrid_ = isWW;
    isAdvGrid_ = isAdv;
    grid_ = value;
}

TKVECustomDataEngine& TKVEDataLevel::CreateDataEngine()
{
    TKVECustomDataEngine* active = nullptr;
    // If MakeDataEngine throws, neither ownedEngine_ nor active_ has been changed.
    ownedEngine_ = MakeDataEngine(ColumnSource, grid_, isWWGrid_, isAdvGrid_, DataSet(), dataEngine_, active);
    active_ = active;
    // A detail level does not take over the main export's SelectedRecord setting, and it is marked
    // as level 1 where the main component uses 0. Both values are also written into a user's own
    // engine.
    active->SelectedOnly = false;
    active->DetailLevel = 1;
    return *active;
}

void TKVEDataLevel::FreeDataEngine()
{
    // When the engine is the user's, ownedEngine_ is empty and just the reference to it is
    // dropped.
    ownedEngine_.reset();
    active_ = nullptr;
}

void TKVEDataLevel::Assign(const TKVEDataLevel& source)
{
    Caption = source.Caption;
    Columns.Assign(source.Columns);
    Bands.Assign(source.Bands);
    // The grid and its kind flags are copied together and directly: the source has already probed
    // the grid. The owner is left alone, so the level still takes its texts from the component it
    // belongs to.
    grid_ = source.grid_;
    isWWGrid_ = source.isWWGrid_;
    isAdvGrid_ = source.isAdvGrid_;
    SetDataSet(source.DataSet());
    dataEngine_ = source.dataEngine_;
    ColumnSource = source.ColumnSource;
    ShiftCount = source.ShiftCount;
}

TKVEDataLevel& TKVEDataLevels::Add()
{
    // The base class adds the level, and the owner is set afterwards so that SetDBGrid can word
    // its errors through the component. The count is read after the addition, which makes the
    // first caption "Detail1".
    TKVEDataLevel& level = TKVECollection<TKVEDataLevel>::Add();
    level.owner_ = &owner_;
    level.Caption = "Detail" + std::to_string(Count());
    return level;
}

void TKVEDataLevels::Assign(const TKVEDataLevels& source)
{
    // Without this check, assigning a collection to itself would clear the levels before they
    // could be copied.
    if (&source == this)
        return;
    Clear();
    // Going through Add gives each copy this collection's owner; Assign then replaces the default
    // caption with the source's.
    for (int i = 0; i < source.Count(); ++i)
        Add().Assign(source.Items(i));
}

TKVECustomBaseComponent::TKVECustomBaseComponent(QObject* parent) : QObject(parent)
{
    DataFormats.BooleanTrue = STrue;
    DataFormats.BooleanFalse = SFalse;
}

TKVECustomBaseComponent::~TKVECustomBaseComponent() = default;

void TKVECustomBaseComponent::SetTableType(TTableTypeExport value)
{
    tableType_ = value;
}

int TKVECustomBaseComponent::OutputCodePage() const
{
    switch (CharacterSet) {
    case TCharacterSet::csASCII_MSDOS:
        return TKVETextEncoder::OemCodePage;
    case TCharacterSet::csUTF8:
        // UTF-8 applies just to the formats IsTextFormat accepts; for the others the choice falls
        // back to CodePage. The MS-DOS choice above makes no such distinction.
        return IsTextFormat(tableType_) ? tavix::sys::kUtf8CodePage : CodePage;
    default:
        return CodePage;
    }
}

// Copies setting by setting, so a new setting has to be added here or it is lost on assignment.
// Event handlers are copied too, and both components then call the same ones.
void TKVECustomBaseComponent::Assign(const TKVECustomBaseComponent& source)
{
    Header = source.Header;
    Footer = source.Footer;
    RowsPerFile = source.RowsPerFile;
    KeepCanceledFiles = source.KeepCanceledFiles;
    SetTableType(source.TableType());
    AnimatedStatus = source.AnimatedStatus;
    DataFormats.Assign(source.DataFormats);
    KeyGenerator = source.KeyGenerator;
    SelectedRecord = source.SelectedRecord;
    BlankIfZero = source.BlankIfZero;
    Options = source.Options;
    RightToLeft = source.RightToLeft;
    SendTo.Assign(source.SendTo);
    Statistic.Assign(source.Statistic);
    OnGetLanguageString = source.OnGetLanguageString;
    OnBeforeRecord = source.OnBeforeRecord;
    OnAfterRecord = source.OnAfterRecord;
    OnBeforeExecute = source.OnBeforeExecute;
    OnAfterExecute = source.OnAfterExecute;
    OnGetFileName = source.OnGetFileName;
    OnProgress = source.OnProgress;
    AddTitle = source.AddTitle;
    CharacterSet = source.CharacterSet;
    CodePage = source.CodePage;
    OnGetCellParams = source.OnGetCellParams;
    ExportStyle.Assign(source.ExportStyle);
    TableName = source.TableName;
    TextQualifier = source.TextQualifier;
    Separator = source.Separator;
    RecordSeparator = source.RecordSeparator;
    Fixed = source.Fixed;
    AutoFitColumns = source.AutoFitColumns;
    PageSetup.Assign(source.PageSetup);
}

TKVExportBaseComponent::TKVExportBaseComponent(QObject* parent) : TKVECustomBaseComponent(parent)
{
    std::string ext;
    // While this constructor runs, a derived class's override of GetDefaultExt cannot be reached,
    // so the extension is the one known at this level.
    GetDefaultExt(ext);
    FileName = tavix::sys::IncludeTrailingPathDelimiter(tavix::sys::ProgramFolder()) + "KVExport" + ext;
}

TKVExportBaseComponent::~TKVExportBaseComponent()
{
    // A window left by an interrupted run goes with its component.
    delete process_.data();
}

void TKVExportBaseComponent::SetDBGrid(QObject* value)
{
    // The kind flags may keep old values here, because MakeDataEngine checks for a grid before it
    // looks at them.
    if (!value) {
        grid_ = nullptr;
        return;
    }
    bool isWW = false, isAdv = false;
    if (!ProbeGridKind(value, isWW, isAdv))
        throw tavix::sys::Exception(tavix::sys::Format(LanguageString(1), {value->objectName().toStdString()}));
    isWWGrid_ = isWW;
    isAdvGrid_ = isAdv;
    grid_ = value;
}

void TKVExportBaseComponent::SetTableType(TTableTypeExport value)
{
    // Replaces an extension the name already has: "orders.TXT" becomes "orders.PDF" for a type
    // whose entry is ".PDF". A caller who wants an extension of their own must set FileName after
    // the table type.
    if (!FileName.empty())
        FileName = tavix::sys::ChangeFileExt(FileName, DefaultExtOf(value));
    TKVECustomBaseComponent::SetTableType(value);
}

void TKVExportBaseComponent::Assign(const TKVECustomBaseComponent& source)
{
    TKVECustomBaseComponent::Assign(source);
    // A source that is not an export component has just the common settings, which are copied by
    // now.
    auto* other = dynamic_cast<const TKVExportBaseComponent*>(&source);
    if (!other)
        return;
    ActionAfterExport = other->ActionAfterExport;
    // Comes after the base Assign has set the table type, so the source's file name is taken over
    // with its extension unchanged.
    FileName = other->FileName;
    Columns.Assign(other->Columns);
    Bands.Assign(other->Bands);
    SetDBGrid(other->DBGrid());
    SetDataSet(other->DataSet());
    SetDataEngine(other->DataEngine());
    ColumnSource = other->ColumnSource;
    OnBeforeLoadSpecification = other->OnBeforeLoadSpecification;
    OnAfterLoadSpecification = other->OnAfterLoadSpecification;
    OnBeforeSaveSpecification = other->OnBeforeSaveSpecification;
    OnAfterSaveSpecification = other->OnAfterSaveSpecification;
    Layout = other->Layout;
    ExportIfEmpty = other->ExportIfEmpty;
}

TKVECustomDataEngine& TKVExportBaseComponent::Engine() const
{
    // The pointer is null before CreateDataEngine and after FreeDataEngine; a use at such a time
    // becomes an exception that Execute can report.
    if (!activeEngine_)
        throw tavix::sys::Exception("The record source of the export was freed while the export was running.");
    return *activeEngine_;
}

// Runs BeginExport, the writer's ExportRecords and EndExport, with EndExport called once on each
// path. A program exception ends here, so the caller learns of it from Statistic.Result; any other
// exception is passed on after the cleanup.
void TKVExportBaseComponent::Execute()
{
    try {
        try {
            BeginExport();
            ExportRecords();
        } catch (const tavix::sys::Exception& error) {
            // Set before EndExport runs, which would otherwise report completion and carry out the
            // action after the export.
            Statistic.Result = TKVEResult::erFailed;
            // A failure is shown as an error, its title's full stop giving
            // way to the colon before the reason.
            if (Options.Contains(TKVOption::soShowMessage)) {
                // The progress window stays on top of every other: left open,
                // it would cover the error box it has nothing more to say to.
                CloseProcessDialog();
                // A title of "Failed." and the reason "disk full" are shown as "Failed: disk
                // full".
                std::string title = LanguageString(3);
                if (!title.empty() && title.back() == '.')
                    title.pop_back();
                tavix::ui::MessageDlg(QString::fromStdString(title + ": " + error.Message()), TMsgDlgType::mtError,
                                      {TMsgDlgBtn::mbOK});
            }
        }
    } catch (...) {
        EndExport();
        throw;
    }
    EndExport();
}

void TKVExportBaseComponent::CreateDataEngine()
{
    TKVECustomDataEngine* active = nullptr;
    ownedEngine_ = MakeDataEngine(ColumnSource, grid_, isWWGrid_, isAdvGrid_, DataSet(), dataEngine_, active);
    activeEngine_ = active;
    // Set anew for each run, so a user's engine does not keep the values of an earlier run or of a
    // detail level.
    active->SelectedOnly = SelectedRecord;
    active->DetailLevel = 0;
}

void TKVExportBaseComponent::FreeDataEngine()
{
    ownedEngine_.reset();
    activeEngine_ = nullptr;
}

void TKVExportBaseComponent::BeginExport()
{
    Statistic.Result = TKVEResult::erInProgress;
    Statistic.CurrentRow = 0;
    Statistic.CurrentColumn = 0;
    // Called before the engine is made, so the handler can still change the record source, the
    // columns or the options for this run.
    if (OnBeforeExecute)
        OnBeforeExecute(*this);
    CreateDataEngine();
    recordCount_ = Engine().GetRecordCount();
    Statistic.DetailLevel = Engine().DetailLevel;
    // Must come before the separators are copied below, or the run would use the component's old
    // values.
    if (DataFormats.UseRegionalSettings)
        DataFormats.ReadRegionalSettings();
    // Keeps the shared format settings before the lines below overwrite them; the reset in
    // EndExport puts them back. Moving this after the assignments would keep the export's values
    // instead.
    formats_.emplace();
    tavix::sys::TFormatSettings& settings = tavix::sys::FormatSettings();
    settings.DecimalSeparator = DataFormats.DecimalSeparator;
    settings.DateSeparator = DataFormats.DateSeparator;
    settings.TimeSeparator = DataFormats.TimeSeparator;
    settings.ThousandSeparator = DataFormats.ThousandSeparator;
    settings.CurrencyString = DataFormats.CurrencyString;
    // Dates and times written as text follow the chosen date settings in
    // every target, also where the field's own text is taken.
    settings.ShortDateFormat = DataFormats.GetDateFormat();
    settings.LongTimeFormat = DataFormats.GetTimeFormat();
    if (Options.Contains(TKVOption::soDisableControls)) {
        Engine().DisableControls();
        // Set after the call has succeeded, so EndExport enables the controls just when they were
        // really disabled.
        controlsDisabled_ = true;
    }
    // Qt stacks override cursors and each one needs its own restore; the flag pairs this one with
    // the restore in EndExport.
    if (Options.Contains(TKVOption::soWaitCursor) && !waitCursor_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        waitCursor_ = true;
    }
    canceled_ = false;
    processShown_.invalidate();
    if (AnimatedStatus) {
        // A negative count cannot serve as the progress window's upper limit, so it becomes 0.
        if (recordCount_ < 0)
            recordCount_ = 0;
        ShowProcessDialog(KeyGenerator, LanguageString(8), LanguageString(12), 0, recordCount_, 0);
    }
    // Remembers whether the caller chose the columns, and is set before FillColumns so that a
    // half-filled list is cleared as well. EndExport leaves the flag true, so a later run that
    // fails before this line does not lose the caller's columns.
    columnsGiven_ = Columns.Count() > 0;
    if (!columnsGiven_)
        Engine().FillColumns(Columns, Bands, RightToLeft);
    Statistic.TotalCount = 0;
    visibleColumnCount_ = 0;
    for (int i = 0; i < Columns.Count(); ++i)
        if (Columns[i].Visible)
            ++visibleColumnCount_;
    // Completes a bare name, so "orders" becomes "orders.PDF" for a PDF export, while "orders.dat"
    // is left as it is. The change stays in FileName after the run.
    if (tavix::sys::ExtractFileExt(FileName).empty())
        FileName += DefaultExtOf(TableType());
}

void TKVExportBaseComponent::EndExport()
{
    // A run that stopped early still undoes exactly what it did: columns it
    // filled, settings it saved, controls it disabled.
    if (!columnsGiven_) {
        Columns.Clear();
        Bands.Clear();
        columnsGiven_ = true;
    }
    // Stays empty after a failure, which also keeps the message box below from appearing; Execute
    // has already reported the error.
    std::string finalText;
    if (Statistic.Result != TKVEResult::erFailed) {
        if (Canceled()) {
            finalText = LanguageString(16);
            Statistic.Result = TKVEResult::erCanceled;
        } else {
            Statistic.Result = TKVEResult::erCompleted;
            finalText = tavix::sys::Format(LanguageString(2), {FileName});
        }
    }
    // The closing call passes the record count as both position and total, and the handler's abort
    // is not read, since no records remain to stop.
    if (OnProgress) {
        bool abort = false;
        OnProgress(*this, recordCount_, recordCount_, abort);
    }
    if (AnimatedStatus) {
        processShown_.invalidate();  // the last word is always drawn
        UpdateProcessDialog(finalText, recordCount_);
        CloseProcessDialog();
    }
    // With AnimatedStatus the text has already been drawn in the progress window, so the box is
    // for runs without one.
    if (Options.Contains(TKVOption::soShowMessage) && !finalText.empty() && !AnimatedStatus)
        tavix::ui::MessageDlg(QString::fromStdString(finalText), TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
    if (Statistic.Result != TKVEResult::erFailed)
        RunActionAfterExport();
    formats_.reset();
    if (waitCursor_) {
        QApplication::restoreOverrideCursor();
        waitCursor_ = false;
    }
    if (controlsDisabled_) {
        controlsDisabled_ = false;
        // Tests the pointer instead of calling Engine(), which would throw in the middle of the
        // cleanup if the source has gone.
        if (activeEngine_)
            activeEngine_->EnableControls();
    }
    // A user's record source outlives the export: a run the writer left
    // part-way ends here (a whole run has ended already).
    if (activeEngine_)
        activeEngine_->AbandonExecute();
    // Must follow the two uses of activeEngine_ above, as it clears the pointer and deletes an
    // engine made for this run.
    FreeDataEngine();
    // Comes last, so the handler sees the final Statistic.Result with the format settings and
    // cursor restored and the engine released.
    if (OnAfterExecute)
        OnAfterExecute(*this);
}

// Called by EndExport while the export's format settings and wait cursor are still in force.
void TKVExportBaseComponent::RunActionAfterExport()
{
    switch (ActionAfterExport) {
    case TActionAfterExport::aeOpenView:
        // The user asked to see the file: a desktop that cannot show it says so.
        if (!tavix::ui::ShellOpen(QString::fromStdString(FileName)) && Options.Contains(TKVOption::soShowMessage))
            tavix::ui::MessageDlg(QString::fromStdString("No program is set up to open \"" + FileName + "\"."),
                                  TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
        break;
    case TActionAfterExport::aeEMail:
        SendMail(FileName, {});
        break;
    case TActionAfterExport::aeNone:
        break;
    }
}

} // namespace tavix::exporter
