// The run: Execute with its checks and result, the mapping lists, the record
// loop with key search, action table, apply stage and generated SQL, and the
// handling of failed records.
#include "import/KVIBase.h"

#include "import/ImpCnst.h"
#include "import/KVIStat.h"
#include "platform/sys/Format.h"
#include "platform/sys/FormatSettings.h"
#include "platform/sys/TextRoutines.h"
#include "platform/sys/VariantArray.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QPushButton>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tavix::importer {

namespace {

// Carries out an import from start to outcome. Execute checks the settings, opens the source,
// settles the mappings and turns the result of ImportRecords into a message. ImportRecords reads
// one source record at a time, looks for its key in the destination, lets the mode choose an
// action and then either writes the dataset or puts an SQL statement into the statistic. The
// counters and the list of refused records in that statistic are the state shared by the loop, the
// progress window and the final report. A failed record is counted and noted, and normally the
// loop goes on.
bool IsPlainIdentifier(const std::string& name)
{
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

// Quotes inside the text are doubled so that they do not end it early: a"b becomes "a""b".
std::string DoubleQuoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

// A table or field name as generated SQL writes it.
std::string SQLName(const std::string& name)
{
    // ORDER_1 is written as it is, "Order Date" in quotes. An empty name stays empty instead of
    // turning into a pair of quotes.
    return name.empty() || IsPlainIdentifier(name) ? name : DoubleQuoted(name);
}

// A decimal number as SQL reads it: digits, one optional ".", an exponent.
bool IsSQLNumber(const std::string& text)
{
    size_t i = 0, n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i])))
        ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i, ++digits;
    }
    // Digits on either side of the point will do, so "5." and ".5" pass, while "-" and "." fail.
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exponent = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i, ++exponent;
        if (exponent == 0)
            return false;
    }
    // Anything left over refuses the text, as in "1,5" or "12 kg".
    return i == n;
}

bool IsNumericField(const db::TField* field)
{
    using F = db::TFieldType;
    // A missing field counts as not numeric, which makes SQLValue write its value in quotes.
    switch (field ? field->DataType() : F::ftUnknown) {
    case F::ftSmallint:
    case F::ftInteger:
    case F::ftWord:
    case F::ftAutoInc:
    case F::ftFloat:
    case F::ftCurrency:
    case F::ftBCD: return true;
    default: return false;
    }
}

// The first count UTF-8 characters.
std::string FirstChars(const std::string& text, size_t count)
{
    size_t i = 0;
    for (size_t chars = 0; i < text.size() && chars < count; ++chars) {
        ++i;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Skipping them with their lead
        // byte keeps the cut from falling inside a character.
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return text.substr(0, i);
}

// Whether a value reads as empty text, without formatting numbers to find out.
bool BlankValue(const Variant& value)
{
    using T = sys::TVarType;
    switch (value.VarType()) {
    case T::varEmpty:
    case T::varNull: return true;
    case T::varSmallint:
    case T::varInteger:
    case T::varSingle:
    case T::varDouble:
    case T::varCurrency:
    case T::varBoolean:
    case T::varShortInt:
    case T::varByte:
    case T::varWord:
    case T::varLongWord:
    // Numbers and truth values are never blank, so 0 and False are written to the field and do not
    // clear it.
    case T::varInt64: return false;
    // Any day but the epoch itself prints its date.
    case T::varDate: return value.AsDouble() == 0 && sys::VarToStr(value).empty();
    case T::varString: return value.RawString().empty();
    default: return sys::VarToStr(value).empty();
    }
}

// The unknown action means that the record is passed over: an update or delete without a match, or
// an append of new records alone that finds one.
TKVIAction DecideAction(TImportMode mode, bool exist)
{
    switch (mode) {
    case TImportMode::imAppend:
    case TImportMode::imCopy: return TKVIAction::iaAdd;
    case TImportMode::imUpdate: return exist ? TKVIAction::iaUpdate : TKVIAction::iaUnknown;
    case TImportMode::imAppendUpdate: return exist ? TKVIAction::iaUpdate : TKVIAction::iaAdd;
    case TImportMode::imDelete: return exist ? TKVIAction::iaDelete : TKVIAction::iaUnknown;
    case TImportMode::imAppendNewOnly: return exist ? TKVIAction::iaUnknown : TKVIAction::iaAdd;
    }
    return TKVIAction::iaUnknown;
}

// The states in which field values may be set. The record loop uses this to decide whether to fill
// fields, whether to post and whether a failed record has to be cancelled.
bool Writing(db::TDataSetState state)
{
    return state == db::TDataSetState::dsEdit || state == db::TDataSetState::dsInsert ||
           state == db::TDataSetState::dsSetKey;
}

} // namespace

