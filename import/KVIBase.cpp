// The component's settings: construction defaults, the paired writers,
// Assign, regional settings, the column collection, the base hooks and the
// progress window operations.
#include "import/KVIBase.h"

#include "import/ImpCnst.h"
#include "import/KVIStat.h"
#include "import/KVIUtils.h"
#include "import/TextRecordReader.h"
#include "platform/db/NumericFields.h"
#include "platform/sys/Format.h"
#include "platform/sys/TextEncoding.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/TextRoutines.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace tavix::importer {

// Holds what importers share whatever their source format: settings, the description of source
// columns, their mapping to dataset fields, and the progress window. Settings that exist both as a
// choice and as a character are written through paired setters that keep the two in agreement.
// CreateStructure and AutomaticMappings open the source, let CreateColumns fill the column
// collection and close the source again, on failure too; AutoMap then needs those columns to be
// present. The progress methods share one window and a timer, and ShowProgress must come first, as
// the others do nothing without a window.
TKVIOptions DefaultKVIOptions()
{
    using O = TKVIOption;
    return {O::soShowMessage, O::soExtendedStatistic, O::soUseAnimatedControl, O::soWaitCursor,
            O::soAutoCloseStatistic};
}

// Runs up to teWAB, so that must stay the last format: one declared after it would be missing from
// the set.
TImportFormatTypes AllImportFormats()
{
    TImportFormatTypes all;
    for (int i = 0; i <= int(TTableTypeImport::teWAB); ++i)
        all.Include(TTableTypeImport(i));
    return all;
}

// Formats without an extension of their own here get an empty string, which callers must expect.
std::string DefaultExtOfTableType(TTableTypeImport tableType)
{
    switch (tableType) {
    case TTableTypeImport::teParadox: return ".DB";
    case TTableTypeImport::teDBase: return ".DBF";
    case TTableTypeImport::teText: return ".TXT";
    case TTableTypeImport::teHTML: return ".HTM";
    case TTableTypeImport::teXLS: return ".XLS";
    case TTableTypeImport::teWKS: return ".WK1";
    case TTableTypeImport::teQuattro: return ".WQ1";
    case TTableTypeImport::teXML: return ".XML";
    case TTableTypeImport::teAccess: return ".MDB";
    case TTableTypeImport::teSPSS: return ".SAV";
    case TTableTypeImport::teADT: return ".ADT";
    case TTableTypeImport::teTarn:
    case TTableTypeImport::teClarion: return ".DAT";
    default: return {};
    }
}

// Overwrites the separators, the date order, the currency text and the year and day flags, and
// clears the custom date format; the boolean texts are not touched.
void TKVIDataFormats::ReadRegionalSettings()
{
    const sys::TFormatSettings& system = sys::FormatSettings();
    // The settings are UTF-8; the component keeps single bytes of the ANSI
    // page, so a no-break space becomes its one byte, not its first of two.
    auto first = [](const std::string& text) {
        // Decoding comes first because one character may take several UTF-8 bytes. U+00A0 becomes
        // the byte A0, while U+202F lies above FF and gives '\0', as an empty text does.
        const QString decoded = QString::fromStdString(text);
        return decoded.isEmpty() || decoded[0].unicode() > 0xFF ? '\0' : char(decoded[0].unicode());
    };
    DateSeparator = first(system.DateSeparator);
    TimeSeparator = first(system.TimeSeparator);
    // Stays in force when the short date format is empty, has fewer than two separators or shows
    // an order not listed below.
    DateOrder = TKVIDateOrder::doMDY;
    std::string format = sys::AnsiUpperCase(system.ShortDateFormat);
    // Takes the first letter of each of the three parts. With "." as separator, DD.MM.YYYY gives a
    // = D and the rest MM.YYYY, so b = M, then YYYY, so c = Y: the order is DMY. Upper case makes
    // dd and DD alike.
    if (!format.empty() && !system.DateSeparator.empty()) {
        char a = format.front(), b = 0, c = 0;
        size_t sep = format.find(system.DateSeparator);
        if (sep != std::string::npos) {
            std::string rest = format.substr(sep + system.DateSeparator.size());
            b = first(rest);
            size_t sep2 = rest.find(system.DateSeparator);
            if (sep2 != std::string::npos) {
                c = first(rest.substr(sep2 + system.DateSeparator.size()));
                std::string order{a, b, c};
                if (order == "DMY") DateOrder = TKVIDateOrder::doDMY;
                else if (order == "DYM") DateOrder = TKVIDateOrder::doDYM;
                else if (order == "MYD") DateOrder = TKVIDateOrder::doMYD;
                else if (order == "YMD") DateOrder = TKVIDateOrder::doYMD;
                else if (order == "YDM") DateOrder = TKVIDateOrder::doYDM;
            }
        }
    }
    DecimalSeparator = first(system.DecimalSeparator);
    ThousandSeparator = first(system.ThousandSeparator);
    CurrencyString = system.CurrencyString;
    // Both flags look at the upper-cased format: D/M/YYYY sets the four-digit year but not the
    // leading zeros.
    FourDigitYear = format.find("YYYY") != std::string::npos;
    LeadingZerosInDate = format.find("DD") != std::string::npos;
    CustomDateTimeFormat.clear();
}

