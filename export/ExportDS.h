// The two base classes of every export component: the shared settings
// (options, data formats, mail, statistic, texts, text layout) and, on top,
// where the rows come from, the column model, the output name and the
// pipeline Execute = BeginExport, the writer's ExportRecords, EndExport.
#pragma once

#include "export/DataFormats.h"
#include "export/KVEEngine.h"
#include "export/KVEStat.h"
#include "export/ValueTexts.h"
#include "platform/ui/EnumSet.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#ifndef Q_MOC_RUN
#include "platform/db/DataSource.h"
#include "platform/sys/FormatSettings.h"
#endif

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavix::db {
class TDataSet;
class TField;
}

namespace tavix::exporter {

enum class TKVOption {
    soFieldMask, soShowMessage, soBlankRowAfterCaptions, soMergeData, soWaitCursor, soDisableControls,
    soUseFieldNameAsCaption, soColLines, soRowLines, soColorsFonts, soExportBlankValues, soExportBands
};
using TKVOptions = tavix::ui::EnumSet<TKVOption>;
inline constexpr TKVOptions kDefaultKVOptions{TKVOption::soShowMessage, TKVOption::soWaitCursor,
                                              TKVOption::soDisableControls, TKVOption::soColLines,
                                              TKVOption::soRowLines};
// The 2-byte form of the set, bit n for the n-th option.
std::uint16_t OptionsToBits(TKVOptions options);
TKVOptions OptionsFromBits(std::uint16_t bits);

enum class TTableTypeExport {
    teParadox, teDBase, teText, teHTML, teXLS, teExcel, teWord, teSYLK, teDIF, teWKS, teQuattro, teSQL, teXML,
    teAccess, teClipboard, teRTF, teSPSS, tePDF, teLDIF, teADO
};
using TExportFormatTypes = tavix::ui::EnumSet<TTableTypeExport>;
std::string DefaultExtOf(TTableTypeExport tableType);
// Formats written as plain text (text, CSV, HTML, XML, SQL, LDIF, the
// clipboard, and SYLK, which names no page): they take UTF-8; the others
// hold 8-bit text in a code page.
bool IsTextFormat(TTableTypeExport tableType);

enum class TKVEStyle {
    esNormal, esPriceList, esMSMoney, esBrick, esDesert, esEggplant, esLilac, esMaple, esMarine, esRose, esSpruce,
    esWheat
};

class TKVExportStyle {
public:
    TKVEStyle Style() const { return style_; }
    // A different style loads both colours from the table; the same style keeps them.
    void SetStyle(TKVEStyle value);
    TColor OddColor = 0;
    TColor EvenColor = 0;
    void Assign(const TKVExportStyle& source) { *this = source; }

private:
    TKVEStyle style_ = TKVEStyle::esNormal;
};

class TKVESendTo {
public:
    std::string EMailRecipient;
    std::string EMailCC;
    std::string EMailBCC;
    std::string EMailSubject;
    std::string EMailBody;
    bool EMailOpenBeforeSend = true;
    void Assign(const TKVESendTo& source) { *this = source; }
};

enum class TActionAfterExport { aeNone, aeOpenView, aeEMail };
enum class TKVELayout { elColumnar, elReversedColumnar, elTabularForm };
enum class TColumnSource { csDBGrid, csDataSet, csDataEngine };

class TKVExportBaseComponent;

// Watches a dataset the component does not own: the reference is cleared
// when the dataset is destroyed. Its source is disabled and quiet while so:
// the dataset still tells it of its end, but passes it by with the data
// event of every record a run steps over.
class TDataSetReference {
public:
    TDataSetReference()
    {
        source_.SetEnabled(false);
        source_.SetQuietWhileInactive(true);
    }
    TDataSetReference(const TDataSetReference&) = delete;
    TDataSetReference& operator=(const TDataSetReference&) = delete;
    tavix::db::TDataSet* Get() const { return source_.DataSet(); }
    void Set(tavix::db::TDataSet* value) { source_.SetDataSet(value); }

private:
    tavix::db::TDataSource source_;
};

// One detail level exported under each master record.
class TKVEDataLevel {
public:
    TKVEDataLevel() = default;
    std::string Caption;
    int ShiftCount = 1;
    TKVEColumns Columns;
    TKVEColumnBands Bands;
    TColumnSource ColumnSource = TColumnSource::csDBGrid;

