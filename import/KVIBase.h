// The root of the import family: the shared enumerations, the settings
// objects a component owns, and TKVImportBaseComponent, which runs an import
// record by record into a dataset (or generates SQL instead) through the
// virtual steps every importer fills in.
#pragma once

#include "import/CompiledSource.h"
#include "import/KeyIndex.h"
#include "import/KVIParameters.h"
#include "import/KVIPars.h"
#include "import/KVIStat.h"
#include "platform/db/DataSet.h"
#include "platform/db/DatabaseBatch.h"
#include "platform/db/DataSource.h"
#include "platform/sys/CodePages.h"

#include <QElapsedTimer>
#include <QPointer>

#include <iosfwd>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavix::importer {


enum class TTableTypeImport {
    teParadox, teDBase, teText, teHTML, teXLS, teWKS, teQuattro, teXML, teAccess,
    teWord, teADO, teSPSS, teADT, teTarn, teClarion, teClipboard, teWAB,
};
enum class TImportMode { imAppend, imUpdate, imAppendUpdate, imDelete, imCopy, imAppendNewOnly };
enum class TKVIActionKind { akDatasetApply, akGenerateSQL };
enum class TKVIResult { irUnknown, irExecuted, irCanceled, irFailed };
enum class TKVIAction { iaUnknown, iaAdd, iaUpdate, iaDelete };
enum class TKVIOption {
    soShowMessage, soExtendedStatistic, soSkipEmptyRow, soUseAnimatedControl, soWaitCursor, soAutoCloseStatistic,
};
enum class TKVITrimSpaces { tsNoTrim, tsTrimRight, tsTrimLeft, tsTrimLeftRight };
// csiUTF8: text sources are UTF-8 when their bytes are, else in the ANSI
// page; 8-bit formats read under it with the ANSI page.
enum class TKVICharacterSet { csiANSI_WINDOWS, csiASCII_MSDOS, csiUTF8 };
// csiUTF8 when the locale's character set is UTF-8, else ANSI (Windows).
TKVICharacterSet DefaultKVICharacterSet();
enum class TKVIDataType {
    itString, itInteger, itFloat, itDateTime, itDate, itTime, itBoolean, itBLOB, itMEMO, itGraphic,
};
enum class TKVIDateOrder { doMDY, doDMY, doYMD, doYDM, doDYM, doMYD };
enum class TKVIFieldDelimiter { fdNone, fdCustom, fdTab, fdSemicolon, fdComma, fdSpace };
enum class TKVITextQualifier { tqNone, tqCustom, tqQuot, tqApos };
enum class TKVIRecordSeparator { rsCustom, rsCRLF, rsCR, rsLF };

using TKVIOptions = db::TSet<TKVIOption>;
using TImportFormatTypes = db::TSet<TTableTypeImport>;

TKVIOptions DefaultKVIOptions();
TImportFormatTypes AllImportFormats();
// Upper case with the dot; empty for the kinds without a file.
std::string DefaultExtOfTableType(TTableTypeImport tableType);

class TKVIStatistic {
public:
    int32_t TotalCount = 0;
    int32_t TotalImported = 0;
    int32_t TotalAdded = 0;
    int32_t TotalDeleted = 0;
    int32_t TotalUpdated = 0;
    int32_t TotalErrors = 0;
    int32_t UpdateStep = 1;
    TKVIAction LastAction = TKVIAction::iaUnknown;
    std::string SQLText;
    TKVIResult Result = TKVIResult::irUnknown;
    // The first few records the run refused, each with the field and the
    // value that were refused where one was.
    struct TRefusedRecord {
        int32_t Record = 0;
        std::string Field;
        std::string Value;
        std::string Message;
        // "Row n: field F, value 'v': why", or "Row n: why".
        std::string Text() const;
    };
    std::vector<TRefusedRecord> Refused;
    static constexpr size_t kRefusedShown = 5;

    void Assign(const TKVIStatistic& source) { *this = source; }
};

