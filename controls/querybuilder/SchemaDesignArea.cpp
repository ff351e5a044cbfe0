// The design area: its surface (which draws the relation lines beneath the
// boxes), the items and relations in creation order, adding and deleting
// relations, their layout, and the item tool bar.
#include "controls/querybuilder/SchemaDesignArea.h"

#include "controls/querybuilder/SchemaPictures.h"
#include "platform/ui/Dialogs.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QRandomGenerator>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace tavix::controls {

namespace {

// The area's surface: white by default, with every relation's line drawn on
// it in creation order, so the boxes above cover the lines as they pass.
class TSchemaCanvas : public QWidget {
public:
    TSchemaCanvas(TSchemaDesignArea* area) : QWidget(area), FArea(area)
    {
        setObjectName(QStringLiteral("SchemaCanvas"));
        // Without this the palette colour that SetColor sets would not be painted.
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        for (int i = 0; i < FArea->RelationCount(); ++i) {
            TSchemaRelation* relation = FArea->GetRelation(i);
            if (relation->isHidden())
                continue;
            // A relation paints in its own coordinates, so the origin moves to its position.
            // Saving and restoring keeps that shift, and any pen it sets, from reaching the next
            // relation.
            painter.save();
            painter.translate(relation->pos());
            relation->Paint(painter);
            painter.restore();
        }
    }

private:
    TSchemaDesignArea* FArea;
};

// Gives 0 to 99.
int Random100()
{
    return static_cast<int>(QRandomGenerator::global()->bounded(100));
}

// Both tables are indexed by the control type, so their order must follow the ct constants.
const char* const ToolbarImages[] = {"STB_LISTBOX", "STB_CHECKLISTBOX", "STB_TREEVIEW", "STB_TEXT", "STB_ICON"};
const char* const ToolbarCaptions[] = {"Listbox", "Check Listbox", "Treeview", "Text", "Icon"};

} // namespace

TSchemaDesignArea::TSchemaDesignArea(QWidget* parent) : QScrollArea(parent), FCanvas(new TSchemaCanvas(this))
{
    setWidget(FCanvas);
    // UpdateCanvasSize sets the size of the canvas, so the scroll area must not stretch it on its
    // own.
    setWidgetResizable(false);
    SetColor(Qt::white);
    UpdateCanvasSize();
}

TSchemaDesignArea::~TSchemaDesignArea()
{
    // The hosts' handlers may reach state already gone by now.
    OnAddItem = nullptr;
    OnAddSubItem = nullptr;
    OnDeleteItem = nullptr;
    OnAddRelation = nullptr;
    OnDeleteRelation = nullptr;
    // The boxes and relations go while the control list still exists; child widgets left to the
    // base class would be deleted only after the members are gone.
    Clear();
}

QColor TSchemaDesignArea::Color() const
{
    // The colour has no field of its own; the canvas palette holds it.
    return FCanvas->palette().color(QPalette::Window);
}

void TSchemaDesignArea::SetColor(const QColor& value)
{
    QPalette palette = FCanvas->palette();
    palette.setColor(QPalette::Window, value);
    FCanvas->setPalette(palette);
}

void TSchemaDesignArea::SetImages(const ui::TImageList* value)
{
    // Setting the same list again does nothing, so a change inside the list does not cause a
    // repaint here.
    if (value == FImages)
        return;
    FImages = value;
    for (int i = 0; i < ItemCount(); ++i)
        GetItem(i)->RepaintControl();
}

void TSchemaDesignArea::SetStateImages(const ui::TImageList* value)
{
    if (value == FStateImages)
        return;
    FStateImages = value;
    for (int i = 0; i < ItemCount(); ++i)
        GetItem(i)->RepaintControl();
}

// ---- the control list ----

void TSchemaDesignArea::RegisterControl(QWidget* control)
{
    FControls.emplace_back(control);
}

void TSchemaDesignArea::UnregisterControl(QWidget* control)
{
    // Also sweeps out entries whose widget has already been destroyed.
    std::erase_if(FControls, [control](const QPointer<QWidget>& entry) { return entry.isNull() || entry == control; });
}

// Items and relations share one list in creation order, so both counts walk all of it. Entries of
// destroyed widgets are null, fail the cast and are not counted.
int TSchemaDesignArea::ItemCount() const
{
    return static_cast<int>(std::count_if(FControls.begin(), FControls.end(), [](const QPointer<QWidget>& c) {
        return qobject_cast<TSchemaItem*>(c.data()) != nullptr;
    }));
}