// Append and copy add every record without looking for an existing one, so they need neither keys
// nor an index.
bool TKVImportBaseComponent::UsesKeys() const
{
    return Mode == TImportMode::imUpdate || Mode == TImportMode::imAppendUpdate || Mode == TImportMode::imDelete ||
           Mode == TImportMode::imAppendNewOnly;
}

// The dataset is asked for anew at each use because it can go away during a run, for instance in
// an event handler. The exception then ends the work in place of a null reference.
db::TDataSet& TKVImportBaseComponent::Destination() const
{
    if (db::TDataSet* dataSet = DataSet())
        return *dataSet;
    throw sys::Exception(SDataSetGone);
}

void TKVImportBaseComponent::Execute()
{
    // Compiled sources live for one run: settings may change between runs.
    ForgetCompiledSources();
    // A destructor does this so that it also happens on the early return and on every exception
    // below.
    struct ForgetCompiled {
        TKVImportBaseComponent& component;
        ~ForgetCompiled() { component.ForgetCompiledSources(); }
    } forget{*this};
    // This result stands if the run ends before the source is opened, through a missing property
    // or a declined parameter dialog.
    statistic_.Result = TKVIResult::irUnknown;
    if (OnBeforeExecute)
        OnBeforeExecute(*this);
    std::string missing;
    // The properties are checked after OnBeforeExecute, so its handler may still fill them in.
    if (GetMissingProperty(missing))
        throw sys::Exception(sys::Format(SPropertyNotSpecified, {missing}));
    if (DatasetKeys.empty() && UsesKeys())
        throw sys::Exception(sys::Format(SPropertyNotSpecified, {std::string("DatasetKeys")}));
    if (!AskParameters())
        return;
    // A source that cannot be opened is reported to the caller by exception. Later failures are
    // caught below and end up in the message and the result.
    try {
        OpenSource();
    } catch (...) {
        statistic_.Result = TKVIResult::irFailed;
        throw;
    }

    // Marks mappings made by AutoMap for this run. They are dropped at the end, so the next run
    // maps afresh.
    bool runMappings = false;
    bool waitCursor = Options.Contains(TKVIOption::soWaitCursor);
    std::string message;
    aborted_ = false;
    try {
        if (waitCursor)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        if (AnimatedStatus)
            ShowProgress(TitleStatus, SImporting, Options.Contains(TKVIOption::soExtendedStatistic),
                         Options.Contains(TKVIOption::soUseAnimatedControl), SCaptionDeleted, SCaptionUpdated,
                         SCaptionAdded, SCaptionErrors, SCaptionProcessed, SCaptionCancel);
        // With no mappings given, the source's columns are set up and OnCreateStructure may supply
        // mappings. AutoMap steps in if there are still none.
        if (mappings_.empty()) {
            columns_.Clear();
            CreateColumns();
            if (OnCreateStructure)
                OnCreateStructure(*this, columns_);
            if (mappings_.empty()) {
                runMappings = true;
                AutoMap();
            }
        }
        ImportRecords();
        // Cancellation is tested first, so a cancelled run is reported as such even with errors.
        // Otherwise, 5 errors in 5 records make a failure, while 4 errors in 5 count as executed
        // with some refused.
        if (ProgressCancelled() || aborted_) {
            message = SImportCanceled;
            statistic_.Result = TKVIResult::irCanceled;
        } else if (statistic_.TotalErrors > 0 && statistic_.TotalErrors >= statistic_.TotalImported) {
            // A run that refused every record it read did nothing it was
            // asked to: it is no success, however cleanly it went through.
            message = std::string(SImportFailed) + "\n" + SImportAllRefused;
            statistic_.Result = TKVIResult::irFailed;
        } else {
            // Refused rows are no success either, though the rest stays written.
            message = statistic_.TotalErrors > 0 ? SImportSomeRefused : SImportCompleted;
            statistic_.Result = TKVIResult::irExecuted;
        }
    } catch (const std::exception& error) {
        message = std::string(SImportFailed) + "\n" + error.what();
        statistic_.Result = TKVIResult::irFailed;
    }
    // The clean-up stands after the try block, so it follows a failure as well as a success.
    if (runMappings)
        mappings_.clear();
    // The cursor is restored before FinishRun, which may wait for the user.
    if (waitCursor)
        QApplication::restoreOverrideCursor();
    // The source stays open until the user has dismissed the outcome, and OnAfterExecute comes
    // last, when the result and counts are final.
    FinishRun(message);
    CloseSource();
    if (OnAfterExecute)
        OnAfterExecute(*this);
}