// Each column is allocated on its own, so a returned reference stays valid when later additions
// make the list grow; clearing the list ends it.
TKVIColumn& TKVIColumns::Add()
{
    items_.push_back(std::make_unique<TKVIColumn>());
    return *items_.back();
}

// Valid indexes run from 0 to Count() - 1; any other throws instead of reading past the list.
TKVIColumn& TKVIColumns::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw sys::Exception(sys::Format(SListIndexError, {index}));
    return *items_[size_t(index)];
}

// Copies the columns by value into new objects, so references to the former ones become invalid.
// The source must be another collection, as this one is emptied first.
void TKVIColumns::Assign(const TKVIColumns& source)
{
    items_.clear();
    for (const auto& item : source.items_)
        Add() = *item;
}

TKVImportBaseComponent::TKVImportBaseComponent()
{
    dataFormats_.ReadRegionalSettings();
    dataFormats_.BooleanTrue = "True";
    dataFormats_.BooleanFalse = "False";
    // Goes through the setter so that the choice and its characters start out in agreement.
    SetRecordSeparator(TKVIRecordSeparator::rsCRLF);
    InitSourceFileName();
}

TKVImportBaseComponent::~TKVImportBaseComponent()
{
    // Deleting a null pointer does nothing, so this holds with and without an open window.
    delete progress_.data();
}

void TKVImportBaseComponent::SetDataSet(db::TDataSet* value)
{
    watch_.SetDataSet(value);
}

// Choosing fdCustom keeps the present character: after fdTab it is still a tab until
// SetFieldDelimiterCustom gives another.
void TKVImportBaseComponent::SetFieldDelimiter(TKVIFieldDelimiter value)
{
    fieldDelimiter_ = value;
    switch (value) {
    case TKVIFieldDelimiter::fdNone: fieldDelimiterCustom_ = '\0'; break;
    case TKVIFieldDelimiter::fdTab: fieldDelimiterCustom_ = '\t'; break;
    case TKVIFieldDelimiter::fdSemicolon: fieldDelimiterCustom_ = ';'; break;
    case TKVIFieldDelimiter::fdComma: fieldDelimiterCustom_ = ','; break;
    case TKVIFieldDelimiter::fdSpace: fieldDelimiterCustom_ = ' '; break;
    case TKVIFieldDelimiter::fdCustom: break;
    }
}

// The character decides the choice, so a ';' set here reads back as fdSemicolon and never as
// fdCustom.
void TKVImportBaseComponent::SetFieldDelimiterCustom(char value)
{
    fieldDelimiterCustom_ = value;
    switch (value) {
    case '\0': fieldDelimiter_ = TKVIFieldDelimiter::fdNone; break;
    case '\t': fieldDelimiter_ = TKVIFieldDelimiter::fdTab; break;
    case ' ': fieldDelimiter_ = TKVIFieldDelimiter::fdSpace; break;
    case ',': fieldDelimiter_ = TKVIFieldDelimiter::fdComma; break;
    case ';': fieldDelimiter_ = TKVIFieldDelimiter::fdSemicolon; break;
    default: fieldDelimiter_ = TKVIFieldDelimiter::fdCustom; break;
    }
}