class TKVIDataFormats {
public:
    TKVIDateOrder DateOrder = TKVIDateOrder::doMDY;
    char DateSeparator = '/';
    char TimeSeparator = ':';
    bool FourDigitYear = false;
    bool LeadingZerosInDate = false;
    std::string CustomDateTimeFormat;
    char ThousandSeparator = ',';
    char DecimalSeparator = '.';
    std::string CurrencyString = "$";
    std::string BooleanTrue = "True";
    std::string BooleanFalse = "False";
    bool UseRegionalSettings = false;

    // From FormatSettings(); keeps BooleanTrue and BooleanFalse.
    void ReadRegionalSettings();
    void Assign(const TKVIDataFormats& source) { *this = source; }
};

class TKVIColumn {
public:
    std::string FieldName;
    std::string Caption;
    TKVIDataType DataType = TKVIDataType::itString;
    int32_t Size = 0;
    int32_t Precision = 0;
    db::TAlignment Alignment = db::TAlignment::taLeftJustify;
};

class TKVIColumns {
public:
    int Count() const { return int(items_.size()); }
    TKVIColumn& Add();
    TKVIColumn& Items(int index) const;
    void Clear() { items_.clear(); }
    void Assign(const TKVIColumns& source);

private:
    std::vector<std::unique_ptr<TKVIColumn>> items_;
};

class TKVILoadCondition {
public:
    std::string LoadWhen;
    std::string SkipIf;
    void Assign(const TKVILoadCondition& source) { *this = source; }
};

// One entry of the run's mapping lists.
struct TKVIMapping {
    std::string Name;
    std::string Source;
    Variant Value;
    int Index = -1;
};

class TKVImportBaseComponent {
public:
    using TNotifyEvent = std::function<void(TKVImportBaseComponent& sender)>;
    using TKVIOnCreateStructure = std::function<void(TKVImportBaseComponent& sender, TKVIColumns& columns)>;
    using TKVIGetCellParamsEvent =
        std::function<void(TKVImportBaseComponent& sender, db::TField* field, Variant& value)>;
    using TKVIParsedValue = TKVIGetCellParamsEvent;
    using TBeforeRecordEvent = std::function<void(TKVImportBaseComponent& sender, const std::string& fields,
                                                  std::vector<TKVIMapping>& values, bool& accept)>;
    using TAfterRecordEvent = std::function<void(TKVImportBaseComponent& sender, bool& abort)>;
    using TLocateRecordEvent = std::function<void(TKVImportBaseComponent& sender, const std::string& keyFields,
                                                  const Variant& values, bool& exist, bool& executeLocate)>;
    using TBeforeFieldEvent =
        std::function<void(TKVImportBaseComponent& sender, db::TField* field, Variant& value, bool& accept)>;
    using TErrorEvent =
        std::function<void(TKVImportBaseComponent& sender, const std::exception& error, bool& abort)>;
    using TKVISpecificationEvent = std::function<void(TKVImportBaseComponent& sender, std::string& fileName)>;
    // Finds the dataset a LOOKUP names ("Owner.Component" or "Component");
    // null when nothing has that name.
    using TLookupResolver = std::function<db::TDataSet*(const std::string& name)>;

    TKVImportBaseComponent();
    virtual ~TKVImportBaseComponent();
    TKVImportBaseComponent(const TKVImportBaseComponent&) = delete;
    TKVImportBaseComponent& operator=(const TKVImportBaseComponent&) = delete;

    // The destination, watched through a data source of the component's own,
    // so a destroyed dataset reads as none.
    db::TDataSet* DataSet() const { return watch_.DataSet(); }
    void SetDataSet(db::TDataSet* value);

