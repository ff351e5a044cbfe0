// The export wizard's column editor: the column copies behind the tick list,
// showing and storing the selected column's title and data settings, fonts,
// the pop-up's tick commands and system-variable columns, and the colour boxes.
#include "export/KVEWizardForm.h"

#include "platform/ui/ColorSwatch.h"
#include "platform/ui/Dialogs.h"

#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>

namespace tavix::exporter {

namespace {

// Keeps its own copies of the export's columns behind the tick list and moves the current one's
// values to and from the editors. A list item carries the address of its copy under this role
// while columns_ owns the object, so the list order may differ from the order in columns_.
// Selecting a row fills the editors through clbFieldsClick and records the row in shownColumn_;
// leaving an editor or choosing a font runs StoreColumn, which writes back to that row. The colour
// boxes work by position: entry n shows fixed colour n.
constexpr int kColumnRole = Qt::UserRole + 1;

class SwatchDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QColor background = option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
        tavix::ui::PaintSwatch(*painter, option.rect, background, option.palette.color(QPalette::WindowText),
                               tavix::ui::ToQColor(tavix::ui::FixedColor(index.row())));
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {60, 16}; }
};

QString FontText(const QFont& font)
{
    // A QFont sized in pixels reports a point size of -1, so the pixel size is shown then.
    return font.family() + ", " + QString::number(font.pointSize() > 0 ? font.pointSize() : font.pixelSize());
}

} // namespace

// --- TKVEColorsComboBox ---

TKVEColorsComboBox::TKVEColorsComboBox(QWidget* parent) : QComboBox(parent)
{
    // The entries have no text: the delegate and Color() take the colour from the row number
    // alone.
    for (int entry = 0; entry < tavix::ui::kFixedColorCount; ++entry)
        addItem(QString());
    // A combo box does not own its delegate; the parent passed here frees it.
    setItemDelegate(new SwatchDelegate(this));
    setCurrentIndex(0);
}

TColor TKVEColorsComboBox::Color() const { return tavix::ui::FixedColor(std::max(0, currentIndex())); }

void TKVEColorsComboBox::SetColor(TColor value)
{
    // A negative index, for a colour outside the fixed set, selects entry 0, so Color() then
    // returns that entry's colour and not the value passed in.
    setCurrentIndex(std::max(0, tavix::ui::FixedColorIndex(value)));
}

void TKVEColorsComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // A disabled box shows the plain button colour, while Color() still returns the selected one.
    const QColor colour = isEnabled() ? tavix::ui::ToQColor(Color()) : palette().color(QPalette::Button);
    tavix::ui::PaintSwatch(painter, field, palette().color(QPalette::Base), palette().color(QPalette::WindowText),
                           colour);
}

// --- The column list ---

void TfrmKVEWizard::SetColumns(const TKVEColumns& columns)
{
    // Reset before the list is emptied, so a focus change during the refill cannot store old
    // editor values into a new column.
    shownColumn_ = -1;
    // The items go before the copies they point to.
    clbFields->clear();
    columns_.clear();
    for (int i = 0; i < columns.Count(); ++i) {
        auto copy = std::make_unique<TKVEColumn>();
        copy->Assign(columns[i]);
        std::string text;
        copy->GetDisplayText(FieldDisplayFormat, text);
        auto* item = new QListWidgetItem(QString::fromStdString(text), clbFields);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
        item->setCheckState(copy->Visible ? Qt::Checked : Qt::Unchecked);
        // Moving the unique_ptr into columns_ leaves the object where it is, so the address stays
        // valid.
        item->setData(kColumnRole, QVariant::fromValue(quintptr(copy.get())));
        columns_.push_back(std::move(copy));
    }
}

int TfrmKVEWizard::ColumnCount() const { return clbFields->count(); }

// The row must exist, since the item is not checked for null. The reference lasts as long as
// columns_ holds the copy.
TKVEColumn& TfrmKVEWizard::ColumnAt(int row) const
{
    return *reinterpret_cast<TKVEColumn*>(clbFields->item(row)->data(kColumnRole).value<quintptr>());
}

// The tick lives in the list item: SetColumns takes it from Visible, and StoreColumn does not
// write it back to the copy.
bool TfrmKVEWizard::ColumnTicked(int row) const { return clbFields->item(row)->checkState() == Qt::Checked; }

void TfrmKVEWizard::SelectColumn(int row)
{
    clbFields->setCurrentRow(row);
    // setCurrentRow signals only a change of row; this call fills the editors when the row was
    // already current.
    clbFieldsClick();
}