// As with the delimiter, tqCustom matches no branch and leaves the character alone.
void TKVImportBaseComponent::SetTextQualifier(TKVITextQualifier value)
{
    textQualifier_ = value;
    if (value == TKVITextQualifier::tqNone)
        textQualifierCustom_ = '\0';
    else if (value == TKVITextQualifier::tqQuot)
        textQualifierCustom_ = '"';
    else if (value == TKVITextQualifier::tqApos)
        textQualifierCustom_ = '\'';
}

// Sets the choice from the character, with '\0' standing for no qualifier.
void TKVImportBaseComponent::SetTextQualifierCustom(char value)
{
    textQualifierCustom_ = value;
    textQualifier_ = value == '\0'  ? TKVITextQualifier::tqNone
                     : value == '"' ? TKVITextQualifier::tqQuot
                     : value == '\'' ? TKVITextQualifier::tqApos
                                     : TKVITextQualifier::tqCustom;
}

// rsCustom leaves the present separator text in place for SetRecordSeparatorCustom to replace.
void TKVImportBaseComponent::SetRecordSeparator(TKVIRecordSeparator value)
{
    recordSeparator_ = value;
    if (value == TKVIRecordSeparator::rsCRLF)
        recordSeparatorCustom_ = "\r\n";
    else if (value == TKVIRecordSeparator::rsCR)
        recordSeparatorCustom_ = "\r";
    else if (value == TKVIRecordSeparator::rsLF)
        recordSeparatorCustom_ = "\n";
}

// The text may have any length. Only the three exact line endings get a named choice; "||" is
// custom, and so is an empty text.
void TKVImportBaseComponent::SetRecordSeparatorCustom(const std::string& value)
{
    recordSeparatorCustom_ = value;
    recordSeparator_ = value == "\r\n" ? TKVIRecordSeparator::rsCRLF
                       : value == "\r" ? TKVIRecordSeparator::rsCR
                       : value == "\n" ? TKVIRecordSeparator::rsLF
                                       : TKVIRecordSeparator::rsCustom;
}

// The source must be another component, because the parameters are cleared before they are copied.
// The dataset is shared rather than duplicated, and the event handlers are taken over too.
void TKVImportBaseComponent::Assign(const TKVImportBaseComponent& source)
{
    TableType = source.TableType;
    AnimatedStatus = source.AnimatedStatus;
    ActionKind = source.ActionKind;
    SetDataSet(source.DataSet());
    DatasetKeys = source.DatasetKeys;
    Fixed = source.Fixed;
    UseDisplayNames = source.UseDisplayNames;
    // The three separators are copied by their characters alone, as these setters derive the
    // choice from them; copying the choice would lose a custom character.
    SetRecordSeparatorCustom(source.recordSeparatorCustom_);
    SetFieldDelimiterCustom(source.fieldDelimiterCustom_);
    SetTextQualifierCustom(source.textQualifierCustom_);
    RowFirst = source.RowFirst;
    RowLast = source.RowLast;
    RowFieldNames = source.RowFieldNames;
    mappings_ = source.mappings_;
    parameters_.BeginUpdate();
    parameters_.Clear();
    for (int i = 0; i < source.parameters_.Count(); ++i)
        parameters_.Add().Assign(source.parameters_.Items(i));
    parameters_.EndUpdate();
    Mode = source.Mode;
    Options = source.Options;
    SourceFileName = source.SourceFileName;
    CharacterSet = source.CharacterSet;
    // The pages go with the character set: the wizard's importer reads the
    // file in the page the user chose.
    AnsiCodePage = source.AnsiCodePage;
    OemCodePage = source.OemCodePage;
    TrimSpaces = source.TrimSpaces;
    TitleStatus = source.TitleStatus;
    statistic_.Assign(source.statistic_);
    dataFormats_.Assign(source.dataFormats_);
    loadCondition_.Assign(source.loadCondition_);
    CommitCount = source.CommitCount;
    OnCreateStructure = source.OnCreateStructure;
    OnErrorEvent = source.OnErrorEvent;
    OnGetCellParams = source.OnGetCellParams;
    OnParsedValue = source.OnParsedValue;
    OnBeforeRecordEvent = source.OnBeforeRecordEvent;
    OnAfterRecordEvent = source.OnAfterRecordEvent;
    OnLocateRecord = source.OnLocateRecord;
    OnBeforeUpdate = source.OnBeforeUpdate;
    OnBeforeFieldUpdate = source.OnBeforeFieldUpdate;
    OnStartTransaction = source.OnStartTransaction;
    OnFinishTransaction = source.OnFinishTransaction;
}

