// Hand-offs from the shell's windows to components of other subsystems: the
// program block fills them when it starts; a window whose hand-off is empty
// hides or disables the command that needs it, never pretending to run it.
#pragma once

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QObject;
class QWidget;

namespace tavix::db {
class TDataSet;
}

namespace tavix::ui {
class TImageList;
}

namespace tavix::app {

// What the filter dialog gives the filter builder: the builder's caption, the
// dataset whose fields it offers, and the expression it starts from; on
// confirmation the builder leaves its expression there.
struct TFilterBuilderRequest {
    QWidget* Owner = nullptr;
    QString Caption;
    db::TDataSet* DataSet = nullptr;
    QString Expression;
};
// True when the user confirmed the builder.
using TFilterBuilderHandoff = std::function<bool(TFilterBuilderRequest& request)>;

// What a datasource window gives the schema designer in place of its schema
// data engine's events: its item (table) names, an item's sub-items (field
// names), and, where its access layer runs SQL, a query's opened dataset.
struct TSchemaSource {
    std::function<void(QStringList& items)> GetItemList;
    std::function<void(const QString& item, QStringList& subItems)> GetSubItemList;
    std::function<db::TDataSet*(const QString& sql)> ExecSQL;
    // 0 standard, 1 local, 2 Oracle, 3 MS SQL.
    int SQLSubType = 0;
};

// The scheme window of a datasource window: its tables as boxes of their
// fields on a design area, shown modally.
struct TSchemeRequest {
    QWidget* Owner = nullptr;
    TSchemaSource Source;
    const ui::TImageList* Images = nullptr;  // item, field, indexes, constraints
};
using TSchemeHandoff = std::function<void(const TSchemeRequest& request)>;

// The visual SQL builder of a datasource window: its tables and fields as the
// builder's lists, its SQL runner for the results page, and the builder's
// own text (empty the first time, then the last confirmed build), which the
// builder rebuilds its drawing from and, on OK, replaces.
struct TSQLBuilderRequest {
    QWidget* Owner = nullptr;
    TSchemaSource Source;
    QString SQL;
};
// True when the user confirmed the builder.
using TSQLBuilderHandoff = std::function<bool(TSQLBuilderRequest& request)>;

// --- Grid frame: the print component and the export wizard ---

// Where a grid print numbers its records.
enum class TPrintRecNo { rnNone, rnFirstCol, rnFirstColOnEachBar };

// What the grid frame sets on its print component: the layout once, the
// options marked "at each print" again before every preview.
struct TPrintDataSettings {
    bool ColumnsFromGrid = true;  // the printed columns are the grid's own
    bool PrintFixedCols = true;
    bool PrintFixedRows = true;
    bool NormalRowStyle = true;
    QColor OddColor = Qt::white;
    QColor EvenColor = Qt::white;
    QChar MacroChar = u'%';
    QStringList Header;
    QFont HeaderFont;
    QStringList Footer;
    QFont FooterFont;
    QMargins Margins;
    QSize PaperSize;
    bool Collation = false;
    int GapHorizontal = 2;
    int GapVertical = 2;
    QColor GridLineColor;
    bool SelectedRecord = false;
    QFont Font;
    // At each print.
    bool AutoFit = false;
    bool WordWrapHeader = true;
    bool WordWrap = true;
    bool BlankIfZero = true;
    TPrintRecNo PrintRecNo = TPrintRecNo::rnNone;
};

// One grid frame's print component, kept for the frame's lifetime.
class TPrintData {
public:
    virtual ~TPrintData() = default;
    TPrintDataSettings Settings;
    // Accepts only a grid its probe recognises; anything else is ignored.
    virtual void SetDBGrid(QWidget* grid) = 0;
    virtual void SetDataSet(db::TDataSet* dataSet) = 0;
    // Lays the grid out on pages under Settings and shows the modal preview.
    virtual void Preview() = 0;
};
using TPrintDataHandoff = std::function<std::unique_ptr<TPrintData>(QObject* owner)>;

// What the grid frame sets on its export wizard once.
struct TExportWizardSettings {
    bool AllTargets = true;
    bool AnimatedStatus = true;
    QString KeyGenerator;
    bool ColumnsFromGrid = true;
    QString FileName;
    QChar Separator;
    // Delimited text encloses what holds the delimiter; a fixed layout takes none.
    QChar TextQualifier;
    QString RecordSeparator;
    QStringList Footer;
    bool SpecificationAccess = true;
};

// One grid frame's export wizard, kept for the frame's lifetime, so its
// settings last as long as the window.
class TExportWizard {
public:
    virtual ~TExportWizard() = default;
    TExportWizardSettings Settings;
    virtual void SetDBGrid(QWidget* grid) = 0;
    // 1 done, 2 cancelled, 3 error.
    virtual int Execute() = 0;
    // After a clean run, what was written where; empty otherwise.
    QString Outcome;
};
using TExportWizardHandoff = std::function<std::unique_ptr<TExportWizard>(QObject* owner)>;

// ---- Import wizard (datasource window) ----
// The wizard's published settings, as the datasource window sets them.
struct TImportDataFormats {
    QString DateOrder;  // "doDMY", "doMDY", "doYMD"
    QString DateSeparator;
    QString TimeSeparator;
    bool FourDigitYear = false;
    bool LeadingZerosInDate = false;
    QString ThousandSeparator;
    QString DecimalSeparator;
    QString CurrencyString;
    QString BooleanTrue;
    QString BooleanFalse;
    bool UseRegionalSettings = false;
};
struct TImportWizardSettings {
    bool AbortOnProblem = false;
    bool AnimatedStatus = false;
    QString TitleStatus;
    bool UseDisplayNames = false;
    bool Fixed = false;
    QString WizardStyle;
    QString SourceFileName;
    QString RecordSeparatorCustom;
    QStringList Formats;     // source kinds offered, by their enumeration names
    QStringList UserAccess;  // specification rights, by their enumeration names
    TImportDataFormats DataFormats;
};
// The wizard runs modally on DataSet and imports into it; 1 done, 2
// cancelled, 3 failed. The datasource window ignores the result.
struct TImportRequest {
    QWidget* Owner = nullptr;
    db::TDataSet* DataSet = nullptr;
    TImportWizardSettings Settings;
    // After a clean run, what was imported from where; empty otherwise.
    QString Outcome;
};
using TImportHandoff = std::function<int(TImportRequest& request)>;
// ---- end import wizard ----

struct THandoffs {
    TFilterBuilderHandoff FilterBuilder;
    TSchemeHandoff Scheme;
    TSQLBuilderHandoff SQLBuilder;
    TPrintDataHandoff PrintData;
    TExportWizardHandoff ExportWizard;

    TImportHandoff ImportWizard;  // datasource window's import
};

// The program's one registry.
THandoffs& Handoffs();

} // namespace tavix::app
