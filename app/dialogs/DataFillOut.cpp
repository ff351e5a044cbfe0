// The data fill-out dialog: its field grid with the method box over the
// method column, the grid's cell drawing, and the run over a table.
#include "app/dialogs/DataFillOut.h"

#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tavix::app {

namespace {

// Lets the user describe test records, one grid row per dataset field, and turns the rows into a
// plan. ShowDataFillOut fills the rows, runs the dialog and, after confirmation, passes the plan
// to GenerateData. A method cell stores the method's number as text; the delegate paints the
// caption for it, and a combo box laid over the cell changes it. Row 0 holds the headings, so the
// field with index i is in row i + 1 throughout.
constexpr int colIndicator = 0;
constexpr int colFieldName = 1;
constexpr int colMethod = 2;
constexpr int colValue = 3;
constexpr int FixedCols = 2;

// The order must match TFillOutMethod: the captions are looked up by method number, and the box's
// entry index is stored as that number.
const char* const MethodCaptions[] = {
    "empty (don't fill)", "Foreign Key (value from parent dataset)", "Random value"};

// Every cell's text inset 2 pixels from the left and top and 5 from the
// right, word-wrapped; the header row bold and centred on the fixed colour,
// the field-name columns right-aligned in the highlight colour, the method
// column showing its method's caption.
class TFillOutCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base class is not called, so whatever a cell shows, selection colours included, has to
    // be drawn here.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int row = index.row();
        const int column = index.column();
        const bool fixed = row == 0 || column < FixedCols;
        const QPalette& palette = option.palette;
        QString text = index.data(Qt::DisplayRole).toString();
        QColor fill = palette.color(QPalette::Base);
        QColor ink = palette.color(QPalette::Text);
        int alignment = Qt::AlignLeft;
        QFont font = option.font;
        if (row == 0) {
            fill = palette.color(QPalette::Button);
            ink = palette.color(QPalette::ButtonText);
            font.setBold(true);
            alignment = Qt::AlignHCenter;
        } else if (fixed) {
            fill = palette.color(QPalette::Button);
            ink = palette.color(QPalette::Highlight);
            alignment = Qt::AlignRight;
        } else {
            // The cell holds a number or nothing: "2" is painted as "Random value", and a blank
            // cell as the caption of fmEmpty.
            if (column == colMethod)
                text = FillOutMethodCaption(FillOutMethodOf(text));
            // Only cells outside the header row and the fixed columns change colour when selected.
            if (option.state & QStyle::State_Selected) {
                fill = palette.color(QPalette::Highlight);
                ink = palette.color(QPalette::HighlightedText);
            }
        }
        painter->save();
        painter->fillRect(option.rect, fill);
        painter->setFont(font);
        painter->setPen(ink);
        // Only whole lines: a wrapped line the row cannot hold is left out
        // rather than shown cut in half.
        QRect inner = option.rect.adjusted(2, 2, -5, 0);
        const int lineSpacing = QFontMetrics(font).lineSpacing();
        // With a height of 18 and a line spacing of 15 the text gets 15 pixels, one line. The
        // minimum of one line keeps text visible in a row lower than a line.
        inner.setHeight(std::max(1, inner.height() / lineSpacing) * lineSpacing);
        // That minimum can make the text area taller than the cell, so the clip is also held to
        // the cell and nothing spills into the row below.
        painter->setClipRect(inner.intersected(option.rect));
        painter->drawText(inner, alignment | Qt::AlignTop | Qt::TextWordWrap, text);
        painter->restore();
    }
};

// The returned item has no owner until setItem hands it to the table.
QTableWidgetItem* NewCell(const QString& text, bool editable)
{
    auto* cell = new QTableWidgetItem(text);
    cell->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                            : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return cell;
}

} // namespace

// The number indexes the array unchecked, so it must be one of the enum's values; FillOutMethodOf
// returns nothing else.
QString FillOutMethodCaption(TFillOutMethod method)
{
    return MethodCaptions[method];
}

