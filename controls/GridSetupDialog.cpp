// The grid-setup component, its window, the colour boxes and the column list.
// Without columns of its own a grid shows its fields, so the settings go to
// the field each item names: a reordered list still styles the right fields.
#include "controls/GridSetupDialog.h"

#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/ColorSwatch.h"
#include "platform/ui/CustomDBGrid.h"
#include "platform/ui/DBGridColumns.h"
#include "platform/ui/Dialogs.h"

#include <QDropEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include <exception>

namespace tavix::controls {

using tavix::db::TDataSet;
using tavix::db::TField;
using tavix::ui::FromQColor;
using tavix::ui::PaintSwatch;
using tavix::ui::ToQColor;

namespace {

// The font's overhang: the extra width of synthesised bold or italic faces.
// Scalable fonts, the only ones here, have none.
constexpr int kFontOverhang = 0;
// The pixels a column's width has beyond its characters. Both conversions below must use the same
// value, or a width would change each time it went there and back.
constexpr int kWidthMargin = 4;

int DigitWidth(const QFont& font) { return QFontMetrics(font).horizontalAdvance(QLatin1Char('0')); }

// Returns the widget with its own type, so that creating, naming and placing fit into one
// assignment. The parent given at creation owns the widget.
template <typename T>
T* Placed(T* widget, const char* name, QRect geometry)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

QLabel* Label(QWidget* parent, const QString& text, QRect geometry)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    return label;
}

// Draws each drop-down entry as a colour swatch, since the entries of the box have empty texts.
// The delegate is a child of the box it refers to, so box_ stays valid while it paints.
class SwatchDelegate : public QStyledItemDelegate {
public:
    explicit SwatchDelegate(TKVColorsComboBox& box) : QStyledItemDelegate(&box), box_(box) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QColor background = option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
        const TColor colour = index.row() == kCustomColorEntry ? box_.CustomColor() : FixedColor(index.row());
        PaintSwatch(*painter, option.rect, background, option.palette.color(QPalette::WindowText), ToQColor(colour));
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {60, 16}; }

private:
    TKVColorsComboBox& box_;
};

// The entry's row is taken as the TAlignment value itself, so the entries must stand in the order
// of the enum. No entry at all, -1, counts as the first one.
TAlignment AlignmentAt(const QComboBox& box)
{
    return static_cast<TAlignment>(std::max(0, box.currentIndex()));
}

} // namespace

// Counts in widths of the digit 0 and rounds down, so pixels get lost: with a digit of 7 pixels,
// 80 pixels give (80 - 4) / 7 = 10 characters, and CharactersToWidth makes only 74 of them.
// Execute keeps the pixel width beside the count for that reason.
int WidthToCharacters(int pixels, const QFont& font)
{
    if (pixels <= 0)
        return 0;
    const int step = DigitWidth(font) - kFontOverhang;
    // A font whose digit reports no width would otherwise lead to a division by zero.
    return step > 0 ? (pixels - kFontOverhang - kWidthMargin) / step : 0;
}

int CharactersToWidth(int characters, const QFont& font)
{
    return (DigitWidth(font) - kFontOverhang) * characters + kFontOverhang + kWidthMargin;
}

// One colour that lives for the whole run; the title's colour box changes it through the
// reference. DataCustomColor holds a separate one, so the two boxes of a window do not overwrite
// each other.
TColor& TitleCustomColor()
{
    static TColor colour = tavix::ui::clWhite;
    return colour;
}

TColor& DataCustomColor()
{
    static TColor colour = tavix::ui::clWhite;
    return colour;
}

// --- TKVColorsComboBox ---

TKVColorsComboBox::TKVColorsComboBox(TColor& customColor, QWidget* parent)
    : QComboBox(parent), customColor_(customColor)
{
    // The last entry is the custom colour. The texts stay empty because the delegate and
    // paintEvent draw swatches in their place.
    for (int entry = 0; entry <= kCustomColorEntry; ++entry)
        addItem(QString());
    setItemDelegate(new SwatchDelegate(*this));
    // Unlike currentIndexChanged, activated also comes when the current entry is picked again,
    // which lets the user reopen the colour dialog from the custom entry.
    connect(this, &QComboBox::activated, this, &TKVColorsComboBox::EntryActivated);
}

void TKVColorsComboBox::SetCustomColor(TColor value)
{
    customColor_ = value;
    update();
}

TColor TKVColorsComboBox::Color() const
{
    const int entry = currentIndex();
    if (entry < 0 || entry == kCustomColorEntry)
        return customColor_;
    return FixedColor(entry);
}

