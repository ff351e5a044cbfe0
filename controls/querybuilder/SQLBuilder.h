// The visual SQL builder: tables dragged onto a design area, fields ticked,
// fields linked into joins and a column grid of aggregates, sort orders,
// conditions and grouping, turned into a SELECT text that the window shows
// and can run. TSQLBuilderDialog is the component a datasource window places;
// TfrmKVSQLBuilder is the window it shows while Execute runs.
#pragma once

#include "controls/querybuilder/SchemaDataEngine.h"
#include "controls/querybuilder/SchemaDesignArea.h"

#include <QDialog>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QStyleOptionViewItem;
class QTabWidget;
class QToolButton;
class QWidget;

namespace tavix::db {
class TDataSource;
}

namespace tavix::ui {
class TDBGrid;
class TImageList;
class TOpenDialog;
class TSaveDialog;
class TStringGrid;
}

namespace tavix::controls {

// Draws one entry of the table list in place of the built-in drawing.
using TDrawItemEvent =
    std::function<void(QListWidget& Control, int Index, QPainter& Painter, const QRect& Rect, bool Selected)>;
using TGetSchemaItemEvent =
    std::function<QString(QObject* Sender, TSchemaItem* Item, int ItemIndex, bool IsAlias)>;
using TGetSchemaSubItemEvent = std::function<QString(QObject* Sender, TSchemaSubItem* Item)>;
// Where a failure of the results page goes (the application's handler).
using TBuilderExceptionEvent = std::function<void(const std::exception_ptr& Error)>;

// A name as generated SQL writes it: bare when it is a plain identifier that
// no SQL reserves, else in double quotes with inner quotes doubled; "*"
// stays bare.
QString QuoteSQLName(const QString& Name);

// The rows of the column grid.
inline constexpr int rowField = 0, rowTable = 1, rowCalculate = 2, rowSort = 3, rowWhere = 4, rowGrouping = 5,
                     rowHaving = 6;

class TfrmKVSQLBuilder : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKVSQLBuilder(QWidget* owner = nullptr);
    ~TfrmKVSQLBuilder() override;

    TSchemaDataEngine* DataEngine() const { return FDataEngine; }
    void SetDataEngine(TSchemaDataEngine* value);

    TDrawItemEvent OnDrawTableItem;
    TGetSchemaItemEvent OnGetTableName;
    TGetSchemaSubItemEvent OnGetFieldName;
    TSchemaItemEvent OnAddItem;
    TSchemaItemEvent OnDeleteItem;
    TBuilderExceptionEvent OnException;

    virtual void ReplaceMacros(QString& Text, const QString& Macro, const QString& Value);
    virtual QString GenerateSQL();

    QString TableName(TSchemaItem* Item, bool IsAlias);
    QString FieldName(TSchemaSubItem* SubItem);

    // A table placed as a drop from the table list does it: a check list
    // item at the point with "*" ticked.
    TSchemaItem* AddTable(const QString& Table, QPoint At);
    // The design area's drag handling: only the table list is accepted.
    void SchemaDesignAreaDragOver(QObject* Source, QPoint Point, bool& Accept) const;
    void SchemaDesignAreaDragDrop(QObject* Source, QPoint Point);
    void lbTablesDblClick();
    // Shows the in-place editor of a cell (a field column, rows 1 to 6).
    void ShowCellEditor(int Col, int Row);
    // The field of a grid column, nullptr for an empty column.
    TSchemaSubItem* ColumnField(int Col) const;
    // Runs the memo's text through the engine and shows the rows; failures
    // pass to the caller.
    void ShowResults();
    // Shows the SQL page (which generates) and the results page (which runs).
    void btnGenSQLClick();
    void btnExecSQLClick();
    void btnNewClick();
    void btnOpenClick();
    void btnSaveClick();

    QWidget* pnlToolbar;
    QToolButton* btnNew;
    QToolButton* btnOpen;
    QToolButton* btnSave;
    QToolButton* btnShowGrid;
    QToolButton* btnShowTables;
    QToolButton* btnGenSQL;
    QToolButton* btnExecSQL;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    TSchemaDesignArea* SchemaDesignArea;
    QWidget* pnlTables;
    QWidget* pbTableGrabber;
    QListWidget* lbTables;
    QTabWidget* pcSQL;
    QWidget* tsColumns;
    QWidget* tsOptions;
    QWidget* tsSQL;
    QWidget* tsResults;
    ui::TStringGrid* sgColumnGrid;
    QComboBox* cbTables;
    QComboBox* cbValues;
    QComboBox* cbSorting;
    QCheckBox* cbGroupBy;
    QLineEdit* edWhere;
    QCheckBox* cbDistinct;
    QPlainTextEdit* SQLMemo;
    ui::TDBGrid* DBGrid1;
    std::unique_ptr<db::TDataSource> dSrcResult;
    std::unique_ptr<ui::TImageList> imgSQL;
    std::unique_ptr<ui::TOpenDialog> OpenDialog;
    std::unique_ptr<ui::TSaveDialog> SaveDialog;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateToolbar();
    void CreateTablePanel();
    void CreatePages();
    void CreateColumnGrid();
    void CreateEditors();
    void PlaceToolbarButtons();
    void AreaAddItem(TSchemaItem* Item);
    void AreaDeleteItem(TSchemaItem* Item);
    void SubItemCheck(TSchemaSubItem* SubItem);
    int FindFieldColumn(const TSchemaSubItem* SubItem) const;
    void RemoveFieldColumn(int Col);
    void HideEditors();
    void CommitEditor(QWidget* Editor);
    void SetEditorCell(int Col, int Row, const QString& Text);
    void PageChanged(int Index);
    void DrawGridCell(int Col, int Row, QPainter& Painter, const QRect& Rect);
    void DrawTableItem(QPainter& Painter, const QStyleOptionViewItem& Option, int Index);
    QWidget* EditorOfRow(int Row) const;

    friend class TTableListDelegate;

    QPointer<TSchemaDataEngine> FDataEngine;
    QSplitter* FTopSplitter = nullptr;
    QSplitter* FMainSplitter = nullptr;
    bool FLoading = false;
    bool FDestroying = false;
    bool FFillingEditor = false;
    // The cell the shown editor belongs to.
    int FEditCol = -1;
    int FEditRow = -1;
};

class TSQLBuilderDialog : public QObject {
    Q_OBJECT
public:
    explicit TSQLBuilderDialog(QObject* owner = nullptr);
    ~TSQLBuilderDialog() override;

    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& value) { FCaption = value; }
    // Cleared when the engine goes.
    TSchemaDataEngine* DataEngine() const { return FDataEngine; }
    void SetDataEngine(TSchemaDataEngine* value) { FDataEngine = value; }
    const QString& SQL() const { return FSQL; }
    void SetSQL(const QString& value) { FSQL = value; }

    TDrawItemEvent OnDrawTableItem;
    TGetSchemaItemEvent OnGetTableName;
    TGetSchemaSubItemEvent OnGetFieldName;
    TSchemaItemEvent OnAddItem;
    TSchemaItemEvent OnDeleteItem;
    TBuilderExceptionEvent OnException;

    // Rebuilds the drawing from SQL, shows the window modally and, on OK,
    // takes its text into SQL. True when OK was pressed.
    bool Execute(QWidget* Owner = nullptr);
    // The window's design area while Execute runs, else nullptr.
    TSchemaDesignArea* DesignArea() const { return FDesignArea; }

private:
    QString FCaption;
    QPointer<TSchemaDataEngine> FDataEngine;
    QString FSQL;
    QPointer<TSchemaDesignArea> FDesignArea;
};

} // namespace tavix::controls