// Joins the message, the four counts and, if records were refused, the ones that were noted. The
// progress window and the message box show the same text.
std::string TKVImportBaseComponent::OutcomeText(const std::string& message) const
{
    const TKVIStatistic& stat = statistic_;
    std::string text = message + "\n"
        + sys::Format(SImportCounts, {stat.TotalAdded, stat.TotalUpdated, stat.TotalDeleted, stat.TotalErrors});
    if (!stat.Refused.empty()) {
        text += std::string("\n") + SImportFirstRefused;
        for (const TKVIStatistic::TRefusedRecord& row : stat.Refused)
            text += "\n" + row.Text();
    }
    return text;
}

std::string TKVIStatistic::TRefusedRecord::Text() const
{
    // An error tied to a field names the field and the refused value; any other shows its message
    // alone.
    const std::string why = Field.empty() ? Message : sys::Format(SImportRefusedValue, {Field, Value, Message});
    return sys::Format(SImportRefusedRow, {Record, why});
}

void TKVImportBaseComponent::NoteRefused(const std::exception& error, const db::TField* field, const Variant& value)
{
    // Only the first refused records are kept for the report. TotalErrors is counted by the
    // callers and goes on past this limit.
    if (statistic_.Refused.size() >= TKVIStatistic::kRefusedShown)
        return;
    TKVIStatistic::TRefusedRecord refused;
    // The loop raises TotalImported before it reads a record, so this is the record's own number,
    // starting at 1.
    refused.Record = statistic_.TotalImported;
    refused.Message = error.what();
    if (field) {
        refused.Field = field->FieldName();
        refused.Value = value.IsClear() ? std::string() : sys::VarToStr(value);
    }
    statistic_.Refused.push_back(std::move(refused));
}

void TKVImportBaseComponent::FinishRun(const std::string& message)
{
    const std::string outcome = OutcomeText(message);
    if (AnimatedStatus) {
        progressShown_.invalidate();  // the final counts are always drawn
        // The total is passed here where the loop passes the number of records read so far.
        UpdateProgress(message, statistic_.TotalCount, statistic_.TotalUpdated, statistic_.TotalDeleted,
                       statistic_.TotalAdded, statistic_.TotalErrors);
        if (progress_) {
            // The cancel button now serves as OK, so in the wait below Cancelled() means that the
            // user has acknowledged the outcome.
            progress_->btnCancel->setText(SCaptionOK);
            // Only a clean run may close by itself: after a cancel, a failure
            // or refused rows the window waits for OK, since rows written
            // before stay and the user is told how many.
            const bool clean = statistic_.Result == TKVIResult::irExecuted && statistic_.TotalErrors == 0;
            if (!Options.Contains(TKVIOption::soAutoCloseStatistic) || !clean) {
                progress_->ShowOutcome(QString::fromStdString(outcome));
                // Processing events can remove the window, so the pointer is tested again on each
                // round. The 50 milliseconds limit each wait for events.
                while (progress_ && !progress_->Cancelled() && progress_->isVisible())
                    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            }
        }
        HideProgress();
    } else if (Options.Contains(TKVIOption::soShowMessage)) {
        // This box takes the place of the progress window and never appears together with it. A
        // cancelled or failed run, or a single refused record, turns it into a warning.
        const auto icon = statistic_.Result == TKVIResult::irExecuted && statistic_.TotalErrors == 0
                              ? ui::TMsgDlgType::mtInformation
                              : ui::TMsgDlgType::mtWarning;
        ui::MessageDlg(QString::fromStdString(outcome), icon, {ui::TMsgDlgBtn::mbOK});
    }
}