void TKVColorsComboBox::SetColor(TColor value)
{
    // The value becomes the custom colour even when a fixed entry matches, so a later switch to
    // the custom entry starts from the colour last set.
    customColor_ = value;
    int entry = kCustomColorEntry;
    for (int fixed = 0; fixed < kFixedColorCount; ++fixed) {
        if (FixedColor(fixed) == value) {
            entry = fixed;
            break;
        }
    }
    setCurrentIndex(entry);
    // Two custom colours in a row leave the index as it is, and setCurrentIndex then does nothing,
    // so the repaint is asked for here.
    update();
}

void TKVColorsComboBox::EntryActivated(int index)
{
    if (index != kCustomColorEntry)
        return;
    QColor colour = ToQColor(customColor_);
    // A cancelled dialog leaves the custom colour as it was, though the box stays on the custom
    // entry.
    if (tavix::ui::Dialogs().ChooseColour(colour)) {
        customColor_ = FromQColor(colour);
        // Tell the window the colour changed even though the entry did not.
        emit currentIndexChanged(index);
    }
    update();
}

void TKVColorsComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // The style has drawn the frame and the arrow; limiting the swatch to the edit field keeps it
    // from covering them.
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    PaintSwatch(painter, field, palette().color(QPalette::Base), palette().color(QPalette::WindowText),
                ToQColor(Color()));
}

// --- TKVCheckListBox ---

TKVCheckListBox::TKVCheckListBox(QWidget* parent) : QListWidget(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void TKVCheckListBox::MoveItem(int from, int to)
{
    if (from < 0 || from >= count() || to < 0 || to >= count() || from == to)
        return;
    // takeItem hands the entry over and insertItem gives it back to the list, data and tick
    // included. The target row counts after the removal: with A B C D, moving 0 to 2 gives B C A
    // D, and moving 3 to 1 gives A D B C.
    QListWidgetItem* item = takeItem(from);
    insertItem(to, item);
    setCurrentItem(item);
}

// Only drags that began in this list are taken, so entries change places but none come in from
// outside.
void TKVCheckListBox::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->source() == this)
        event->acceptProposedAction();
    else
        event->ignore();
}