TfrmDataFillOut::TfrmDataFillOut(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("frmDataFillOut");
    setWindowTitle("Data fill out");

    lblRecordCount = new QLabel("generate records:", this);
    lblRecordCount->setObjectName("lblRecordCount");
    udRecordCount = new QSpinBox(this);
    udRecordCount->setObjectName("udRecordCount");
    udRecordCount->setRange(0, 32767);
    udRecordCount->setValue(100);
    // The spin box creates its edit itself, so it is looked up among the children rather than made
    // here.
    edRecordCount = udRecordCount->findChild<QLineEdit*>();
    edRecordCount->setObjectName("edRecordCount");
    lblRecordCount->setBuddy(udRecordCount);
    cbEmptyBefore = new QCheckBox("Empty before data generation", this);
    cbEmptyBefore->setObjectName("cbEmptyBefore");
    btnGenerate = new QPushButton("Generate it!", this);
    btnGenerate->setObjectName("btnGenerate");
    // FillFields enables the button once it has seen an active dataset.
    btnGenerate->setEnabled(false);
    // Enter in the grid must not start a generation by accident.
    btnGenerate->setAutoDefault(false);

    sgData = new QTableWidget(1, 4, this);
    sgData->setObjectName("sgData");
    sgData->horizontalHeader()->hide();
    sgData->verticalHeader()->hide();
    sgData->verticalHeader()->setDefaultSectionSize(20);
    sgData->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The style's usual minimum would widen the 5-pixel indicator column.
    sgData->horizontalHeader()->setMinimumSectionSize(1);
    const int widths[] = {5, 120, 194, 137};
    for (int column = 0; column < 4; ++column)
        sgData->setColumnWidth(column, widths[column]);
    sgData->setSelectionMode(QAbstractItemView::SingleSelection);
    sgData->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
        | QAbstractItemView::AnyKeyPressed);
    // The table does not take ownership of a delegate; the parent given here deletes it.
    sgData->setItemDelegate(new TFillOutCellDelegate(sgData));
    const char* const headers[] = {"", "Field name", "Method", "Value"};
    for (int column = 0; column < 4; ++column)
        sgData->setItem(0, column, NewCell(headers[column], false));
    // The columns take 456 pixels together; the frame on both sides and 20 more are added to that.
    sgData->setMinimumSize(5 + 120 + 194 + 137 + 2 * sgData->frameWidth() + 20, 220);

    // As a child of the viewport the box shares the coordinates that visualRect answers in and can
    // be placed over a cell without conversion.
    cbMethods = new QComboBox(sgData->viewport());
    cbMethods->setObjectName("cbMethods");
    for (const char* caption : MethodCaptions)
        cbMethods->addItem(caption);
    cbMethods->hide();

    auto* top = new QHBoxLayout;
    top->addWidget(lblRecordCount);
    top->addWidget(udRecordCount);
    top->addSpacing(12);
    top->addWidget(cbEmptyBefore);
    top->addStretch(1);
    top->addWidget(btnGenerate);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(sgData, 1);

    // The button only closes the dialog with acceptance; the records are generated afterwards by
    // ShowDataFillOut.
    connect(btnGenerate, &QPushButton::clicked, this, &QDialog::accept);
    // The table reports row before column, while sgDataSelectCell takes the column first.
    connect(sgData, &QTableWidget::currentCellChanged, this,
        [this](int row, int column) { sgDataSelectCell(column, row); });
    // Clicking the cell that is already current changes no current cell, so the click is connected
    // too; otherwise a box that was closed could not be reopened there.
    connect(sgData, &QTableWidget::cellClicked, this, [this](int row, int column) { sgDataSelectCell(column, row); });
    // activated comes from the user's choice only, so the setCurrentIndex call in sgDataSelectCell
    // writes nothing into the grid.
    connect(cbMethods, &QComboBox::activated, this, &TfrmDataFillOut::cbMethodsChange);
    // The box belongs to one cell; once the grid scrolls it would cover another.
    for (QScrollBar* bar : {sgData->verticalScrollBar(), sgData->horizontalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, cbMethods, &QWidget::hide);
}