    std::vector<std::string>& Mappings() { return mappings_; }
    void SetMappings(const std::vector<std::string>& value) { mappings_ = value; }
    std::string DatasetKeys;
    TImportMode Mode = TImportMode::imAppend;
    TKVIActionKind ActionKind = TKVIActionKind::akDatasetApply;
    TKVIOptions Options = DefaultKVIOptions();
    TKVIDataFormats& DataFormats() { return dataFormats_; }
    TKVILoadCondition& LoadCondition() { return loadCondition_; }
    TKVIParameters& Parameters() { return parameters_; }
    TKVIStatistic& Statistic() { return statistic_; }
    TKVIColumns& Columns() { return columns_; }
    TKVICharacterSet CharacterSet = DefaultKVICharacterSet();
    TKVITrimSpaces TrimSpaces = TKVITrimSpaces::tsNoTrim;
    int32_t CommitCount = 300;
    bool AbortOnProblem = true;
    bool AnimatedStatus = true;
    std::string TitleStatus = "Importing...";
    std::string TableName;
    std::string SpecificationDir;
    bool UseDisplayNames = false;
    // The code pages that 8-bit sources decode with when they declare none:
    // the Windows page of the locale's language, and OEM 437.
    int AnsiCodePage = sys::SystemAnsiCodePage();
    int OemCodePage = 437;

    // Declared here, published by the importers that use them.
    std::string SourceFileName;
    bool Fixed = false;
    int32_t RowFirst = 1;
    int32_t RowLast = 2147483647;
    int32_t RowFieldNames = 1;
    TTableTypeImport TableType = TTableTypeImport::teText;
    TKVIFieldDelimiter FieldDelimiter() const { return fieldDelimiter_; }
    void SetFieldDelimiter(TKVIFieldDelimiter value);
    char FieldDelimiterCustom() const { return fieldDelimiterCustom_; }
    void SetFieldDelimiterCustom(char value);
    TKVITextQualifier TextQualifier() const { return textQualifier_; }
    void SetTextQualifier(TKVITextQualifier value);
    char TextQualifierCustom() const { return textQualifierCustom_; }
    void SetTextQualifierCustom(char value);
    TKVIRecordSeparator RecordSeparator() const { return recordSeparator_; }
    void SetRecordSeparator(TKVIRecordSeparator value);
    const std::string& RecordSeparatorCustom() const { return recordSeparatorCustom_; }
    void SetRecordSeparatorCustom(const std::string& value);

    TNotifyEvent OnBeforeExecute;
    TNotifyEvent OnAfterExecute;
    TKVIOnCreateStructure OnCreateStructure;
    TKVIGetCellParamsEvent OnGetCellParams;
    TKVIParsedValue OnParsedValue;
    TBeforeRecordEvent OnBeforeRecordEvent;
    TAfterRecordEvent OnAfterRecordEvent;
    TLocateRecordEvent OnLocateRecord;
    TNotifyEvent OnBeforeUpdate;
    TBeforeFieldEvent OnBeforeFieldUpdate;
    TErrorEvent OnErrorEvent;
    TNotifyEvent OnStartTransaction;
    TNotifyEvent OnFinishTransaction;
    TKVISpecificationEvent OnBeforeLoadSpecification;
    TKVISpecificationEvent OnAfterLoadSpecification;
    TKVISpecificationEvent OnBeforeSaveSpecification;
    TKVISpecificationEvent OnAfterSaveSpecification;
    TLookupResolver LookupResolver;

    // Copies the settings another component shares (not the run-only ones).
    virtual void Assign(const TKVImportBaseComponent& source);

    // Runs one import. Raises for a missing setting and for a source that
    // does not open; every later failure ends in Statistic().Result.
    void Execute();
    // The table name for generated SQL: TableName, else the dataset's.
    std::string GetTableName() const;
    // The code page an 8-bit source without a declared one decodes with.
    int SourceCodePage() const;
    // The code page of a text source without a byte-order mark (65001 for
    // UTF-8), and the page it falls back to when its bytes are no UTF-8 (0:
    // none, the user chose the page).
    int TextCodePage() const;
    int TextFallbackCodePage() const;
    std::string DateTimePattern() const;
    std::string TimePattern() const;
    int CurrentFieldIndex() const { return currentFieldIndex_; }

    // The expression language's answer for names it cannot evaluate itself.
    void EvaluateName(TKVIParser* sender, const std::string& eval, const TKVIArguments& args, int32_t argCount,
                      bool isChild, Variant& value, bool& done);
    // Computes every parameter's Value and asks for those to be asked; false
    // when the user cancels or a required parameter stays empty.
    bool AskParameters();

