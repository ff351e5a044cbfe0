// Hand-offs from the shell's windows to components of other subsystems: the
// program block fills them when it starts; a window whose hand-off is empty
// hides or disables the command that needs it, never pretending to run it.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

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
};
using TImportHandoff = std::function<int(TImportRequest& request)>;
// ---- end import wizard ----

struct THandoffs {
    TFilterBuilderHandoff FilterBuilder;
    TSchemeHandoff Scheme;
    TSQLBuilderHandoff SQLBuilder;
    TImportHandoff ImportWizard;  // datasource window's import
};

// The program's one registry.
THandoffs& Handoffs();

} // namespace tavix::app