// An explicit name wins; the dataset is asked only when none was set.
std::string TKVImportBaseComponent::GetTableName() const
{
    return !TableName.empty() ? TableName : DataSetTableName(DataSet());
}

int TKVImportBaseComponent::SourceCodePage() const
{
    return ConvertCharSet(CharacterSet, 0, AnsiCodePage, OemCodePage);
}

// UTF-8 is answered here without asking SourceCodePage, which takes the other character sets
// through ConvertCharSet.
int TKVImportBaseComponent::TextCodePage() const
{
    return CharacterSet == TKVICharacterSet::csiUTF8 ? kUtf8CodePage : SourceCodePage();
}

// Only UTF-8 has a second page to fall back on, the ANSI one; 0 means there is none.
int TKVImportBaseComponent::TextFallbackCodePage() const
{
    return CharacterSet == TKVICharacterSet::csiUTF8 ? AnsiCodePage : 0;
}

TKVICharacterSet DefaultKVICharacterSet()
{
    return sys::SystemCharsetIsUtf8() ? TKVICharacterSet::csiUTF8 : TKVICharacterSet::csiANSI_WINDOWS;
}

// Reads the settings anew at each opening, so with UseRegionalSettings on, separators and date
// order set by hand are replaced.
void TKVImportBaseComponent::OpenSource()
{
    if (dataFormats_.UseRegionalSettings)
        dataFormats_.ReadRegionalSettings();
}

// True means that something is missing, and only then is the name written.
bool TKVImportBaseComponent::GetMissingProperty(std::string& name)
{
    if (DataSet())
        return false;
    name = "DataSet";
    return true;
}

bool TKVImportBaseComponent::GetMissingFileProperty(std::string& name)
{
    // The qualified call bypasses virtual dispatch: an override of GetMissingProperty that calls
    // this method would otherwise recurse without end. The dataset is also reported before the
    // file name.
    if (TKVImportBaseComponent::GetMissingProperty(name))
        return true;
    if (!SourceFileName.empty())
        return false;
    name = "SourceFileName";
    return true;
}

// The handler runs while the source is still open and may change the columns just made. An
// exception closes the source and goes on to the caller; one thrown by OpenSource itself passes
// without CloseSource.
void TKVImportBaseComponent::CreateStructure()
{
    OpenSource();
    try {
        columns_.Clear();
        CreateColumns();
        if (OnCreateStructure)
            OnCreateStructure(*this, columns_);
    } catch (...) {
        CloseSource();
        throw;
    }
    CloseSource();
}

// Works out the mappings AutoMap would make without changing the component's own: AutoMap writes
// into mappings_, so the old list is saved and put back on success and failure alike. The columns,
// however, remain those just read.
std::vector<std::string> TKVImportBaseComponent::AutomaticMappings()
{
    const std::vector<std::string> kept = mappings_;
    std::vector<std::string> made;
    OpenSource();
    try {
        columns_.Clear();
        CreateColumns();
        AutoMap();
        made = mappings_;
    } catch (...) {
        mappings_ = kept;
        CloseSource();
        throw;
    }
    mappings_ = kept;
    CloseSource();
    return made;
}

// The stream is kept by pointer, so it must live at least until Execute returns.
void TKVImportBaseComponent::ExecuteFromStream(std::istream* stream)
{
    SourceStream = stream;
    Execute();
}

std::string TKVImportBaseComponent::GetFileFilter() const
{
    return SAllFilesFilter;
}