// Index counts items only: with an item, a relation and an item in the list, index 1 is the third
// entry. An index out of range gives nullptr. Deleting an item shifts those behind it.
TSchemaItem* TSchemaDesignArea::GetItem(int Index) const
{
    int seen = 0;
    for (const QPointer<QWidget>& control : FControls)
        if (auto* item = qobject_cast<TSchemaItem*>(control.data()); item && seen++ == Index)
            return item;
    return nullptr;
}

int TSchemaDesignArea::RelationCount() const
{
    return static_cast<int>(std::count_if(FControls.begin(), FControls.end(), [](const QPointer<QWidget>& c) {
        return qobject_cast<TSchemaRelation*>(c.data()) != nullptr;
    }));
}

TSchemaRelation* TSchemaDesignArea::GetRelation(int Index) const
{
    int seen = 0;
    for (const QPointer<QWidget>& control : FControls)
        if (auto* relation = qobject_cast<TSchemaRelation*>(control.data()); relation && seen++ == Index)
            return relation;
    return nullptr;
}

TSchemaItem* TSchemaDesignArea::FindItem(const QString& Caption) const
{
    // Searches from the end, so of several items with this caption the newest is found.
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it)
        if (auto* item = qobject_cast<TSchemaItem*>(it->data());
            item && item->Caption().compare(Caption, Qt::CaseInsensitive) == 0)
            return item;
    return nullptr;
}

// This is the position in the shared list, relations included, so it must not be passed to
// GetItem. A null item gives -1 and is not matched with the null entry of a destroyed widget.
int TSchemaDesignArea::IndexOfItem(const TSchemaItem* Item) const
{
    for (std::size_t i = 0; i < FControls.size(); ++i)
        if (Item && FControls[i].data() == Item)
            return static_cast<int>(i);
    return -1;
}

// ---- items ----

TSchemaItem* TSchemaDesignArea::AddItem(const QString& Caption, int ControlType)
{
    // Any exception, including one from the OnAddItem handler, removes the new item and turns into
    // nullptr, so callers must test the result.
    TSchemaItem* item = nullptr;
    try {
        item = TSchemaItem::CreateWithType(this, ControlType);
        item->SetCaption(Caption);
        item->SetParent(this);
        item->PlaceAt(0, 0);
        if (OnAddItem)
            OnAddItem(this, item);
    } catch (...) {
        // The pointer is still null if the creation itself failed, and deleting null does nothing.
        delete item;
        return nullptr;
    }
    return item;
}

// ---- relations ----

TSchemaRelation* TSchemaDesignArea::AddRelation(TSchemaItem* ParentItem, TSchemaItem* ChildItem,
                                                TSchemaSubItem* ChildSubItem, TSchemaSubItem* ParentSubItem)
{
    // A relation needs both ends.
    if (!ParentItem || !ChildItem || !ChildSubItem || !ParentSubItem)
        return nullptr;
    // Mind the order of the parameters: the child's sub-item comes before the parent's.
    auto* relation = new TSchemaRelation(this);
    relation->SetParentItem(ParentItem);
    relation->SetChildItem(ChildItem);
    relation->SetParentSubItem(ParentSubItem);
    relation->SetChildSubItem(ChildSubItem);
    // The test compares all four ends, so they must be set first. A duplicate is deleted before
    // the message appears.
    if (RelationExists(relation)) {
        delete relation;
        ui::ShowMessage(QLatin1String(AlreadyLinkedText));
        return nullptr;
    }
    ParentItem->SetSubItemLinked(ParentSubItem, true);
    ChildItem->SetSubItemLinked(ChildSubItem, true);
    ParentItem->RepaintControl();
    ChildItem->RepaintControl();
    // The layout comes first so that the relation shows up in its place; lowering it then keeps it
    // beneath the boxes.
    LayoutRelation(relation);
    relation->show();
    relation->lower();
    UpdateCanvasSize();
    // The handler comes last and sees a relation that is marked, laid out and visible.
    if (OnAddRelation)
        OnAddRelation(this, relation);
    return relation;
}

