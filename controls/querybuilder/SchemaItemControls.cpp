// The five item controls: the owner-drawn lists (bold linked rows, row
// images, check boxes), the tree, the shaped text note and the picture.
#include "controls/querybuilder/SchemaDesignArea.h"
#include "controls/querybuilder/SchemaItem.h"
#include "controls/querybuilder/SchemaPictures.h"
#include "platform/ui/ImageList.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

#include <array>

namespace tavix::controls {

namespace {

// Shows a schema item's sub-items as list rows or tree nodes, and draws its text note and picture.
// A row or node carries its TSchemaSubItem as a QObject pointer under Qt::UserRole; the row
// delegate and the check-box click fetch it from there, so caption, check mark and bold type are
// read from the sub-item at paint time. Menus, drag queries and drops go on to the owning
// TSchemaItem. Scrolling, expanding or collapsing moves the rows, so the design area is then asked
// to lay out the item's relations again.
const QString LinkMimeType = QStringLiteral("application/x-tavix-schema-link");

// Indexed by the value of TSCIconType, so the order must be the enum's. Upper-cased behind "SIT_",
// an entry has to match a name in the table of SchemaPictures.cpp, or the icon comes out as a null
// pixmap. Too few entries would still compile and leave null pointers at the end.
const std::array<const char*, IconTypeCount> IconTypeNames = {
    "Default",  "Computer", "Drive",    "Calculator", "Calendar", "Design",    "FAX",     "Recycle",
    "Connection", "Cross",  "Password", "Database",   "Paper",    "Link",      "Relation", "Settings",
    "FolderBox", "Font",    "Form",     "Graph",      "Mail",     "Network",   "Note",    "WebData",
    "Printer",  "Server",   "Signal",   "StopLight",  "Time",     "Update",    "User"};

// Yields null for an unset variant, a null pointer or a QObject of another class, so callers test
// the result instead of the variant.
TSchemaSubItem* SubItemOf(const QVariant& data)
{
    return qobject_cast<TSchemaSubItem*>(data.value<QObject*>());
}

// The row drawing of lists and check lists.
class TSchemaRowDelegate : public QStyledItemDelegate {
public:
    explicit TSchemaRowDelegate(TSchemaRowList* list) : QStyledItemDelegate(list), FList(list) {}

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(FList->viewport()->width(), FList->RowHeight());
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        const QPalette& palette = FList->palette();
        QRect rect = option.rect;
        // Pen and font change below, and the view goes on to other rows with this painter, so both
        // ways out must call restore.
        painter->save();
        painter->fillRect(rect, palette.color(selected ? QPalette::Highlight : QPalette::Base));
        painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        TSchemaSubItem* sub = SubItemOf(index.data(Qt::UserRole));
        if (FList->HasCheckBoxes()) {
            const QSize cell = CheckBoxCell();
            QStyleOptionButton box;
            // Centred in the row: a 13-pixel cell in a 20-pixel row starts 3 pixels down. The
            // content then moves right by the cell width plus 4, here 17.
            box.rect = QRect(rect.left() + 1, rect.top() + (rect.height() - cell.height()) / 2, cell.width(),
                             cell.height());
            box.state = QStyle::State_Enabled | (sub && sub->Checked() ? QStyle::State_On : QStyle::State_Off);
            FList->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, FList);
            rect.setLeft(rect.left() + cell.width() + 4);
        }
        QFont font = FList->font();
        if (!sub) {
            painter->setFont(font);
            painter->drawText(rect, Qt::AlignLeft | Qt::AlignTop, index.data().toString());
            painter->restore();
            return;
        }
        font.setBold(sub->Linked());
        painter->setFont(font);
        const TSchemaItem* item = FList->SchemaItem();
        const ui::TImageList* images = item->DesignArea() ? item->DesignArea()->Images() : nullptr;
        int image = sub->ImageIndex();
        // The selected image replaces the normal one only if its index exists in the image list;
        // otherwise the row keeps ImageIndex.
        if (selected && images && sub->SelectedIndex() >= 0 && sub->SelectedIndex() < images->Count())
            image = sub->SelectedIndex();
        int textLeft = rect.left() + 2;
        // An index outside the image list leaves the text 2 pixels from the left; with a 16-pixel
        // image it starts at 20.
        if (images && image >= 0 && image < images->Count()) {
            const QSize size = images->Size();
            images->Icon(image).paint(painter, QRect(rect.left(), rect.top() + (rect.height() - size.height()) / 2,
                                                     size.width(), size.height()));
            textLeft = rect.left() + size.width() + 4;
        }
        painter->drawText(QRect(textLeft, rect.top(), rect.right() - textLeft, rect.height()),
                          Qt::AlignLeft | Qt::AlignTop, sub->Caption());
        painter->restore();
    }

private:
    TSchemaRowList* FList;
};

class TSchemaNodeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), TSchemaTreeView::NodeHeight);
    }
};

bool AcceptsDrop(const TSchemaItem* item, QObject* source, QPoint point)
{
    bool accept = false;
    item->ItemControlDragOver(source, point, accept);
    return accept;
}

// The mime data just marks the drag; the drop handlers pass on the source widget and the position
// instead of reading it. exec blocks until the drag ends, and Qt disposes of the drag object and
// its data.
void StartLinkDrag(QWidget* source)
{
    auto* drag = new QDrag(source);
    auto* data = new QMimeData;
    data->setData(LinkMimeType, QByteArray());
    drag->setMimeData(data);
    drag->exec(Qt::LinkAction | Qt::CopyAction, Qt::LinkAction);
}

// Serves enter and move events alike, since QDragEnterEvent derives from QDragMoveEvent. The item
// is asked again on every move, so the answer may differ from row to row.
void HandleDragMove(const TSchemaItem* item, QDragMoveEvent* event)
{
    if (AcceptsDrop(item, event->source(), event->position().toPoint()))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace

QString IconTypeName(TSCIconType type)
{
    // The unsigned cast lets one comparison cover both ends: a negative value would turn huge and
    // give an empty name, just as IconTypeCount does.
    const auto index = static_cast<std::size_t>(type);
    return index < IconTypeNames.size() ? QLatin1String(IconTypeNames[index]) : QString();
}

QString IconPictureName(TSCIconType type)
{
    return QStringLiteral("SIT_") + IconTypeName(type).toUpper();
}

// ---- lists ----

TSchemaRowList::TSchemaRowList(TSchemaItem* item, bool checkBoxes)
    : QListWidget(item), FItem(item), FCheckBoxes(checkBoxes)
{
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    // Makes the scroll bar count rows rather than pixels; TopRow, and through it RowRect, depends
    // on this.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new TSchemaRowDelegate(this));
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

// The tallest need wins: a font 15 pixels high asks for 17 and a 13-pixel check box for 15, so the
// row is 17. Small fonts still get 16.
int TSchemaRowList::RowHeight() const
{
    const int fontHeight = QFontMetrics(font()).height() + 2;
    const int checkHeight = FCheckBoxes ? CheckBoxCell().height() + 2 : 0;
    return std::max({16, fontHeight, checkHeight});
}

int TSchemaRowList::TopRow() const
{
    return verticalScrollBar()->value();
}

// Viewport coordinates: with row 3 on top and rows 17 high, row 5 starts at y = 34 and row 1 at
// -34. The row is not checked against the list's count or its visible part.
QRect TSchemaRowList::RowRect(int row) const
{
    return QRect(0, (row - TopRow()) * RowHeight(), viewport()->width(), RowHeight());
}

TSchemaSubItem* TSchemaRowList::RowSubItem(int row) const
{
    QListWidgetItem* entry = item(row);
    return entry ? SubItemOf(entry->data(Qt::UserRole)) : nullptr;
}

void TSchemaRowList::scrollContentsBy(int dx, int dy)
{
    QListWidget::scrollContentsBy(dx, dy);
    if (FItem->DesignArea())
        FItem->DesignArea()->LayoutItemRelations(FItem);
}

void TSchemaRowList::mousePressEvent(QMouseEvent* event)
{
    QListWidget::mousePressEvent(event);
    if (!FCheckBoxes || event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    QListWidgetItem* entry = itemAt(point);
    // The clickable strip covers the drawn box and its margin: with a 13-pixel cell, x from 0 to
    // 14. The cast requires that checkBoxes was passed as true by a TSchemaCheckListBox and by no
    // other class.
    if (entry && point.x() < CheckBoxCell().width() + 2)
        static_cast<TSchemaCheckListBox*>(this)->ClickCheck(row(entry));
}

void TSchemaRowList::contextMenuEvent(QContextMenuEvent* event)
{
    if (FCheckBoxes && FItem->DesignArea() && FItem->DesignArea()->ReadOnly())
        return;
    FItem->ShowPopupMenu(event->globalPos());
}

// Replaces Qt's own drag of row data, so a link drag neither carries nor removes rows.
void TSchemaRowList::startDrag(Qt::DropActions)
{
    StartLinkDrag(this);
}

void TSchemaRowList::dragEnterEvent(QDragEnterEvent* event)
{
    HandleDragMove(FItem, event);
}

void TSchemaRowList::dragMoveEvent(QDragMoveEvent* event)
{
    HandleDragMove(FItem, event);
}

// Skips the base class, which would try to insert dropped rows into the list; the item decides
// what the drop means.
void TSchemaRowList::dropEvent(QDropEvent* event)
{
    FItem->ItemControlDragDrop(event->source(), event->position().toPoint());
    event->acceptProposedAction();
}

void TSchemaCheckListBox::ClickCheck(int row)
{
    if (TSchemaSubItem* sub = RowSubItem(row))
        sub->SetChecked(!sub->Checked());
}

// ---- tree ----

TSchemaTreeView::TSchemaTreeView(TSchemaItem* item) : QTreeWidget(item), FItem(item)
{
    setFrameShape(QFrame::NoFrame);
    setHeaderHidden(true);
    setColumnCount(1);
    setUniformRowHeights(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setItemDelegate(new TSchemaNodeDelegate(this));
    setIndentation(16);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Opening or closing a node moves those below it even when nothing scrolls, so
    // scrollContentsBy alone would miss it.
    auto relayout = [this] {
        if (FItem->DesignArea())
            FItem->DesignArea()->LayoutItemRelations(FItem);
    };
    connect(this, &QTreeWidget::itemExpanded, this, relayout);
    connect(this, &QTreeWidget::itemCollapsed, this, relayout);
}

// Walks depth first, parents before children, and includes nodes hidden under collapsed parents.
// The iterator wants a non-const tree; nothing is changed through it here. The tree keeps
// ownership of the nodes.
std::vector<QTreeWidgetItem*> TSchemaTreeView::Nodes() const
{
    std::vector<QTreeWidgetItem*> nodes;
    for (QTreeWidgetItemIterator it(const_cast<TSchemaTreeView*>(this)); *it; ++it)
        nodes.push_back(*it);
    return nodes;
}

TSchemaSubItem* TSchemaTreeView::NodeSubItem(QTreeWidgetItem* node) const
{
    return node ? SubItemOf(node->data(0, Qt::UserRole)) : nullptr;
}

void TSchemaTreeView::scrollContentsBy(int dx, int dy)
{
    QTreeWidget::scrollContentsBy(dx, dy);
    if (FItem->DesignArea())
        FItem->DesignArea()->LayoutItemRelations(FItem);
}

void TSchemaTreeView::contextMenuEvent(QContextMenuEvent* event)
{
    FItem->ShowPopupMenu(event->globalPos());
}

void TSchemaTreeView::startDrag(Qt::DropActions)
{
    StartLinkDrag(this);
}

void TSchemaTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    HandleDragMove(FItem, event);
}

void TSchemaTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    HandleDragMove(FItem, event);
}

void TSchemaTreeView::dropEvent(QDropEvent* event)
{
    FItem->ItemControlDragDrop(event->source(), event->position().toPoint());
    event->acceptProposedAction();
}

// ---- text ----

TSchemaText::TSchemaText(QWidget* parent) : QLabel(parent)
{
    resize(65, 17);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TSchemaText::SetShapeKind(TSchemaShapeKind value)
{
    FShapeKind = value;
    update();
}

void TSchemaText::SetTransparent(bool value)
{
    FTransparent = value;
    update();
}

void TSchemaText::SetColor(const QColor& value)
{
    FColor = value;
    update();
}

// R and B lie one past the last pixel, hence the -1 in many corners. Outlines repeat their first
// point, because drawPolyline does not close a figure. A 60 x 60 star runs (30,0), (10,50),
// (60,20), (0,20), (50,50) and back, jumping from tip to tip so that its lines cross. Kinds
// without an outline, such as the rounded rectangle, return an empty polygon.
QPolygon TSchemaText::ShapeOutline(TSchemaShapeKind kind, const QRect& client)
{
    const int L = client.left(), T = client.top(), R = client.left() + client.width(),
              B = client.top() + client.height();
    const int w = R - L, h = B - T;
    switch (kind) {
    case TSchemaShapeKind::skRectangle:
        return QPolygon({QPoint(R - 10, T), QPoint(R - 1, T + 10), QPoint(R - 1, B - 1), QPoint(L, B - 1),
                         QPoint(L, T), QPoint(R - 10, T)});
    case TSchemaShapeKind::skStar:
        return QPolygon({QPoint(w / 2, T), QPoint(L + w / 6, B - h / 6), QPoint(R, h / 2 - h / 6),
                         QPoint(L, h / 2 - h / 6), QPoint(R - w / 6, B - h / 6), QPoint(w / 2, T)});
    case TSchemaShapeKind::skTriangle:
        return QPolygon({QPoint(L, B - 1), QPoint(w / 2, T), QPoint(R, B - 1), QPoint(L, B - 1)});
    case TSchemaShapeKind::skOctogon: {
        const int a = w / 3, b = h / 3;
        return QPolygon({QPoint(L + a, T), QPoint(R - a, T), QPoint(R - 1, T + b), QPoint(R - 1, B - b),
                         QPoint(R - a, B - 1), QPoint(L + a, B - 1), QPoint(L, B - b), QPoint(L, T + b),
                         QPoint(L + a, T)});
    }
    default:
        return QPolygon();
    }
}

void TSchemaText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect client(0, 0, width(), height());
    if (!FTransparent)
        painter.fillRect(client, FColor);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setBrush(FTransparent ? QBrush(Qt::NoBrush) : QBrush(FColor));
    QRect textRect = client.adjusted(1, 1, 0, 0);
    const int R = client.width(), T = 0;
    switch (FShapeKind) {
    case TSchemaShapeKind::skRectangle:
        painter.drawPolygon(ShapeOutline(FShapeKind, client));
        // The folded corner lies just inside the cut edge of the outline: at width 65 its points
        // are (55,0), (55,10) and (65,10).
        painter.drawPolygon(QPolygon({QPoint(R - 10, T), QPoint(R - 10, T + 10), QPoint(R, T + 10)}));
        textRect.adjust(0, 1, -1, 0);
        break;
    case TSchemaShapeKind::skRoundRect:
        painter.drawRoundedRect(client.adjusted(0, 0, -1, -1), 5, 5);
        break;
    case TSchemaShapeKind::skStar:
    case TSchemaShapeKind::skTriangle:
    case TSchemaShapeKind::skOctogon:
        painter.drawPolyline(ShapeOutline(FShapeKind, client));
        break;
    default:
        break;
    }
    painter.setPen(isEnabled() ? palette().color(QPalette::WindowText)
                               : palette().color(QPalette::Disabled, QPalette::WindowText));
    int flags = static_cast<int>(alignment());
    // drawText goes by its flags and does not know the label's wordWrap setting, so it must be
    // copied over.
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    painter.setFont(font());
    painter.drawText(textRect, flags, text());
}

// ---- icon ----

TSchemaIcon::TSchemaIcon(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
    resize(65, 17);
    setPixmap(SchemaPicture(IconPictureName(FIconType)));
}

void TSchemaIcon::SetIconType(TSCIconType value)
{
    // A value at or past IconTypeCount is dropped, leaving both type and picture as they were.
    if (static_cast<int>(value) >= IconTypeCount)
        return;
    FIconType = value;
    setPixmap(SchemaPicture(IconPictureName(value)));
}

void TSchemaIcon::SetColor(const QColor& value)
{
    FColor = value;
    setAutoFillBackground(value.isValid());
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, value);
    setPalette(palette);
}

} // namespace tavix::controls