void TKVCheckListBox::dragMoveEvent(QDragMoveEvent* event)
{
    // Empty space below the entries refuses the drag, as dropEvent needs an entry to take the row
    // from.
    if (event->source() == this && itemAt(event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TKVCheckListBox::dropEvent(QDropEvent* event)
{
    QListWidgetItem* target = itemAt(event->position().toPoint());
    if (event->source() != this || !target) {
        event->ignore();
        return;
    }
    // With single selection the dragged entry is the current one, so currentRow() is where it
    // starts. It takes over the target's row, and the target moves one row towards the place the
    // entry came from.
    MoveItem(currentRow(), row(target));
    // The move is done here; the drag must not remove anything afterwards.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

// --- TfrmGridSetup ---

TfrmGridSetup::TfrmGridSetup(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmGridSetup"));
    setFixedSize(520, 330);

    clbFields = Placed(new TKVCheckListBox(this), "clbFields", {8, 8, 230, 282});
    clbFields->setContextMenuPolicy(Qt::CustomContextMenu);
    pmColumns = new QMenu(this);
    pmColumns->setObjectName(QStringLiteral("pmColumns"));
    pmColumns->addAction(QStringLiteral("Select &All"), this, &TfrmGridSetup::SelectAll)
        ->setObjectName(QStringLiteral("miSelectAll"));
    pmColumns->addAction(QStringLiteral("&Unselect all"), this, &TfrmGridSetup::UnselectAll)
        ->setObjectName(QStringLiteral("miUnselectAll"));
    pmColumns->addAction(QStringLiteral("Invert selection"), this, &TfrmGridSetup::InvertSelection)
        ->setObjectName(QStringLiteral("miInvertSelection"));
    connect(clbFields, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { tavix::ui::RunPopupMenu(*pmColumns, clbFields->mapToGlobal(pos)); });

    // The order must follow the values of TAlignment: AlignmentAt casts the row to the enum, and
    // ShowItem casts the enum back to a row.
    const QStringList alignments{QStringLiteral("left"), QStringLiteral("right"), QStringLiteral("center")};

    gbTitle = Placed(new QGroupBox(QStringLiteral(" Title "), this), "gbTitle", {246, 4, 266, 122});
    Label(gbTitle, QStringLiteral("Caption:"), {8, 22, 64, 16});
    edTitleCaption = Placed(new QLineEdit(gbTitle), "edTitleCaption", {76, 18, 182, 22});
    Label(gbTitle, QStringLiteral("Alignment:"), {8, 48, 64, 16});
    cbTitleAlignment = Placed(new QComboBox(gbTitle), "cbTitleAlignment", {76, 44, 80, 22});
    cbTitleAlignment->addItems(alignments);
    Label(gbTitle, QStringLiteral("Background:"), {8, 74, 64, 16});
    KVColorsCBTitle = Placed(new TKVColorsComboBox(TitleCustomColor(), gbTitle), "KVColorsCBTitle", {76, 70, 100, 22});
    Label(gbTitle, QStringLiteral("Font:"), {8, 100, 64, 16});
    edTitleFont = Placed(new QLineEdit(gbTitle), "edTitleFont", {76, 96, 154, 22});
    edTitleFont->setReadOnly(true);
    btnTitleFont = Placed(new QPushButton(QStringLiteral("..."), gbTitle), "btnTitleFont", {234, 96, 24, 22});

    gbData = Placed(new QGroupBox(QStringLiteral(" Data "), this), "gbData", {246, 130, 266, 98});
    Label(gbData, QStringLiteral("Alignment:"), {8, 24, 64, 16});
    cbDataAlignment = Placed(new QComboBox(gbData), "cbDataAlignment", {76, 20, 80, 22});
    cbDataAlignment->addItems(alignments);
    Label(gbData, QStringLiteral("Background:"), {8, 50, 64, 16});
    KVColorsCBData = Placed(new TKVColorsComboBox(DataCustomColor(), gbData), "KVColorsCBData", {76, 46, 100, 22});
    Label(gbData, QStringLiteral("Font:"), {8, 76, 64, 16});
    edDataFont = Placed(new QLineEdit(gbData), "edDataFont", {76, 72, 154, 22});
    edDataFont->setReadOnly(true);
    btnDataFont = Placed(new QPushButton(QStringLiteral("..."), gbData), "btnDataFont", {234, 72, 24, 22});

    Label(this, QStringLiteral("Width:"), {254, 240, 40, 16});
    edWidth = Placed(new QLineEdit(this), "edWidth", {322, 236, 50, 22});
    Label(this, QStringLiteral("characters"), {378, 240, 80, 16});

    btnApplyAll = Placed(new QPushButton(QStringLiteral("Apply to All"), this), "btnApplyAll", {8, 296, 100, 26});
    btnOk = Placed(new QPushButton(QStringLiteral("&OK"), this), "btnOk", {348, 296, 76, 26});
    btnCancel = Placed(new QPushButton(QStringLiteral("&Cancel"), this), "btnCancel", {436, 296, 76, 26});
    btnOk->setDefault(true);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnApplyAll, &QPushButton::clicked, this, &TfrmGridSetup::ApplyToAll);
    connect(btnTitleFont, &QPushButton::clicked, this, [this] { ChooseFont(true); });
    connect(btnDataFont, &QPushButton::clicked, this, [this] { ChooseFont(false); });
    connect(clbFields, &QListWidget::currentRowChanged, this, [this] { ShowItem(); });

    // The editors write each change straight into the current item through Store, so nothing is
    // left to collect when the window closes; after Cancel, Execute simply does not pass the items
    // on to the grid.
    connect(edTitleCaption, &QLineEdit::textChanged, this, [this](const QString& text) {
        Store([&](TKVGridSetupItem& item) { item.TitleCaption = text; });
        if (!showing_)
            RenewItemText(clbFields->currentRow());
    });
    connect(cbTitleAlignment, &QComboBox::currentIndexChanged, this, [this] {
        Store([&](TKVGridSetupItem& item) { item.TitleAlignment = AlignmentAt(*cbTitleAlignment); });
    });
    connect(cbDataAlignment, &QComboBox::currentIndexChanged, this, [this] {
        Store([&](TKVGridSetupItem& item) { item.DataAlignment = AlignmentAt(*cbDataAlignment); });
    });
    // The box emits this signal itself after a new custom colour was chosen, so that choice is
    // stored here too.
    connect(KVColorsCBTitle, &QComboBox::currentIndexChanged, this, [this] {
        Store([&](TKVGridSetupItem& item) { item.TitleColor = KVColorsCBTitle->Color(); });
        PaintFontBackgrounds();
    });
    connect(KVColorsCBData, &QComboBox::currentIndexChanged, this, [this] {
        Store([&](TKVGridSetupItem& item) { item.DataColor = KVColorsCBData->Color(); });
        PaintFontBackgrounds();
    });
    connect(edWidth, &QLineEdit::textChanged, this, [this](const QString& text) {
        bool number = false;
        // An empty or unreadable width becomes 0, which Apply takes as no width to set; spaces
        // around a number do no harm, so " 12 " is read as 12.
        const int width = text.trimmed().toInt(&number);
        Store([&](TKVGridSetupItem& item) { item.Width = number ? width : 0; });
    });
}

TfrmGridSetup::~TfrmGridSetup() = default;

void TfrmGridSetup::AddItem(std::unique_ptr<TKVGridSetupItem> item, bool ticked)
{
    auto* entry = new QListWidgetItem(clbFields);
    entry->setFlags((entry->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled) & ~Qt::ItemIsDropEnabled);
    entry->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    // The entry carries its item's place in items_, which is appended to and not reordered, so the
    // settings are still found after rows were dragged. It must be set before RenewItemText, which
    // looks the item up by it.
    entry->setData(Qt::UserRole, int(items_.size()));
    items_.push_back(std::move(item));
    RenewItemText(clbFields->count() - 1);
}

int TfrmGridSetup::ItemCount() const { return clbFields->count(); }

TKVGridSetupItem& TfrmGridSetup::Item(int row) const
{
    // The row is the one in the list, not the place in items_. It has to exist, since item() gives
    // null for a row outside the list.
    return *items_.at(clbFields->item(row)->data(Qt::UserRole).toInt());
}

bool TfrmGridSetup::Ticked(int row) const { return clbFields->item(row)->checkState() == Qt::Checked; }

TKVGridSetupItem* TfrmGridSetup::SelectedItem() const
{
    const int row = clbFields->currentRow();
    return row < 0 ? nullptr : &Item(row);
}

void TfrmGridSetup::SelectItem(int row)
{
    clbFields->setCurrentRow(row);
    // setCurrentRow signals nothing when the row is already current, so the editors are filled
    // explicitly.
    ShowItem();
}

void TfrmGridSetup::RenewItemText(int row)
{
    if (row < 0 || row >= clbFields->count())
        return;
    const TKVGridSetupItem& item = Item(row);
    clbFields->item(row)->setText(item.FieldName + QStringLiteral("  :  ") + item.TitleCaption);
}

void TfrmGridSetup::Store(const std::function<void(TKVGridSetupItem&)>& store)
{
    // Filling the editors raises the same signals as the user's typing; without this check,
    // showing an item would write back into it.
    if (showing_)
        return;
    if (TKVGridSetupItem* item = SelectedItem())
        store(*item);
}

void TfrmGridSetup::ShowItem()
{
    TKVGridSetupItem* item = SelectedItem();
    if (!item)
        return;
    showing_ = true;
    edTitleCaption->setText(item->TitleCaption);
    cbTitleAlignment->setCurrentIndex(static_cast<int>(item->TitleAlignment));
    cbDataAlignment->setCurrentIndex(static_cast<int>(item->DataAlignment));
    KVColorsCBTitle->SetColor(item->TitleColor);
    KVColorsCBData->SetColor(item->DataColor);
    ShowFont(*edTitleFont, item->TitleFont);
    ShowFont(*edDataFont, item->DataFont);
    edWidth->setText(QString::number(item->Width));
    showing_ = false;
    // Needed besides the signal handlers: going from one custom colour to another keeps the index
    // of the box and raises no signal.
    PaintFontBackgrounds();
}

void TfrmGridSetup::ShowFont(QLineEdit& edit, const TFont& font)
{
    edit.setFont(font);
    // The edit shows the font in its own text; the colour has to go through the palette, because a
    // QFont carries none.
    QPalette palette = edit.palette();
    palette.setColor(QPalette::Text, font.Color());
    edit.setPalette(palette);
    // A font given in pixels has no point size of its own (it reads -1):
    // the size shown is the one the font is drawn at, in points.
    const int points = font.pointSize() > 0 ? font.pointSize() : qRound(QFontInfo(font).pointSizeF());
    edit.setText(font.family() + QStringLiteral(", ") + QString::number(points));
}

void TfrmGridSetup::PaintFontBackgrounds()
{
    auto paint = [](QLineEdit& edit, TColor colour) {
        QPalette palette = edit.palette();
        palette.setColor(QPalette::Base, ToQColor(colour));
        edit.setPalette(palette);
    };
    paint(*edTitleFont, KVColorsCBTitle->Color());
    paint(*edDataFont, KVColorsCBData->Color());
}

void TfrmGridSetup::ChooseFont(bool title)
{
    TKVGridSetupItem* item = SelectedItem();
    if (!item)
        return;
    TFont& font = title ? item->TitleFont : item->DataFont;
    // The dialog works on a plain QFont copy, so cancelling leaves the item alone. The copy has no
    // colour, which is why the old font's colour is joined to the chosen font afterwards.
    QFont chosen = font;
    if (!tavix::ui::Dialogs().ChooseFont(chosen))
        return;
    font = TFont(chosen, font.Color());
    ShowFont(title ? *edTitleFont : *edDataFont, font);
}

void TfrmGridSetup::SelectAll()
{
    for (int row = 0; row < clbFields->count(); ++row)
        clbFields->item(row)->setCheckState(Qt::Checked);
}

void TfrmGridSetup::UnselectAll()
{
    for (int row = 0; row < clbFields->count(); ++row)
        clbFields->item(row)->setCheckState(Qt::Unchecked);
}

void TfrmGridSetup::InvertSelection()
{
    for (int row = 0; row < clbFields->count(); ++row) {
        QListWidgetItem* entry = clbFields->item(row);
        entry->setCheckState(entry->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
}

void TfrmGridSetup::ApplyToAll()
{
    const TKVGridSetupItem* source = SelectedItem();
    if (!source)
        return;
    for (int row = 0; row < clbFields->count(); ++row) {
        TKVGridSetupItem& item = Item(row);
        // The current item is the model even when it is not ticked; only the ticked others take
        // over its settings.
        if (&item == source || !Ticked(row))
            continue;
        // Caption and field name stay the item's own, and so do ListedPixels and ListedWidth: if
        // the copied width equals the count the item was listed with, Apply keeps that item's own
        // pixel width.
        item.TitleAlignment = source->TitleAlignment;
        item.TitleColor = source->TitleColor;
        item.TitleFont = source->TitleFont;
        item.DataAlignment = source->DataAlignment;
        item.DataColor = source->DataColor;
        item.DataFont = source->DataFont;
        item.Width = source->Width;
    }
}

// --- TKVSetDBGridDialog ---

TKVSetDBGridDialog::TKVSetDBGridDialog(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("KVSetDBGridDlg"));
}

TKVSetDBGridDialog::~TKVSetDBGridDialog() = default;

tavix::ui::TCustomDBGrid* TKVSetDBGridDialog::DBGrid() const { return grid_.data(); }

void TKVSetDBGridDialog::SetDBGrid(tavix::ui::TCustomDBGrid* value) { grid_ = value; }

bool TKVSetDBGridDialog::Allowed(const QString& fieldName) const
{
    // An empty list sets no limit: every field is allowed.
    return allowedFields_.isEmpty() || allowedFields_.contains(fieldName, Qt::CaseInsensitive);
}

bool TKVSetDBGridDialog::Execute()
{
    // Runs before the grid is looked at, so a grid set by the handler is the one used.
    if (OnBeforeExecute)
        OnBeforeExecute(*this);
    tavix::ui::TCustomDBGrid* grid = grid_.data();
    TDataSet* dataSet = grid && grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
    if (!dataSet)
        return false;

    auto window = std::make_unique<TfrmGridSetup>();
    window->setWindowTitle(caption_);
    // Widths are converted with the window's font, not with the column's. Apply takes the font
    // from the window too, so that counts turn back into pixels on the same measure.
    const QFont metricsFont = window->font();

    // The field names that already have a row, so that the second loop adds only fields without a
    // column.
    QStringList listed;
    tavix::ui::TDBGridColumns& columns = grid->Columns();
    for (int i = 0; i < columns.Count(); ++i) {
        tavix::ui::TColumn& column = *columns[i];
        if (!Allowed(column.FieldName()))
            continue;
        auto item = std::make_unique<TKVGridSetupItem>();
        item->Index = i;
        item->FieldName = column.FieldName();
        item->TitleAlignment = column.Title().Alignment();
        item->TitleCaption = column.Title().Caption();
        item->TitleColor = FromQColor(column.Title().Color());
        item->TitleFont = column.Title().Font();
        item->DataAlignment = column.Alignment();
        item->DataColor = FromQColor(column.Color());
        item->DataFont = column.Font();
        item->Width = WidthToCharacters(column.Width(), metricsFont);
        // Kept so that Apply can tell an untouched width from an edited one.
        item->ListedPixels = column.Width();
        item->ListedWidth = item->Width;
        listed.append(column.FieldName());
        window->AddItem(std::move(item), column.Visible());
    }
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        const TField* field = dataSet->Fields()[i];
        const QString name = QString::fromStdString(field->FieldName());
        if (!Allowed(name) || listed.contains(name, Qt::CaseInsensitive))
            continue;
        auto item = std::make_unique<TKVGridSetupItem>();
        item->Index = window->ItemCount();
        item->FieldName = name;
        item->TitleAlignment = field->Alignment();
        item->TitleCaption = QString::fromStdString(field->DisplayName());
        item->TitleColor = FromQColor(grid->FixedColor());
        item->TitleFont = grid->TitleFont();
        item->DataAlignment = field->Alignment();
        item->DataColor = FromQColor(grid->Color());
        item->DataFont = grid->Font();
        item->Width = field->DisplayWidth();
        listed.append(name);
        // A field without a column starts unticked. Ticking it adds a column or makes the field
        // visible, depending on the branch Apply takes.
        window->AddItem(std::move(item), false);
    }

    // Comes before OnShow, so that the handler meets a filled window with its first row current.
    window->SelectItem(0);
    if (OnShow)
        OnShow(*this);
    const bool result = tavix::ui::Execute(*window) == tavix::ui::TModalResult::mrOk;
    if (result) {
        // The changes are bracketed so that the grid can lay itself out once for all of them.
        // EndLayout has to match BeginLayout on both ways out, also when Apply throws.
        grid->BeginLayout();
        try {
            Apply(*grid, *window);
        } catch (...) {
            grid->EndLayout();
            throw;
        }
        grid->EndLayout();
    }
    // The window is destroyed before the handler runs. OnAfterExecute is called after a cancelled
    // window as well.
    window.reset();
    if (OnAfterExecute)
        OnAfterExecute(*this);
    return result;
}

void TKVSetDBGridDialog::Apply(tavix::ui::TCustomDBGrid& grid, TfrmGridSetup& window)
{
    const QFont metricsFont = window.font();
    tavix::ui::TDBGridColumns& columns = grid.Columns();
    if (columns.State() == tavix::ui::TDBGridColumnsState::csCustomized) {
        // The columns are built anew in the order of the list, which is how dragging rows reorders
        // the grid; an unticked row gets no column.
        columns.Clear();
        for (int row = 0; row < window.ItemCount(); ++row) {
            if (!window.Ticked(row))
                continue;
            const TKVGridSetupItem& item = window.Item(row);
            tavix::ui::TColumn* column = columns.Add();
            column->SetFieldName(item.FieldName);
            column->Title().SetAlignment(item.TitleAlignment);
            column->Title().SetCaption(item.TitleCaption);
            column->Title().SetColor(ToQColor(item.TitleColor));
            column->Title().SetFont(item.TitleFont);
            column->SetAlignment(item.DataAlignment);
            column->SetColor(ToQColor(item.DataColor));
            column->SetFont(item.DataFont);
            // An unchanged count brings back the exact pixels: with a digit of 7 pixels, a column
            // of 80 is listed as 10 characters and would otherwise shrink to 74. A width of 0 or
            // less sets nothing and leaves the new column its own.
            if (item.Width > 0 && item.Width == item.ListedWidth && item.ListedPixels > 0)
                column->SetWidth(item.ListedPixels);
            else if (item.Width > 0)
                column->SetWidth(CharactersToWidth(item.Width, metricsFont));
        }
        return;
    }
    // Reached when the grid has no columns of its own. Execute has checked the data source and the
    // data set before opening the window.
    TDataSet* dataSet = grid.DataSource()->DataSet();
    for (int row = 0; row < window.ItemCount(); ++row) {
        const TKVGridSetupItem& item = window.Item(row);
        TField* field = dataSet->FindField(item.FieldName.toStdString());
        if (!field)
            continue;
        // Of an item's settings, only the data alignment, caption, width and visibility are
        // written here, and the order of the list plays no part.
        field->SetAlignment(item.DataAlignment);
        field->SetDisplayLabel(item.TitleCaption.toStdString());
        if (item.Width > 0)
            field->SetDisplayWidth(item.Width);
        // An unticked field is only hidden; it stays in the data set.
        field->SetVisible(window.Ticked(row));
    }
}

} // namespace tavix::controls