// Describes the destination's fields as if they were the source's columns; importers that read
// column names from their source override this, as the XML one does.
void TKVImportBaseComponent::CreateColumns()
{
    db::TDataSet& dataSet = Destination();
    for (int i = 0; i < dataSet.FieldCount(); ++i) {
        db::TField& field = *dataSet.Fields()[i];
        TKVIColumn& column = columns_.Add();
        column.FieldName = field.FieldName();
        column.Caption = field.DisplayLabel();
        using F = db::TFieldType;
        switch (field.DataType()) {
        case F::ftSmallint:
        case F::ftInteger:
        case F::ftWord:
        case F::ftAutoInc: column.DataType = TKVIDataType::itInteger; break;
        case F::ftBoolean: column.DataType = TKVIDataType::itBoolean; break;
        case F::ftFloat:
        case F::ftCurrency:
        case F::ftBCD: column.DataType = TKVIDataType::itFloat; break;
        case F::ftDate: column.DataType = TKVIDataType::itDate; break;
        case F::ftTime: column.DataType = TKVIDataType::itTime; break;
        case F::ftDateTime: column.DataType = TKVIDataType::itDateTime; break;
        // Field types not listed, such as memos and blobs, are treated as text.
        default: column.DataType = TKVIDataType::itString; break;
        }
        column.Alignment = field.Alignment();
        column.Size = field.Size();
        // Only float fields offer a precision here; other columns keep their default.
        if (auto* floatField = dynamic_cast<db::TFloatField*>(&field))
            column.Precision = floatField->Precision();
    }
}

// Builds "field=column" entries, taking for each column the first dataset field that matches,
// ignoring case. Columns without a match get no entry, and two columns may name the same field.
void TKVImportBaseComponent::AutoMap()
{
    mappings_.clear();
    db::TDataSet& dataSet = Destination();
    for (int c = 0; c < columns_.Count(); ++c) {
        const std::string& name = columns_.Items(c).FieldName;
        for (int f = 0; f < dataSet.FieldCount(); ++f) {
            db::TField& field = *dataSet.Fields()[f];
            // Quoted forms count only for column names with a blank: "[Order No]" finds the field
            // Order No, but "[Code]" does not find Code.
            bool blank = name.find(' ') != std::string::npos;
            if (sys::SameText(name, field.FieldName()) ||
                (blank && (sys::SameText(name, "[" + field.FieldName() + "]") ||
                           sys::SameText(name, "\"" + field.FieldName() + "\""))) ||
                (UseDisplayNames && sys::SameText(name, field.DisplayLabel()))) {
                mappings_.push_back(field.FieldName() + "=" + name);
                break;
            }
        }
    }
    // Pairing by position is used only when not one name matched. Three columns and five fields
    // then give three entries, and the last two fields stay unmapped.
    if (mappings_.empty())
        for (int i = 0; i < columns_.Count() && i < dataSet.FieldCount(); ++i)
            mappings_.push_back(dataSet.Fields()[i]->FieldName() + "=" + columns_.Items(i).FieldName);
}

bool TKVImportBaseComponent::ShowProgress(const std::string& caption, const std::string& status,
                                          bool showCounters, bool animated, const std::string& deletedCaption,
                                          const std::string& updatedCaption, const std::string& addedCaption,
                                          const std::string& errorsCaption, const std::string& processedCaption,
                                          const std::string& cancelCaption)
{
    // Removes a window left from an earlier call, since progress_ holds just one.
    HideProgress();
    try {
        auto* window = new TfrmKVIProcess();
        progress_ = window;
        // No count within the bar's range gives -1 percent, so the first UpdateProgress writes its
        // labels even before the refresh interval is over.
        progressPercent_ = -1;
        QApplication::processEvents();
        if (showCounters) {
            window->lblDeleted->setText(QString::fromStdString(deletedCaption));
            window->lblUpdated->setText(QString::fromStdString(updatedCaption));
            window->lblAdded->setText(QString::fromStdString(addedCaption));
            window->lblErrors->setText(QString::fromStdString(errorsCaption));
            window->lblProcessed->setText(QString::fromStdString(processedCaption));
        } else {
            // This height must be set before the block for windows without animation, which
            // subtracts from the current height.
            window->setFixedHeight(88);
            window->pnlCounters->hide();
            window->btnCancel->move(window->btnCancel->x(), 55);
        }
        window->setWindowTitle(QString::fromStdString(caption));
        window->lblStatus->setText(QString::fromStdString(status));
        window->btnCancel->setText(QString::fromStdString(cancelCaption));
        if (!animated) {
            int animationHeight = window->Animate->height();
            window->Animate->hide();
            window->lblStatus->move(window->lblStatus->x(), 4);
            QProgressBar* bar = window->ProgressBar;
            bar->move(bar->x(), window->lblStatus->y() + window->lblStatus->height() + 1);
            // Puts the button's lower edge one bar height below the bar. With the bar at 21 and 16
            // high and a button 25 high, the top is 21 + 32 - 25 = 28. This replaces the position
            // given above when the counters are hidden.
            int buttonTop = bar->y() + 2 * bar->height() - window->btnCancel->height();
            window->btnCancel->move(window->btnCancel->x(), buttonTop);
            window->pnlCounters->move(window->pnlCounters->x(), buttonTop + 3);
            window->setFixedHeight(window->height() - animationHeight);
        }
        window->show();
        QApplication::processEvents();
        // Starts the refresh interval from the moment the window is drawn.
        progressShown_.start();
        return true;
    } catch (const std::exception&) {
        // Removes the half-built window before the message appears; the caller learns of the
        // failure from the false result.
        delete progress_.data();
        ui::MessageDlg(SCantCreateProcessDialog, ui::TMsgDlgType::mtError, {ui::TMsgDlgBtn::mbOK});
        return false;
    }
}