    QObject* DBGrid() const { return grid_; }
    // Probes the control like the component's SetDBGrid and raises text 1 of the owner.
    void SetDBGrid(QObject* value);
    tavix::db::TDataSet* DataSet() const { return dataSet_.Get(); }
    void SetDataSet(tavix::db::TDataSet* value) { dataSet_.Set(value); }
    TKVECustomDataEngine* DataEngine() const { return dataEngine_; }
    void SetDataEngine(TKVECustomDataEngine* value) { dataEngine_ = value; }
    bool IsWWGrid() const { return isWWGrid_; }
    bool IsAdvGrid() const { return isAdvGrid_; }
    bool ColumnsGiven = false;

    // The level's source for a run: made like the component's (DetailLevel 1,
    // never selected-only), or the user's own; raises text 0 when missing.
    TKVECustomDataEngine& CreateDataEngine();
    void FreeDataEngine();
    TKVECustomDataEngine* ActiveEngine() const { return active_; }

    void Assign(const TKVEDataLevel& source);

private:
    friend class TKVEDataLevels;
    TKVExportBaseComponent* owner_ = nullptr;
    QPointer<QObject> grid_;
    TDataSetReference dataSet_;
    QPointer<TKVECustomDataEngine> dataEngine_;
    bool isWWGrid_ = false;
    bool isAdvGrid_ = false;
    std::unique_ptr<TKVECustomDataEngine> ownedEngine_;
    QPointer<TKVECustomDataEngine> active_;
};

class TKVEDataLevels : public TKVECollection<TKVEDataLevel> {
public:
    explicit TKVEDataLevels(TKVExportBaseComponent& owner) : owner_(owner) {}
    // A new level captioned "Detail<count>".
    TKVEDataLevel& Add();
    TKVExportBaseComponent& Owner() const { return owner_; }
    void Assign(const TKVEDataLevels& source);

private:
    TKVExportBaseComponent& owner_;
};

class TKVECustomBaseComponent : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject& sender)>;
    using TKVEGetLanguageStringEvent = std::function<void(QObject& sender, int id, std::string& text)>;
    using TKVEBeforeRecordEvent = std::function<void(QObject& sender, bool& accept)>;
    using TKVEAfterRecordEvent = std::function<void(QObject& sender, bool& abort)>;
    using TKVEGetFileName = std::function<void(QObject& sender, int curFileNumber, std::string& fileName)>;
    using TKVEProgress = std::function<void(QObject& sender, int curValue, int maxValue, bool& abort)>;
    using TKVEGetCellParamsEvent =
        std::function<void(QObject& sender, tavix::db::TField* field, std::string& text, TFont& font,
                           TAlignment& alignment, TColor& background, TCellType& cellType)>;

    explicit TKVECustomBaseComponent(QObject* parent = nullptr);
    ~TKVECustomBaseComponent() override;

    bool AnimatedStatus = true;
    TKVEDataFormats DataFormats;
    std::string KeyGenerator = "KVExport 4.88";
    bool SelectedRecord = false;
    bool BlankIfZero = false;
    TKVOptions Options = kDefaultKVOptions;
    bool RightToLeft = false;
    TKVESendTo SendTo;
    bool ExportIfEmpty = true;
    TKVEStatistic Statistic;

    TCharacterSet CharacterSet = DefaultCharacterSet();
    // The ANSI code page of the output texts: the Windows page of the
    // locale's language, for the formats that hold 8-bit text.
    int CodePage = tavix::sys::SystemAnsiCodePage();
    int RowsPerFile = 0;
    // A cancelled run removes the files it made; with this, it keeps them
    // under names that say they are incomplete (IncompleteFileName).
    bool KeepCanceledFiles = false;
    bool AddTitle = false;
    TKVExportStyle ExportStyle;
    TKVEPageSetup PageSetup;
    QStringList Header;
    QStringList Footer;
    char Separator = '\t';
    // None by default: a fixed layout and the clipboard take none, and a
    // delimited writer refuses a value that would need one. The export
    // wizard chooses the double quote for delimited text.
    char TextQualifier = '\0';
    std::string RecordSeparator = "\r\n";
    bool Fixed = false;
    bool AutoFitColumns = false;
    std::string TableName;
    TTableTypeExport TableType() const { return tableType_; }

    TKVEGetLanguageStringEvent OnGetLanguageString;
    TKVEBeforeRecordEvent OnBeforeRecord;
    TKVEAfterRecordEvent OnAfterRecord;
    TNotifyEvent OnBeforeExecute;
    TNotifyEvent OnAfterExecute;
    TKVEGetFileName OnGetFileName;
    TKVEProgress OnProgress;
    TKVEGetCellParamsEvent OnGetCellParams;

    virtual void SetTableType(TTableTypeExport value);
    // The code page the output is written in: OEM 437 for MS-DOS, UTF-8
    // (65001) for a text format under csUTF8, else CodePage.
    virtual int OutputCodePage() const;
    virtual int GetTextKind() { return 0; }
    virtual void GetFieldText(tavix::db::TField* field, std::string& text);
    virtual void GetDefaultExt(std::string& ext) { ext = ".EXP"; }

    // Text `id` in English, then through OnGetLanguageString.
    void GetLanguageString(int id, std::string& text);
    std::string LanguageString(int id);
    // Sends one message with the SendTo settings; answers the mail result
    // (-1 when no mail client can be found).
    int SendMail(const std::string& fileName, const std::string& text);
    // Copies the shared settings and events from another component.
    virtual void Assign(const TKVECustomBaseComponent& source);
    // Bytes to two upper-case hex digits each, or back (a trailing odd digit
    // is ignored); a pair that is not hex raises a conversion error.
    static void ConvertHexString(const std::string& text, bool toHex, std::string& result);

