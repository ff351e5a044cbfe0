// The report that lays a grid or a dataset out as a table: header and footer
// lines with macros, cell drawing with highlights and an owner-draw event,
// row colour styles, and the table layout over pages and bars.
#pragma once

#include "platform/db/DataSource.h"
#include "report/KVRPars.h"
#include "report/PrintKV.h"

#include <QFont>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tavix::db {
class TField;
}

namespace tavix::report {

enum class TKVRRowStyle {
    rsNormal, rsPriceList, rsMSMoney, rsBrick, rsDesert, rsEggplant, rsLilac, rsMaple, rsMarine, rsRose,
    rsSpruce, rsWheat
};

class TKVRStyle {
public:
    bool FixedCols = true;  // fixed columns repeat on every bar
    bool FixedRows = true;  // the title row repeats on every page
    ui::TColor OddColor = ui::clWhite;
    ui::TColor EvenColor = ui::clWhite;
    TKVRRowStyle RowStyle() const { return rowStyle_; }
    // A new style sets both colours from its table; rsNormal keeps them.
    void SetRowStyle(TKVRRowStyle value);

private:
    TKVRRowStyle rowStyle_ = TKVRRowStyle::rsNormal;
};

// Text drawing flags (DT_*) of the three alignments, word break and measuring.
inline constexpr std::uint16_t kDrawLeft = 0x840, kDrawRight = 0x842, kDrawCenter = 0x841, kDrawWordBreak = 0x10,
                               kDrawCalcRect = 0x400;
std::uint16_t AlignmentFlags(db::TAlignment alignment);

// The recorder's font for a font of the report (page units are pixels at 96 per inch).
emf::TMetafileFont MetafileFont(const QFont& font, ui::TColor color = ui::clBlack);

enum class TPicturePos { ipNone, ipTop, ipBottom, ipPage };
enum class TFrameKind { fkNone, fkTop, fkBottom, fkLeft, fkRight, fkCenterH, fkCenterV, fkFrame };

using TOnDrawTextEvent = std::function<void(emf::TMetafileCanvas& canvas, QString& text, const emf::TRect32& rect,
                                            std::uint16_t& flags, int& resultHeight, bool& drawDefault)>;

class TKVAutoPrint : public TKVPrintComponent {
public:
    TKVAutoPrint();

    QStringList Header, Footer;
    QFont HeaderFont, FooterFont;
    bool WordWrap = false;
    TKVRStyle Style;
    TKVRHighLights HighLights;
    TOnDrawTextEvent OnDrawText;
    emf::TMetafilePen GridLine{ui::clBtnShadow, 1, emf::TPenStyle::Solid};
    // The datasets highlight expressions may name besides the report's own
    // (our datasets have no owner to find them by).
    std::vector<db::TDataSet*> ExpressionDataSets;

    QChar MacroChar() const { return macroChar_; }
    // Replaces the old macro character in every header and footer line.
    void SetMacroChar(QChar value);

    // Expands one line; true when it is printed in this block.
    bool ExpandMacros(QString& line, db::TAlignment& alignment, bool pageStart, TPicturePos& picturePos,
                      QString& pictureName, TFrameKind& frameKind);
    // Draws (or measures) a block of lines at CurrentY; returns its height.
    int DrawLines(const QStringList& lines, const QFont& font, bool pageStart, bool measureOnly);
    // Draws or measures one text; returns its height.
    int DrawCell(emf::TMetafileCanvas& canvas, const QString& text, std::uint16_t flags, emf::TRect32& rect);
    void NewPage(bool newBar = false) override;

    bool NeedTitle = false;
    TKVRDataManager& DataManager() { return dataManager_; }
    // The report's variables as the expression language asks for them.
    TReportVariableProc VariableSource();

private:
    QChar macroChar_ = u'%';
    TKVRDataManager dataManager_;
};

enum class TKVRColumnSource { csDBGrid, csDataSet };
enum class TPrintRecNo { rnNone, rnFirstCol, rnFirstColOnEachBar };

// One column of a control that lists its fields other than a data grid.
struct TKVRListColumn {
    QString FieldName;
    std::optional<int> Width;
    std::optional<QString> Caption;
    std::optional<db::TAlignment> TitleAlignment;
    std::optional<QFont> Font, TitleFont;
};

// What a control other than a data grid may offer to be printed: either a
// Selected list ("FieldName" TAB DisplayWidth TAB DisplayLabel lines) or a
// list of field columns.
class TKVRFieldListControl {
public:
    virtual ~TKVRFieldListControl() = default;
    virtual db::TDataSource* DataSource() const = 0;
    // The Selected kind: a list the report may fill; nullptr when not offered.
    virtual QStringList* Selected() { return nullptr; }
    // The Fields kind: nullopt when not offered.
    virtual std::optional<std::vector<TKVRListColumn>> Fields() const { return std::nullopt; }
    virtual std::optional<QFont> Font() const { return std::nullopt; }
    virtual std::optional<QFont> TitleFont() const { return std::nullopt; }
};

struct TColumnInfo {
    QString FieldName, Caption;
    db::TAlignment Alignment = db::TAlignment::taLeftJustify;
    db::TAlignment TitleAlignment = db::TAlignment::taLeftJustify;
    int Left = 0, Width = 0;
    bool WordWrap = false, Fixed = false;
    int GridIndex = -1;  // the grid column it comes from; -1 for the number column
};

struct TKVRACalculation {
    QString FieldName;  // the expression totalled
    TKVRCalculation Calculation;
    QFont Font{QStringLiteral("Arial")};
    QString Caption;
    int FieldColNum = 0, CaptionColNum = 0;
    db::TAlignment Alignment = db::TAlignment::taLeftJustify;
    bool WordWrap = false;
    sys::Variant RunningValue = sys::Variant::Unassigned();
    sys::Variant PrintedValue = sys::Variant::Unassigned();
    int RowCount = 0;
    void Assign(const TKVRACalculation& source);
};

struct TKVRAGroup {
    QString Name;
    sys::Variant OldValue = sys::Variant::Unassigned();
    sys::Variant NewValue = sys::Variant::Unassigned();
};

using TKVRGetNextSelected = std::function<void(TKVPrintBaseComponent& sender, int index, db::TBookmark& selected)>;
using TKVRGetSelectedCount = std::function<void(TKVPrintBaseComponent& sender, int& count)>;

class TKVPrintData : public TKVAutoPrint {
public:
    TKVPrintData();
    ~TKVPrintData() override;