    // Specification files (.kvi), in SaveSpec.cpp. Save shows the name and
    // file dialog first when asked; nothing is written unless both names are
    // given, and the file is replaced only once the new one is complete.
    void SaveSpecification(std::string specName, std::string fileName, bool ask);
    // An empty name asks for the file. Raises "File %s not exist." for a name
    // no file carries, and for any value the settings cannot take (naming
    // key and value); such a file changes no setting.
    void LoadSpecification(std::string fileName);
    // The file's text, lines ended by CR LF, in UTF-8; raises for a value
    // holding a line break.
    void WriteSpecification(std::ostream& stream, const std::string& specName) const;

    // The progress window of the current run, or null.
    TfrmKVIProcess* ProgressWindow() const { return progress_; }
    bool ShowProgress(const std::string& caption, const std::string& status, bool showCounters, bool animated,
                      const std::string& deletedCaption, const std::string& updatedCaption,
                      const std::string& addedCaption, const std::string& errorsCaption,
                      const std::string& processedCaption, const std::string& cancelCaption);
    void SetProgressRange(int min, int max, int position);
    bool UpdateProgress(const std::string& status, int processed, int updated, int deleted, int added, int errors);
    bool HideProgress();
    bool ProgressCancelled() const;

protected:
    // The virtual steps, in their fixed order.
    virtual void ImportRecords();
    virtual void OpenSource();
    virtual void CloseSource() {}
    virtual void BindFields();
    virtual void BuildMappings();
    virtual bool ReadRecord();
    virtual void First() {}
    virtual void Next() {}
    virtual bool HasRecord() { return false; }
    virtual int RecordCount() { return 0; }
    virtual Variant GetEmptyValue() { return Variant::Null(); }
    virtual Variant GetSourceValue(const Variant& name) { return name; }
    // A plain mapping name (one word, no call, no parameter or user function
    // of that name) is asked here once per run: a slot of the source's
    // records that SlotValue reads for every record, or -1 to read the name
    // through GetSourceValue each time. SlotValue answers exactly what
    // GetSourceValue answers for the name.
    virtual int SourceSlot(const std::string&) { return -1; }
    virtual Variant SlotValue(int, const std::string& name) { return GetSourceValue(Variant(name)); }
    virtual void EvaluateColumn(const Variant& source, int fieldIndex, Variant& value);
    virtual bool TruncateSourceNames() { return false; }
    virtual bool GetMissingProperty(std::string& name);
    virtual bool HasEncodedBLOBs() { return false; }

public:
    virtual void ExecuteFromStream(std::istream* stream);
    // Opens the source, builds its columns anew and shows them to
    // OnCreateStructure, then closes the source (also on failure): how the
    // wizard learns the mappings a handler makes before any run.
    void CreateStructure();
    // The lines automatic mapping makes for the source as it stands, the
    // source opened and closed again and Mappings left as they were: how the
    // wizard offers a sheet's columns by their titles or positions.
    std::vector<std::string> AutomaticMappings();
    virtual std::string GetDefaultExt() const { return ".KVI"; }
    virtual std::string GetFileFilter() const;

protected:
    virtual void CreateColumns();
    virtual void AutoMap();

    // The source stream given to ExecuteFromStream; kept after the run.
    std::istream* SourceStream = nullptr;
    // Called by a descendant's constructor once its GetDefaultExt answers.
    void InitSourceFileName() { SourceFileName = "KVImport" + GetDefaultExt(); }
    // The base's missing property, else "SourceFileName" when it is empty:
    // the answer of every file-reading importer.
    bool GetMissingFileProperty(std::string& name);