void TfrmKVEWizard::clbFieldsClick()
{
    const int row = clbFields->currentRow();
    if (row < 0 || row >= ColumnCount()) {
        shownColumn_ = -1;
        return;
    }
    const TKVEColumn& column = ColumnAt(row);
    shownColumn_ = -1;  // no store while the editors are filled
    edTitleCaption->setText(QString::fromStdString(column.Title.Caption));
    cbTitleAlignment->setCurrentIndex(int(column.Title.Alignment));
    KVColorsCBTitle->SetColor(column.Title.Color);
    edTitleFont->setFont(column.Title.Font);
    edTitleFont->setText(FontText(column.Title.Font));
    cbDataAlignment->setCurrentIndex(int(column.Alignment));
    KVColorsCBData->SetColor(column.Color);
    edDataFont->setFont(column.Font);
    edDataFont->setText(FontText(column.Font));
    edWidth->setText(QString::number(column.Width));
    shownColumn_ = row;
}

void TfrmKVEWizard::StoreColumn()
{
    // Refuses to store when no row is shown or the current row is not the one the editors were
    // filled from.
    if (shownColumn_ < 0 || shownColumn_ >= ColumnCount() || shownColumn_ != clbFields->currentRow())
        return;
    TKVEColumn& column = ColumnAt(shownColumn_);
    column.Title.Caption = edTitleCaption->text().toStdString();
    std::string text;
    column.GetDisplayText(FieldDisplayFormat, text);
    clbFields->item(shownColumn_)->setText(QString::fromStdString(text));
    column.Title.Alignment = TAlignment(std::max(0, cbTitleAlignment->currentIndex()));
    column.Title.Color = KVColorsCBTitle->Color();
    // The edit box carries only the font itself, so the colour is kept from the column.
    column.Title.Font = TFont(edTitleFont->font(), column.Title.Font.Color());
    column.Alignment = TAlignment(std::max(0, cbDataAlignment->currentIndex()));
    column.Color = KVColorsCBData->Color();
    column.Font = TFont(edDataFont->font(), column.Font.Color());
    bool ok = false;
    const int width = edWidth->text().toInt(&ok);
    // Text that is not a whole number, such as "12x" or an empty box, gives width 0.
    column.Width = ok ? width : 0;
}

void TfrmKVEWizard::ChooseFont(bool title)
{
    QLineEdit* box = title ? edTitleFont : edDataFont;
    QFont font = box->font();
    if (!tavix::ui::Dialogs().ChooseFont(font))
        return;
    box->setFont(font);
    box->setText(FontText(font));
    // The read-only font boxes have no event filter, so the choice is stored here.
    StoreColumn();
}

// Mode 0 ticks all rows, 1 unticks them and 2 inverts each one.
void TfrmKVEWizard::SetAllTicks(int mode)
{
    for (int row = 0; row < ColumnCount(); ++row) {
        QListWidgetItem* item = clbFields->item(row);
        const bool ticked = mode == 0 || (mode == 2 && item->checkState() != Qt::Checked);
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
}

// The entry must be 0 to 4, as it indexes kNames unchecked. The new column gets fixed defaults and
// a ticked row.
void TfrmKVEWizard::InsertSystemVariable(int entry)
{
    static constexpr const char* kNames[] = {"ROWNO", "COLNO", "COUNT", "ERRCOUNT", "GENERATOR"};
    auto column = std::make_unique<TKVEColumn>();
    column->ColumnKind = TKVEColumnKind::ckSysVar;
    column->FieldName = kNames[entry];
    // The title is the menu command's caption without its mnemonic mark; the plain name serves
    // when no such command is found.
    const QList<QAction*> actions = pmColumns->findChildren<QAction*>(QString("miSysVar%1").arg(entry));
    QString caption = actions.isEmpty() ? QString(kNames[entry]) : actions.first()->text();
    column->Title.Caption = caption.remove('&').toStdString();
    const bool generator = entry == 4;
    column->Title.Alignment = generator ? TAlignment::taLeftJustify : TAlignment::taRightJustify;
    column->Title.Color = tavix::ui::clBtnFace;
    column->Alignment = column->Title.Alignment;
    column->Color = tavix::ui::clWhite;
    column->Width = 10;
    column->DataType = generator ? TCellType::ctString : TCellType::ctInteger;

    std::string text;
    column->GetDisplayText(FieldDisplayFormat, text);
    auto* item = new QListWidgetItem(QString::fromStdString(text));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
    item->setCheckState(Qt::Checked);
    item->setData(kColumnRole, QVariant::fromValue(quintptr(column.get())));
    columns_.push_back(std::move(column));
    // With row 2 current the new item becomes row 2 and the old one moves to 3; with no current
    // row it goes to the end.
    const int row = clbFields->currentRow() >= 0 ? clbFields->currentRow() : ColumnCount();
    clbFields->insertItem(row, item);
    SelectColumn(row);
}

} // namespace tavix::exporter