void TfrmDataFillOut::FillFields(db::TDataSet& dataSet)
{
    const int fields = dataSet.FieldCount();
    sgData->setRowCount(fields + 1);
    for (int index = 0; index < fields; ++index) {
        const int row = index + 1;
        // setItem deletes the item it replaces, so filling the grid again discards earlier methods
        // and values.
        sgData->setItem(row, colIndicator, NewCell(QString(), false));
        sgData->setItem(row, colFieldName, NewCell(QString::fromStdString(dataSet.Fields()[index]->FieldName()), false));
        sgData->setItem(row, colMethod, NewCell(QString(), false));
        // The value is the one cell edited as text; the method is changed through the box.
        sgData->setItem(row, colValue, NewCell(QString(), true));
    }
    btnGenerate->setEnabled(dataSet.Active());
}

TFillOutPlan TfrmDataFillOut::Plan() const
{
    TFillOutPlan plan;
    plan.RecordCount = udRecordCount->value();
    plan.EmptyBefore = cbEmptyBefore->isChecked();
    // Row 1 becomes Rules[0], which is the order GenerateData relies on when it pairs rules with
    // fields by index. A missing item leaves the rule's default in place.
    for (int row = 1; row < sgData->rowCount(); ++row) {
        TFillOutRule rule;
        if (const QTableWidgetItem* method = sgData->item(row, colMethod))
            rule.Method = FillOutMethodOf(method->text());
        if (const QTableWidgetItem* value = sgData->item(row, colValue))
            rule.Value = value->text();
        plan.Rules.push_back(rule);
    }
    return plan;
}

void TfrmDataFillOut::sgDataSelectCell(int column, int row)
{
    if (column != colMethod || row < 1 || row >= sgData->rowCount()) {
        // With -1 a late choice in the box finds no row to write to.
        FMethodRow = -1;
        cbMethods->hide();
        return;
    }
    // Remembered for cbMethodsChange, which is told the entry but not the cell.
    FMethodRow = row;
    const QTableWidgetItem* cell = sgData->item(row, colMethod);
    cbMethods->setGeometry(sgData->visualRect(sgData->model()->index(row, colMethod)));
    // The method number doubles as the entry index, so a blank cell preselects entry 0.
    cbMethods->setCurrentIndex(FillOutMethodOf(cell ? cell->text() : QString()));
    cbMethods->show();
    cbMethods->setFocus();
}

void TfrmDataFillOut::cbMethodsChange(int entry)
{
    // The row is checked again because the grid may have been given fewer rows since the box was
    // opened.
    if (FMethodRow >= 1 && FMethodRow < sgData->rowCount()) {
        QTableWidgetItem* cell = sgData->item(FMethodRow, colMethod);
        if (cell)
            cell->setText(entry >= 0 ? QString::number(entry) : QString());
    }
    cbMethods->hide();
    // Focus goes back to the grid so that the keyboard works on the cells again.
    sgData->setFocus();
}

std::optional<int> ShowDataFillOut(db::TDataSet& table, const QString& itemText,
    const std::function<void()>& emptyTable, QWidget* parent)
{
    TfrmDataFillOut dialog(parent);
    dialog.setWindowTitle("Data fill out: " + itemText);
    dialog.FillFields(table);
    // Cancelling answers nothing, which a caller can tell apart from 0, a confirmed run that
    // posted no record.
    if (ui::Execute(dialog) != ui::TModalResult::mrOk)
        return std::nullopt;
    // The plan is read from the controls while the dialog still exists, and is complete before the
    // first record is touched.
    return GenerateData(table, dialog.Plan(), emptyTable);
}

} // namespace tavix::app