// Splits the "field=source" lines into column and key lists. Field names are trimmed and put in
// upper case, so later comparisons disregard case: "Id = code" gives the name "ID" and the source
// "code".
void TKVImportBaseComponent::BuildMappings()
{
    keyMappings_.clear();
    columnMappings_.clear();
    auto sourceOf = [this](const std::string& line) {
        size_t eq = line.find('=');
        std::string source = eq == std::string::npos ? std::string() : sys::Trim(line.substr(eq + 1));
        // The cut counts characters, not bytes, so a name beyond ASCII also keeps ten characters.
        return TruncateSourceNames() ? FirstChars(source, 10) : source;
    };
    auto nameOf = [](const std::string& line) {
        return sys::AnsiUpperCase(sys::Trim(line.substr(0, line.find('='))));
    };
    for (const std::string& line : mappings_) {
        std::string source = sourceOf(line);
        // A line with no source after "=", or with no "=" at all, makes no column entry.
        if (!source.empty())
            columnMappings_.push_back({nameOf(line), source, Variant::Null(), -1});
    }
    if (DatasetKeys.empty() || !UsesKeys())
        return;
    std::string keys = sys::AnsiUpperCase(DatasetKeys);
    // Takes the keys apart at ";" in the order of DatasetKeys, which is the order the key values
    // are later handed to the search. A key takes the first mapping line of its name, and a key
    // without a line is left out.
    for (size_t start = 0; start <= keys.size();) {
        size_t end = keys.find(';', start);
        std::string key = keys.substr(start, end == std::string::npos ? std::string::npos : end - start);
        for (const std::string& line : mappings_)
            if (nameOf(line) == key) {
                keyMappings_.push_back({key, sourceOf(line), Variant::Null(), -1});
                break;
            }
        // The last key has no ";" after it, so the loop ends here and not through its condition.
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

// Merges columns and keys into one list of bound fields, so that a field used as both has one
// entry. It needs the lists from BuildMappings and must run again whenever they change, since they
// refer to each other by position.
void TKVImportBaseComponent::BindFields()
{
    boundFields_ = columnMappings_;
    for (const TKVIMapping& key : keyMappings_) {
        auto same = std::find_if(boundFields_.begin(), boundFields_.end(),
                                 [&](const TKVIMapping& entry) { return entry.Name == key.Name; });
        // Where a column and a key share a name, the key's entry with its source replaces the
        // column's.
        if (same != boundFields_.end())
            *same = key;
        else
            boundFields_.push_back(key);
    }
    db::TDataSet* dataSet = DataSet();
    for (TKVIMapping& entry : boundFields_) {
        db::TField* field = dataSet ? dataSet->FindField(entry.Name) : nullptr;
        // In this list Index is the field's position in the dataset. In the column and key lists
        // it is the position in this list. In both, -1 means that there is none.
        entry.Index = field ? dataSet->Fields().IndexOf(field) : -1;
        entry.Value = Variant::Null();
    }
    auto bind = [this](std::vector<TKVIMapping>& list) {
        for (TKVIMapping& entry : list) {
            entry.Index = -1;
            for (size_t i = 0; i < boundFields_.size(); ++i)
                if (boundFields_[i].Name == entry.Name) {
                    entry.Index = int(i);
                    break;
                }
        }
    };
    bind(columnMappings_);
    bind(keyMappings_);
    boundSources_.assign(boundFields_.size(), nullptr);
    // The last entry to take a bound field's value, in the order ReadRecord
    // hands them out.
    takesLast_.assign(columnMappings_.size() + keyMappings_.size(), false);
    std::vector<bool> taken(boundFields_.size(), false);
    std::size_t taker = takesLast_.size();
    // The slots hold the columns first and then the keys, so walking both backwards meets the last
    // taker first. With columns A and B and a key A, slot 2 (key A) and slot 1 (B) are marked, and
    // slot 0 (column A) is not, because A is already taken.
    for (auto* list : {&keyMappings_, &columnMappings_})
        for (auto entry = list->rbegin(); entry != list->rend(); ++entry) {
            --taker;
            if (entry->Index >= 0 && size_t(entry->Index) < taken.size() && !taken[size_t(entry->Index)]) {
                taken[size_t(entry->Index)] = true;
                takesLast_[taker] = true;
            }
        }
}

// A null becomes NULL, a valid number in a numeric field is written bare, and everything else goes
// in double quotes.
std::string TKVImportBaseComponent::SQLValue(const Variant& value, const db::TField* field) const
{
    if (value.IsNull())
        return "NULL";
    if (IsNumericField(field)) {
        // Numbers are written with "." whatever the regional settings say.
        sys::FormatSettingsGuard english(sys::TFormatSettings::English());
        std::string text = sys::VarToStr(value);
        // The text is checked because a numeric field may still be given something else: 1.5 is
        // written as it is, "12 kg" in quotes.
        if (IsSQLNumber(text))
            return text;
        return DoubleQuoted(text);
    }
    return DoubleQuoted(sys::VarToStr(value));
}

// Decides whether a failed record ends the run. Returning lets the loop go on with the next
// record; rethrowing the stored pointer keeps the exception's original type on its way to Execute.
void TKVImportBaseComponent::HandleRecordError(const std::exception& error, std::exception_ptr failure)
{
    // A destination that went away ends the run: nothing more can be written.
    if (!DataSet())
        std::rethrow_exception(failure);
    // AbortOnProblem is just the starting value for the handler's answer, so without a handler it
    // is not consulted.
    if (!OnErrorEvent)
        return;
    bool abort = AbortOnProblem;
    OnErrorEvent(*this, error, abort);
    if (abort)
        std::rethrow_exception(failure);
}

void TKVImportBaseComponent::ImportRecords()
{
    // The order matters: BindFields works on the lists that BuildMappings fills.
    BuildMappings();
    BindFields();
    transactionOpen_ = false;
    db::TDataSet& dataSet = Destination();
    // The matching EnableControls is in finish, which runs on both ways out of the loop.
    dataSet.DisableControls();
    const bool apply = ActionKind == TKVIActionKind::akDatasetApply;
    TKVIStatistic& stat = statistic_;

    databaseBatch_ = nullptr;
    // Shared by the normal and the failing end. The flag tells EndCommitBatches which of the two
    // it is.
    auto finish = [this](bool failed) {
        keyIndex_.Clear();
        EndCommitBatches(failed);
        // A destination destroyed during the run is not touched again.
        if (db::TDataSet* still = DataSet()) {
            still->First();
            still->EnableControls();
        }
    };

    try {
        // The counters are reset here and not in Execute, inside the block whose failure still
        // runs finish.
        stat.TotalCount = stat.TotalImported = stat.TotalAdded = 0;
        stat.TotalDeleted = stat.TotalUpdated = stat.TotalErrors = 0;
        stat.LastAction = TKVIAction::iaUnknown;
        stat.SQLText.clear();
        stat.Refused.clear();
        const std::string table = SQLName(GetTableName());

        // A copy replaces the destination's contents, so the old rows go before the first record
        // is read.
        if (Mode == TImportMode::imCopy) {
            dataSet.First();
            if (apply) {
                // Eof after a delete says nothing about the rows left (an
                // engine table with no grid reports it after the first one):
                // the destination is emptied from its first row until none is left.
                while (!dataSet.IsEmpty()) {
                    dataSet.Delete();
                    ++stat.TotalDeleted;
                    dataSet.First();
                }
            } else {
                // Without direct writing nothing is deleted; the statement is merely made
                // available in the statistic.
                stat.SQLText = "DELETE FROM " + table;
            }
        }

        // Built once, so no record of the run scans the destination.
        keyIndex_.Clear();
        if (apply && UsesKeys() && !keyMappings_.empty())
            keyIndex_.Build(dataSet, DatasetKeys);

        First();
        // RowLast caps the total: 500 records with RowLast at 100 give 100. The total serves the
        // progress display, while HasRecord ends the loop.
        stat.TotalCount = std::min(RecordCount(), RowLast);
        if (AnimatedStatus)
            SetProgressRange(0, stat.TotalCount, 0);
        aborted_ = false;
        int refresh = 0;
        // The sign of CommitCount plays no part here, and 0 means no batches.
        const int commitEvery = std::abs(CommitCount);
        while (!aborted_ && !ProgressCancelled() && HasRecord()) {
            if (AnimatedStatus && refresh >= stat.UpdateStep) {
                UpdateProgress(SImporting, stat.TotalImported, stat.TotalUpdated, stat.TotalDeleted,
                               stat.TotalAdded, stat.TotalErrors);
                refresh = 0;
                // Called for its check alone: a destination that went away while progress was
                // drawn ends the run here.
                Destination();
                // Tested again after the display was updated, so a cancel noticed there stops the
                // run before another record is counted.
                if (ProgressCancelled())
                    break;
            }
            ++refresh;
            // Counted before the record is read, so records that fail or are passed over are
            // included, and NoteRefused gets the right number.
            ++stat.TotalImported;
            stat.LastAction = TKVIAction::iaUnknown;
            // The batch changes before this record is handled: with a CommitCount of 100, record
            // 100 is the first of a new batch.
            if (commitEvery != 0 && stat.TotalImported % commitEvery == 0) {
                FinishCommitBatch();
                StartCommitBatch(&Destination());
            }

            // Stays false when ReadRecord declines the record or something fails before an action
            // is chosen. Such a record writes nothing but still reaches OnAfterRecordEvent and
            // Next.
            bool decided = false;
            std::string condition;
            try {
                if (ReadRecord()) {
                    bool exist = false;
                    // Without a mapped key there is no search and exist stays false, so an
                    // append-or-update run adds the record.
                    if (UsesKeys() && !DatasetKeys.empty() && !keyMappings_.empty()) {
                        db::TVariantArray keyValues;
                        for (const TKVIMapping& key : keyMappings_)
                            keyValues.push_back(key.Value);
                        // The condition is needed for generated SQL alone. A numeric ID of 7 and
                        // an empty CODE give (ID=7) AND (CODE IS NULL), because a comparison with
                        // NULL by "=" never holds in SQL.
                        if (!apply) {
                            for (const TKVIMapping& key : keyMappings_) {
                                if (!condition.empty())
                                    condition += " AND ";
                                const db::TField* field = nullptr;
                                if (key.Index >= 0 && boundFields_[size_t(key.Index)].Index >= 0)
                                    field = Destination().Fields()[boundFields_[size_t(key.Index)].Index];
                                condition += key.Value.IsNull()
                                                 ? "(" + SQLName(key.Name) + " IS NULL)"
                                                 : "(" + SQLName(key.Name) + "=" + SQLValue(key.Value, field) + ")";
                            }
                        }
                        // A single key is passed to the event as a plain value, several as one
                        // array.
                        Variant values = keyValues.size() == 1 ? keyValues.front() : sys::VarArrayOf(keyValues);
                        // Both flags start true, so an unchanged answer leads to the search. A
                        // handler can set exist to false to report no match, or clear only
                        // executeLocate to report a match it has found itself. In the latter case
                        // it must have moved to that record, since Edit and Delete act on the
                        // current one.
                        exist = true;
                        bool executeLocate = true;
                        if (OnLocateRecord)
                            OnLocateRecord(*this, DatasetKeys, values, exist, executeLocate);
                        // TryLocate's return value tells whether the index could answer, and exist
                        // receives the answer. Locate is the slower way for the rest.
                        if (exist && executeLocate && !keyIndex_.TryLocate(keyValues, exist))
                            exist = Destination().Locate(DatasetKeys, keyValues, {});
                    }
                    // The event comes after the search but before the decision. An exception from
                    // its handler makes this a failed record.
                    if (OnBeforeUpdate)
                        OnBeforeUpdate(*this);
                    stat.LastAction = DecideAction(Mode, exist);
                    decided = true;
                }
            } catch (const std::exception& error) {
                // Failed reads, searches and decisions are failed records too.
                ++stat.TotalErrors;
                NoteRefused(error);
                HandleRecordError(error, std::current_exception());
            }

            if (decided) {
                // Remembers which counter was raised, so that the error path can take back exactly
                // that one.
                int32_t* raised = nullptr;
                // The field being set and its value, so that a value it
                // refuses is named. A value the field-update event changed
                // is a copy; any other is the column entry's own.
                db::TField* setting = nullptr;
                Variant changed;
                const Variant* settingValue = nullptr;
                try {
                    db::TDataSet& target = Destination();
                    switch (stat.LastAction) {
                    case TKVIAction::iaAdd:
                        if (apply)
                            target.Append();
                        raised = &stat.TotalAdded;
                        break;
                    case TKVIAction::iaUpdate:
                        if (apply) {
                            // The index hears of the edit before it starts and again after the
                            // post, as the key values may change in between.
                            keyIndex_.Editing();
                            target.Edit();
                        }
                        raised = &stat.TotalUpdated;
                        break;
                    case TKVIAction::iaDelete:
                        if (apply) {
                            // The index is told before and after. If Delete throws, Deleted is not
                            // reached and the index is not told that the row is gone.
                            keyIndex_.Deleting();
                            target.Delete();
                            keyIndex_.Deleted();
                        }
                        raised = &stat.TotalDeleted;
                        break;
                    case TKVIAction::iaUnknown: break;
                    }
                    // The action is counted before the fields are written; the catch block below
                    // undoes this if the write fails.
                    if (raised)
                        ++*raised;
                    // With direct writing, a record that was passed over or deleted has opened no
                    // edit, so its fields are skipped. For generated SQL the fields are visited
                    // whatever the action.
                    bool writing = apply ? Writing(target.State()) : true;
                    std::string names, values;
                    for (const TKVIMapping& column : columnMappings_) {
                        // The position leads from the column to the bound field and from there to
                        // the dataset's field. A -1 at either step means that there is nothing to
                        // set.
                        if (!writing || column.Index < 0 || boundFields_[size_t(column.Index)].Index < 0)
                            continue;
                        db::TField* field = target.Fields()[boundFields_[size_t(column.Index)].Index];
                        const Variant* given = &column.Value;
                        // BLOB fields are left out of generated SQL unless the event handler
                        // accepts them.
                        bool accept = apply || !field->IsBlob();
                        if (OnBeforeFieldUpdate) {
                            changed = column.Value;
                            OnBeforeFieldUpdate(*this, field, changed, accept);
                            given = &changed;
                        }
                        if (!accept)
                            continue;
                        const Variant& value = *given;
                        if (apply) {
                            // Set just before the assignment and cleared right after it, so an
                            // error from Post or from an event is not blamed on the last field.
                            setting = field;
                            settingValue = given;
                            // A blank value clears the field, so an empty text is not passed on
                            // for conversion to, say, a number.
                            if (BlankValue(value))
                                field->Clear();
                            else if (field->DataType() == db::TFieldType::ftLargeint)
                                field->SetAsString(sys::VarToStr(value));
                            else
                                field->SetValue(value);
                            setting = nullptr;
                        } else {
                            if (!names.empty())
                                names += ", ";
                            names += SQLName(field->FieldName());
                            if (!values.empty())
                                values += ", ";
                            // An insert needs names and values as two parallel lists, an update
                            // one list of pairs such as ID=7, NAME="Ann".
                            if (stat.LastAction == TKVIAction::iaUpdate)
                                values += SQLName(field->FieldName()) + "=";
                            values += SQLValue(value, field);
                        }
                    }
                    // The state is read again because an event handler may have posted or
                    // cancelled the record in the meantime.
                    if (apply && Writing(target.State())) {
                        const bool adding = stat.LastAction == TKVIAction::iaAdd;
                        target.Post();
                        keyIndex_.Posted(adding);
                    } else if (!apply) {
                        // Updates and deletes always carry a condition: they require exist, which
                        // can become true only where at least one key has been added to it. An
                        // insert ignores it.
                        std::string where = condition.empty() ? std::string() : " WHERE " + condition;
                        switch (stat.LastAction) {
                        case TKVIAction::iaAdd:
                            stat.SQLText = "INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")";
                            break;
                        case TKVIAction::iaUpdate: stat.SQLText = "UPDATE " + table + " SET " + values + where; break;
                        case TKVIAction::iaDelete: stat.SQLText = "DELETE FROM " + table + where; break;
                        case TKVIAction::iaUnknown: stat.SQLText.clear(); break;
                        }
                    }
                } catch (const std::exception& error) {
                    db::TDataSet* target = DataSet();
                    // Drops the half-filled record, so the next one does not start inside this
                    // one's edit.
                    if (apply && target && Writing(target->State()))
                        target->Cancel();
                    ++stat.TotalErrors;
                    if (raised)
                        --*raised;
                    // The field is null if the failure came from outside a field assignment, and
                    // NoteRefused then ignores the value.
                    NoteRefused(error, setting, settingValue ? *settingValue : Variant());
                    HandleRecordError(error, std::current_exception());
                }
            }

            // Cleared before the event, so the handler's answer for this record decides. The loop
            // tests it after Next.
            aborted_ = false;
            if (OnAfterRecordEvent)
                OnAfterRecordEvent(*this, aborted_);
            Next();
        }
    } catch (...) {
        // The controls and batches are settled first; the exception then goes on to Execute, which
        // turns it into the failure message.
        finish(true);
        throw;
    }
    finish(false);
}

} // namespace tavix::importer