protected:
    virtual void ExportRecords() {}

    TTableTypeExport tableType_ = TTableTypeExport::teText;
};

class TKVExportBaseComponent : public TKVECustomBaseComponent {
    Q_OBJECT
public:
    using TKVESpecificationEvent = std::function<void(QObject& sender, std::string& fileName)>;

    explicit TKVExportBaseComponent(QObject* parent = nullptr);
    ~TKVExportBaseComponent() override;

    TKVEColumns Columns;
    TKVEColumnBands Bands;
    TColumnSource ColumnSource = TColumnSource::csDBGrid;
    std::string SpecificationDir;
    TActionAfterExport ActionAfterExport = TActionAfterExport::aeNone;
    std::string FileName;
    TKVELayout Layout = TKVELayout::elColumnar;
    TKVEDataLevels DetailSources{*this};
    TKVESpecificationEvent OnBeforeLoadSpecification, OnAfterLoadSpecification, OnBeforeSaveSpecification,
        OnAfterSaveSpecification;

    QObject* DBGrid() const { return grid_; }
    // Raises text 1 for a control of no supported family and keeps the old one.
    void SetDBGrid(QObject* value);
    tavix::db::TDataSet* DataSet() const { return dataSet_.Get(); }
    void SetDataSet(tavix::db::TDataSet* value) { dataSet_.Set(value); }
    TKVECustomDataEngine* DataEngine() const { return dataEngine_; }
    void SetDataEngine(TKVECustomDataEngine* value) { dataEngine_ = value; }
    bool IsWWGrid() const { return isWWGrid_; }
    bool IsAdvGrid() const { return isAdvGrid_; }