    // Accepts nothing or a control that passes the grid probe; any other
    // control is ignored.
    void SetDBGrid(QWidget* grid);
    QWidget* DBGrid() const { return grid_.data(); }
    void SetDataSet(db::TDataSet* dataSet) { source_.SetDataSet(dataSet); }
    db::TDataSet* DataSet() const { return source_.DataSet(); }

    TKVRColumnSource ColumnSource = TKVRColumnSource::csDBGrid;
    bool AutoFit = false;
    bool WordWrapHeader = true;
    bool BlankIfZero = false;
    TPrintRecNo PrintRecNo = TPrintRecNo::rnNone;
    bool SelectedRecord = false;
    int GapHorizontal = 2, GapVertical = 2;
    std::vector<TKVRACalculation> Calculations;
    TKVRGetNextSelected OnGetNextSelected;
    TKVRGetSelectedCount OnGetSelectedCount;

    void BuildReport() override;
    void NewPage(bool newBar = false) override;
    std::optional<db::TBookmark> GetSelectedBookmark(int index);
    int GetSelectedCount();

    // The state of the current build, for those who look at it afterwards.
    const std::vector<TColumnInfo>& ColumnList() const { return columns_; }
    int TotalWidth() const { return totalWidth_; }

private:
    enum class TProbe { None, Columns, Selected, Fields };
    struct TLines {
        bool Horizontal = true, Vertical = true, Titles = true;
    };

    db::TDataSet* Walked() const;
    TLines Lines() const;
    void BuildColumnList();
    void AddFieldColumns(bool visibleOnly);
    void PlaceColumns();
    int Available();
    int WidthMeasure(int first, int last) const;
    void StartBar();
    std::vector<int> PrintedColumns() const;
    int CellX(int column) const;
    QFont DataFont(const TColumnInfo& column) const;
    QFont TitleFontOf(const TColumnInfo& column) const;
    QString CellText(int column, db::TField*& graphic) const;
    void ResolveColumns();
    void ReadRow();
    int LineHeight(const emf::TMetafileFont& font);
    int MeasureCell(const QString& text, const emf::TMetafileFont& font, int width, std::uint16_t flags);
    int DataRowHeight();
    int TitleRowHeight();
    int TotalsRowHeight();
    void PrintTitleRow();
    // Draws the row read by DataRowHeight, h units high.
    void PrintDataRow(int h);
    void PrintTotalsRow(bool atEnd);
    // The vertical grid line left of the cell at x, down a row h units high.
    void DrawCellRule(emf::TMetafileCanvas& canvas, int x, int h);
    // Moves below a row h units high, ruling it off across the bar from left
    // when horizontal lines show.
    void EndRow(emf::TMetafileCanvas& canvas, int left, int h, const TLines& lines);
    void Reset(int kind, const QString& name);
    void StoreTotals();
    bool TestGroups();
    bool CalculationPrints(const TKVRACalculation& calculation, bool atEnd) const;
    void PageBreak();

    QPointer<QWidget> grid_;
    TProbe probe_ = TProbe::None;
    db::TDataSource source_;
    std::vector<TColumnInfo> columns_;
    int firstColumn_ = 0, lastColumn_ = 0, barWidth_ = 0, totalWidth_ = 0, recordNo_ = 0;
    bool moreBars_ = false, barFirstPage_ = true;
    std::vector<TKVRAGroup> groups_;
    std::vector<bool> changedGroups_;
    // Per build: each column's field and fonts; per page: its left margin
    // and printable width; per record: the cell texts, read once for
    // measuring and drawing.
    std::vector<db::TField*> fields_;
    std::vector<emf::TMetafileFont> dataFonts_, titleFonts_;
    emf::TMetafileFont reportFont_, gridFont_;
    std::vector<std::pair<emf::TMetafileFont, int>> lineHeights_;
    int pageLeft_ = 0, pageAvailable_ = 0;
    std::vector<QString> rowTexts_;
    std::vector<db::TField*> rowGraphics_;
};

} // namespace tavix::report