bool TSchemaDesignArea::RelationExists(const TSchemaRelation* Relation) const
{
    for (int i = 0; i < RelationCount(); ++i) {
        const TSchemaRelation* other = GetRelation(i);
        if (other == Relation)
            continue;
        const bool same = other->ParentItem() == Relation->ParentItem() && other->ChildItem() == Relation->ChildItem()
            && other->ParentSubItem() == Relation->ParentSubItem()
            && other->ChildSubItem() == Relation->ChildSubItem();
        const bool swapped = other->ParentItem() == Relation->ChildItem()
            && other->ChildItem() == Relation->ParentItem() && other->ParentSubItem() == Relation->ChildSubItem()
            && other->ChildSubItem() == Relation->ParentSubItem();
        if (same || swapped)
            return true;
    }
    return false;
}

// Tells whether a relation other than Except uses the sub-item at either end, which decides
// whether its link mark may go.
bool TSchemaDesignArea::IsSubItemLinked(const TSchemaRelation* Except, const TSchemaItem* Item,
                                        const TSchemaSubItem* SubItem) const
{
    for (int i = 0; i < RelationCount(); ++i) {
        const TSchemaRelation* other = GetRelation(i);
        if (other == Except)
            continue;
        if ((other->ParentItem() == Item && other->ParentSubItem() == SubItem)
            || (other->ChildItem() == Item && other->ChildSubItem() == SubItem))
            return true;
    }
    return false;
}

// Chooses the horizontal span and the arrangement from how the two boxes lie to each other, then
// the vertical span from the rows of the linked sub-items. A missing relation or item leaves
// everything as it was.
void TSchemaDesignArea::LayoutRelation(TSchemaRelation* Relation)
{
    TSchemaItem* parent = Relation ? Relation->ParentItem() : nullptr;
    TSchemaItem* child = Relation ? Relation->ChildItem() : nullptr;
    if (!parent || !child)
        return;
    const int PL = parent->x(), PR = parent->x() + parent->width();
    const int CL = child->x(), CR = child->x() + child->width();
    // These values stand for the self-relation: a bracket 15 pixels wide at the right edge of the
    // box.
    int left = PR, right = PR + 15, arrangement = 0;
    if (parent == child) {
        // A self-relation keeps its arrangement: a bracket right of the box.
    } else if (CL > PL) {
        // The child lies to the right with more than 15 pixels between: a parent from 10 to 110
        // and a child starting at 200 give a line from 110 to 200. With less room the line becomes
        // a bracket that reaches 15 pixels past the right edge lying further out.
        if (PR + 15 < CL) {
            left = PR, right = CL, arrangement = 1;
        } else if (PR > CR) {
            left = CR, right = PR + 15, arrangement = 3;
        } else {
            left = PR, right = CR + 15, arrangement = 2;
        }
    } else if (CR + 15 > PL) {
        // The child starts no further right than the parent, but the gap is under 15 pixels or the
        // boxes overlap, so the same two brackets are used.
        if (CR > PR)
            left = PR, right = CR + 15, arrangement = 2;
        else
            left = CR, right = PR + 15, arrangement = 3;
    } else {
        // The child lies clear to the left, so the line spans the gap from its right edge to the
        // parent's left edge.
        left = CR, right = PL, arrangement = 4;
    }
    const int yP = parent->GetSubItemY(parent->IndexOfSubItem(Relation->ParentSubItem()));
    const int yC = child->GetSubItemY(child->IndexOfSubItem(Relation->ChildSubItem()));
    const bool childBelow = yC > yP;
    // Seven pixels are added above the upper row and below the lower one: rows at 50 and 80 give
    // 43 to 87. On equal heights the area is still 14 pixels high and the direction is 2.
    const int top = childBelow ? yP - 7 : yC - 7;
    const int bottom = childBelow ? yC + 7 : yP + 7;
    Relation->SetLayout(QRect(left, top, right - left, bottom - top), arrangement, childBelow ? 1 : 2);
}

void TSchemaDesignArea::LayoutItemRelations(const TSchemaItem* Item)
{
    for (int i = 0; i < RelationCount(); ++i) {
        TSchemaRelation* relation = GetRelation(i);
        if (relation->ParentItem() == Item || relation->ChildItem() == Item)
            LayoutRelation(relation);
    }
}

void TSchemaDesignArea::LayoutAllRelations()
{
    for (int i = 0; i < RelationCount(); ++i)
        LayoutRelation(GetRelation(i));
}