void TKVImportBaseComponent::SetProgressRange(int min, int max, int position)
{
    if (!progress_)
        return;
    // The range goes first because QProgressBar ignores a value outside its current range.
    progress_->ProgressBar->setRange(min, max);
    progress_->ProgressBar->setValue(position);
    // Qt shows a range of 0 to 0 as a busy bar, so the bar is hidden in that case.
    progress_->ProgressBar->setVisible(min != 0 || max != 0);
}

bool TKVImportBaseComponent::UpdateProgress(const std::string& status, int processed, int updated, int deleted,
                                            int added, int errors)
{
    if (!progress_)
        return false;
    // Drawn (and a Cancel press seen) a few times a second at most, and the
    // counters written only then or when the bar's percentage moves: the
    // bar repaints itself at once on a new value, and per record that costs
    // more than importing the record. A cleared timer (the run's end) always
    // writes, so the final counts are exact.
    constexpr qint64 kRefreshMs = 50;
    const bool due = !progressShown_.isValid() || progressShown_.elapsed() >= kRefreshMs;
    QProgressBar* bar = progress_->ProgressBar;
    // Counted in 64 bits, as multiplying by 100 overflows an int from 21,474,837 records on. With
    // a range of 0 to 50,000, record 12,345 gives 24 percent, and 25 is reached at 12,500. An
    // empty range gives 0 instead of dividing by zero.
    const qint64 span = qint64(bar->maximum()) - bar->minimum();
    const int percent = span > 0 ? int((qint64(processed) - bar->minimum()) * 100 / span) : 0;
    // Still true, since the result tells only whether a window exists; a cancel is asked for
    // through ProgressCancelled.
    if (!due && percent == progressPercent_)
        return true;
    progressPercent_ = percent;
    progress_->lblStatus->setText(QString::fromStdString(status));
    bar->setValue(processed);
    progress_->lblTotalImported->setText(QString::number(processed));
    progress_->lblTotalUpdated->setText(QString::number(updated));
    progress_->lblTotalDeleted->setText(QString::number(deleted));
    progress_->lblTotalAdded->setText(QString::number(added));
    progress_->lblTotalErrors->setText(QString::number(errors));
    // Processing events is what lets a press of Cancel arrive during a long import. The timer
    // restarts after the drawing, so the time it takes is not counted in the next interval.
    if (due) {
        progress_->repaint();
        QApplication::processEvents();
        progressShown_.start();
    }
    return true;
}

// False means there was no window to close, so calling it twice does no harm.
bool TKVImportBaseComponent::HideProgress()
{
    if (!progress_)
        return false;
    delete progress_.data();
    QApplication::processEvents();
    return true;
}

// Without a window nothing counts as cancelled, so a run that shows no progress is not stopped by
// this test.
bool TKVImportBaseComponent::ProgressCancelled() const
{
    return progress_ && progress_->Cancelled();
}

} // namespace tavix::importer