    const std::vector<TKVIMapping>& BoundFields() const { return boundFields_; }

private:
    bool UsesKeys() const;
    db::TDataSet& Destination() const;
    void ConvertForField(db::TField& field, Variant& value, bool viaParser);
    std::string SQLValue(const Variant& value, const db::TField* field) const;
    void HandleRecordError(const std::exception& error, std::exception_ptr failure);
    void FinishRun(const std::string& message);
    // The outcome with the counts and the first refused rows: what the user
    // needs to know what the run left in the destination.
    std::string OutcomeText(const std::string& message) const;
    // Field is the destination field whose value was refused, or null when
    // the record failed as a whole (its reading, its key, its posting).
    void NoteRefused(const std::exception& error, const db::TField* field = nullptr,
                     const Variant& value = Variant());
    // Commit points (CommitPoints.cpp): the transaction events, and without a
    // handler of OnStartTransaction a transaction of the destination's
    // database per batch, so a batch is written at once and a run that
    // fails or is killed leaves the batches committed before it.
    void StartCommitBatch(db::TDataSet* destination);
    void FinishCommitBatch();
    void EndCommitBatches(bool failed);

    db::TDataSource watch_;
    std::vector<std::string> mappings_;
    TKVIDataFormats dataFormats_;
    TKVILoadCondition loadCondition_;
    TKVIParameters parameters_;
    TKVIStatistic statistic_;
    TKVIColumns columns_;
    TKVIFieldDelimiter fieldDelimiter_ = TKVIFieldDelimiter::fdTab;
    char fieldDelimiterCustom_ = '\t';
    TKVITextQualifier textQualifier_ = TKVITextQualifier::tqQuot;
    char textQualifierCustom_ = '"';
    TKVIRecordSeparator recordSeparator_ = TKVIRecordSeparator::rsCRLF;
    std::string recordSeparatorCustom_ = "\r\n";

    std::vector<TKVIMapping> keyMappings_;
    std::vector<TKVIMapping> columnMappings_;
    std::vector<TKVIMapping> boundFields_;
    int currentFieldIndex_ = -1;
    bool transactionOpen_ = false;
    // The open transaction of the destination's database that a batch
    // started, and the counters when it did (a rolled-back batch takes its
    // records out of them again).
    db::TDatabaseBatch* databaseBatch_ = nullptr;
    // The destination's records by key, for the key-matching modes.
    TKVIKeyIndex keyIndex_;
    int32_t batchAdded_ = 0;
    int32_t batchUpdated_ = 0;
    int32_t batchDeleted_ = 0;
    bool aborted_ = false;
    bool viaParser_ = true;
    QPointer<TfrmKVIProcess> progress_;
    // When the progress window was last drawn: drawing it for every record
    // costs far more than importing the record.
    QElapsedTimer progressShown_;
    // The bar's percentage the counters were last written at (-1: none yet).
    int progressPercent_ = -1;
    // A mapping source compiled for the run; a plain name also carries what
    // it was resolved to once, so records skip the expression language.
    struct TCompiledEntry {
        std::unique_ptr<TKVICompiledSource> Compiled;
        bool Plain = false;
        std::string Name;
        int Slot = -1;
    };
    using TCompiledSource = std::pair<const std::string, TCompiledEntry>;
    void ResolvePlainName(TCompiledEntry& entry);
    // EvaluateColumn's work on the source's text. known remembers the
    // compiled source between calls (ReadRecord keeps one per bound field),
    // so a record does not look every mapping source up by its text again.
    void EvaluateText(const std::string& text, Variant& value, TCompiledSource*& known);
    // Forgets the run's compiled sources and every pointer kept to them.
    void ForgetCompiledSources();
    // A name's value from the parameters or the source (by its slot when it
    // has one), shown to OnParsedValue.
    void SourceNameValue(const std::string& name, int slot, Variant& value);
    // EvaluateName's work after the name's value is found: the parsed-value
    // event, trimming, and the conversion for the current field.
    void FinishNameValue(bool isChild, Variant& value);
    // The run's mapping sources, each compiled once.
    std::unordered_map<std::string, TCompiledEntry> compiledSources_;
    // Each bound field's compiled source, by the bound field's place.
    std::vector<TCompiledSource*> boundSources_;
    // For each column entry, then each key entry: whether it is the last of
    // them that takes its bound field's value, which it may then take by
    // moving (nothing reads a bound value after the entries took it).
    std::vector<bool> takesLast_;
};

} // namespace tavix::importer