void TSchemaDesignArea::DeleteRelation(TSchemaRelation* Relation)
{
    if (!Relation)
        return;
    // The handler runs first, while the relation is still in the list and has both its ends.
    if (OnDeleteRelation)
        OnDeleteRelation(this, Relation);
    UnregisterControl(Relation);
    const std::pair<TSchemaItem*, TSchemaSubItem*> ends[] = {{Relation->ParentItem(), Relation->ParentSubItem()},
                                                             {Relation->ChildItem(), Relation->ChildSubItem()}};
    // A sub-item loses its mark only if no other relation uses it. The relation must still exist
    // here, as its ends are read from it.
    for (const auto& [item, sub] : ends)
        if (item && sub && !IsSubItemLinked(Relation, item, sub)) {
            item->SetSubItemLinked(sub, false);
            item->RepaintControl();
        }
    delete Relation;
    // The canvas draws the lines, so it must be repainted for this one to disappear.
    FCanvas->update();
}

// Without a sub-item, all relations of the item match. They are collected first because each
// deletion changes the list being walked. Guarded pointers are used since an OnDeleteRelation
// handler may delete further relations in the meantime.
void TSchemaDesignArea::DeleteRelations(const TSchemaItem* Item, const TSchemaSubItem* SubItem)
{
    std::vector<QPointer<TSchemaRelation>> matching;
    for (auto it = FControls.rbegin(); it != FControls.rend(); ++it)
        if (auto* relation = qobject_cast<TSchemaRelation*>(it->data()))
            if ((relation->ParentItem() == Item || relation->ChildItem() == Item)
                && (!SubItem || relation->ParentSubItem() == SubItem || relation->ChildSubItem() == SubItem))
                matching.emplace_back(relation);
    for (const QPointer<TSchemaRelation>& relation : matching)
        if (relation) {
            DeleteRelation(relation);
            // The item's remaining relations are laid out again after each deletion.
            LayoutItemRelations(Item);
        }
}

// Deletes directly, so OnDeleteRelation is not called from here. Relations go before the items
// they refer to, and counting down keeps the lower indexes right as entries drop out.
void TSchemaDesignArea::Clear()
{
    for (int i = RelationCount() - 1; i >= 0; --i)
        delete GetRelation(i);
    for (int i = ItemCount() - 1; i >= 0; --i)
        delete GetItem(i);
    FControls.clear();
    FCanvas->update();
    UpdateCanvasSize();
}

void TSchemaDesignArea::BeginUpdate()
{
    // This is a flag and not a counter: nested calls do not add up, and the first EndUpdate
    // switches painting on again.
    if (FUpdating)
        return;
    FUpdating = true;
    setUpdatesEnabled(false);
}

void TSchemaDesignArea::EndUpdate()
{
    if (!FUpdating)
        return;
    setUpdatesEnabled(true);
    FUpdating = false;
}

void TSchemaDesignArea::UpdateCanvasSize()
{
    // The canvas is at least as large as the viewport and grows to hold every control that is not
    // hidden. It also shrinks again when controls move back or go.
    QSize extent = viewport()->size();
    for (const QPointer<QWidget>& control : FControls)
        if (control && !control->isHidden())
            extent = extent.expandedTo(QSize(control->geometry().right() + 1, control->geometry().bottom() + 1));
    if (FCanvas->size() != extent)
        FCanvas->resize(extent);
}

void TSchemaDesignArea::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    LayoutAllRelations();
}

void TSchemaDesignArea::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // The tool bar is placed first because it changes the viewport margins, and the canvas size
    // starts from the viewport.
    PlaceItemToolbar();
    UpdateCanvasSize();
}

// ---- the item tool bar ----

void TSchemaDesignArea::SetShowItemToolbar(bool value)
{
    if (value == ShowItemToolbar())
        return;
    if (value)
        CreateItemToolbar();
    else
        DestroyItemToolbar();
}