    // One export; failures of the export end as erFailed, never as exceptions.
    void Execute();

    // Specification files: the settings of one export under a name.
    // With ask, the save window proposes name and file; Cancel writes nothing.
    void SaveSpecification(const std::string& specName, const std::string& fileName, bool ask);
    // An empty name asks with the open dialog; a missing file does nothing.
    void LoadSpecification(const std::string& fileName);
    void WriteSpecification(std::string& text, const std::string& specName);
    // All or nothing: a file that fails to read leaves every setting as it was.
    void ReadSpecification(const std::string& text);

    void SetTableType(TTableTypeExport value) override;
    void Assign(const TKVECustomBaseComponent& source) override;

    // The source of the running export (nullptr outside a run).
    TKVECustomDataEngine* ActiveEngine() const { return activeEngine_; }
    // The running source; raises when it was freed during the run.
    TKVECustomDataEngine& Engine() const;
    int RecordCount() const { return recordCount_; }
    int VisibleColumnCount() const { return visibleColumnCount_; }
    bool ColumnsGiven() const { return columnsGiven_; }

    // Services for the writers.
    void GetStyleColor(int row, TColor& color) const;
    TCellType GetFieldCellType(tavix::db::TField* field, bool checkValue) const;
    void GetSysVarValue(const std::string& name, Variant& value) const;
    int FirstDataRow() const;
    static void PadWithZeros(const std::string& text, int length, std::string& result, bool left);
    tavix::db::TDataSet* GetSourceDataSet() const;
    bool HasMemoColumns() const;
    bool HasDetailSources() const { return DetailSources.Count() > 0; }
    static bool ForceFileDir(const std::string& fileName);

    bool ShowProcessDialog(const std::string& caption, const std::string& status, const std::string& cancelCaption,
                           int min, int max, int position);
    bool UpdateProcessDialog(const std::string& text, int number);
    bool CloseProcessDialog();
    bool Canceled() const;
    void SetCanceled(bool value);
    TfrmKVEProcess* ProcessDialog() const { return process_; }

protected:
    // What a writer's record loop does with the engine's current record.
    enum class TRecordStep { rsWrite, rsSkip, rsStop };
    // The steps before a record (count written so far): the status line,
    // OnBeforeRecord (which may pass over it) and OnProgress, whose abort
    // cancels the run.
    TRecordStep BeginRecordStep(int count);
    // The step after a record: OnAfterRecord, whose abort cancels the run.
    void EndRecordStep();
    virtual void CreateDataEngine();
    virtual void FreeDataEngine();
    virtual void BeginExport();
    virtual void EndExport();
    virtual void RunActionAfterExport();

private:
    QPointer<QObject> grid_;
    TDataSetReference dataSet_;
    QPointer<TKVECustomDataEngine> dataEngine_;
    bool isWWGrid_ = false;
    bool isAdvGrid_ = false;

    std::unique_ptr<TKVECustomDataEngine> ownedEngine_;
    QPointer<TKVECustomDataEngine> activeEngine_;
    int recordCount_ = 0;
    int visibleColumnCount_ = 0;
    bool columnsGiven_ = true;
    bool canceled_ = false;
    bool waitCursor_ = false;
    bool controlsDisabled_ = false;
    std::optional<tavix::sys::FormatSettingsGuard> formats_;
    QPointer<TfrmKVEProcess> process_;
    // When the progress window was last drawn: drawing it for every record
    // costs far more than writing the record.
    QElapsedTimer processShown_;
};

// Makes the record source for a grid, dataset or user source; shared by the
// component and its detail levels. Raises text 0 naming a missing property.
std::unique_ptr<TKVECustomDataEngine> MakeDataEngine(TColumnSource source, QObject* grid, bool isWWGrid,
                                                      bool isAdvGrid, tavix::db::TDataSet* dataSet,
                                                      TKVECustomDataEngine* userEngine,
                                                      TKVECustomDataEngine*& active);

} // namespace tavix::exporter