void TSchemaDesignArea::CreateItemToolbar()
{
    FCoolBar = new QWidget(this);
    FCoolBar->setObjectName(QStringLiteral("CoolBar"));
    FCoolBar->setAutoFillBackground(true);
    QPalette palette = FCoolBar->palette();
    palette.setColor(QPalette::Window, ui::ToQColor(ui::clBtnFace));
    FCoolBar->setPalette(palette);
    auto* layout = new QHBoxLayout(FCoolBar);
    layout->setContentsMargins(0, 0, 0, 0);
    FItemToolbar = new QToolBar(FCoolBar);
    FItemToolbar->setObjectName(QStringLiteral("ToolBar"));
    FItemToolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FItemToolbar->setIconSize(QSize(16, 16));
    layout->addWidget(FItemToolbar);
    // The icon type is left out of this loop; it gets a button with a menu below.
    for (int kind = ctListBox; kind <= ctText; ++kind) {
        QAction* action = FItemToolbar->addAction(QIcon(SchemaPicture(QLatin1String(ToolbarImages[kind]))),
                                                  QLatin1String(ToolbarCaptions[kind]));
        action->setData(kind);
        // The kind is captured by value because the loop variable is gone when the action fires.
        connect(action, &QAction::triggered, this, [this, kind] { NewToolbarItem(kind); });
    }
    // The menu belongs to the area and not to the bar, so DestroyItemToolbar must delete it
    // separately.
    FIconMenu = new QMenu(this);
    FIconMenu->setObjectName(QStringLiteral("IconMenu"));
    for (int type = 0; type < IconTypeCount; ++type) {
        QAction* action = FIconMenu->addAction(IconTypeName(static_cast<TSCIconType>(type)));
        action->setData(type);
        connect(action, &QAction::triggered, this,
                [this, type] { NewToolbarIcon(static_cast<TSCIconType>(type)); });
    }
    auto* iconButton = new QToolButton(FItemToolbar);
    iconButton->setObjectName(QStringLiteral("btnIcon"));
    iconButton->setText(QLatin1String(ToolbarCaptions[ctIcon]));
    iconButton->setIcon(QIcon(SchemaPicture(QLatin1String(ToolbarImages[ctIcon]))));
    iconButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    iconButton->setMenu(FIconMenu);
    // A click opens the menu at once; the button has no action of its own.
    iconButton->setPopupMode(QToolButton::InstantPopup);
    FItemToolbar->addWidget(iconButton);
    FCoolBar->show();
    PlaceItemToolbar();
}

void TSchemaDesignArea::DestroyItemToolbar()
{
    // The tool bar is a child of this widget and is deleted with it, so its pointer is only reset
    // below.
    delete FCoolBar;
    delete FIconMenu;
    FCoolBar = nullptr;
    FItemToolbar = nullptr;
    FIconMenu = nullptr;
    // Gives the strip that the bar took from the viewport back to the drawing.
    setViewportMargins(0, 0, 0, 0);
}

void TSchemaDesignArea::PlaceItemToolbar()
{
    if (!FCoolBar)
        return;
    const int height = FCoolBar->sizeHint().height();
    const int frame = frameWidth();
    // The top margin moves the viewport down by the bar's height, so the bar covers no part of the
    // drawing. It lies inside the frame: a width of 400 with a frame of 1 leaves 398.
    setViewportMargins(0, height, 0, 0);
    FCoolBar->setGeometry(frame, frame, width() - 2 * frame, height);
}

TSchemaItem* TSchemaDesignArea::NewToolbarItem(int ControlType)
{
    // The number is random from 0 to 99, so captions can repeat; TableName then tells such boxes
    // apart by an alias.
    TSchemaItem* item = AddItem(QStringLiteral("New item") + QString::number(Random100()), ControlType);
    if (!item)
        return nullptr;
    // The left position is drawn in its own statement, which fixes the order of the two random
    // numbers; C++ leaves the order of evaluating arguments open.
    const int left = Random100();
    item->move(left, Random100());
    item->AdjustHeight();
    item->AdjustWidth();
    return item;
}

TSchemaItem* TSchemaDesignArea::NewToolbarIcon(TSCIconType IconType)
{
    TSchemaItem* item = AddItem(QStringLiteral("New icon") + QString::number(Random100()), ctIcon);
    if (!item)
        return nullptr;
    const int left = Random100();
    item->move(left, Random100());
    // The starting height is set before the type and colour, and the adjusting calls come last so
    // that they work on the finished icon.
    item->resize(item->width(), 100);
    // IconControl is used without a test, which relies on the item having been made with ctIcon
    // above.
    item->IconControl()->SetIconType(IconType);
    item->IconControl()->SetColor(ui::ToQColor(ui::clInfoBk));
    item->AdjustHeight();
    item->AdjustWidth();
    return item;
}

} // namespace tavix::controls
