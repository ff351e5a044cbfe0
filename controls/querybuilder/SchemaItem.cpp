// The schema item box: its sub-items, the caption strip with its close box,
// moving and sizing by the mouse, the measurements that size the box and
// place relation ends, the item menu and the linking drop.
#include "controls/querybuilder/SchemaItem.h"

#include "controls/querybuilder/SchemaDesignArea.h"
#include "controls/querybuilder/SchemaPictures.h"
#include "platform/sys/Exception.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImageList.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace tavix::controls {

namespace {

// The border's thickness and also the width of the band along each edge where the mouse sizes the
// box, so drawing and hit testing agree.
constexpr int SizingFrame = 3;
constexpr int ToolCaptionHeight = 15;
constexpr int CaptionHeight = 19;
// Compared against inclusive QRect edges while sizing, so the narrowest box a drag can produce is
// 41 pixels wide.
constexpr int MinimumWidth = 40;

} // namespace

// ---- TSchemaSubItem ----

TSchemaSubItem::TSchemaSubItem(TSchemaItem* owner) : QObject(owner), FItem(owner) {}

TSchemaSubItem::~TSchemaSubItem() = default;

void TSchemaSubItem::SetChecked(bool value)
{
    // Without this test a repeated call would fire OnSubItemCheck again. The new state is stored
    // before the event, so a handler reads the changed value.
    if (value == FChecked)
        return;
    FChecked = value;
    if (FItem->ControlType() == ctCheckListBox)
        FItem->RepaintControl();
    if (FItem->OnSubItemCheck)
        FItem->OnSubItemCheck(this);
}

void TSchemaSubItem::SetIndexProperty(int which, int value)
{
    // The mask folds any number into the four slots, so 5 reaches slot 1 and -1 reaches slot 3; no
    // value reads outside the array.
    int& slot = FImageIndexes[static_cast<std::size_t>(which & 3)];
    if (slot == value)
        return;
    slot = value;
    // In a tree the icon is a copy held by the node, so the change shows only after RepaintControl
    // hands out the icons again.
    FItem->RepaintControl();
}

// ---- TSchemaItem ----

TSchemaItem::TSchemaItem(TSchemaDesignArea* owner, int controlType)
    : QWidget(owner ? owner->Canvas() : nullptr), FArea(owner), FControlType(controlType)
{
    // Thrown before the item control exists and before the area knows the item. The item's own
    // destructor does not run after a throw here, so no area event fires for it.
    if (controlType < ctListBox || controlType > ctIcon)
        throw sys::Exception("Invalid control type " + std::to_string(controlType) + " of a schema item");
    hide();
    setAttribute(Qt::WA_Hover);
    // Moves must arrive with no button down too, because mouseMoveEvent sets the sizing cursors
    // while the mouse only hovers.
    setMouseTracking(true);
    FColor = controlType <= ctTreeView ? ui::clWindow : ui::clBtnFace;
    switch (controlType) {
    case ctListBox: FItemControl = new TSchemaListBox(this); break;
    case ctCheckListBox: FItemControl = new TSchemaCheckListBox(this); break;
    case ctTreeView: FItemControl = new TSchemaTreeView(this); break;
    case ctText: {
        auto* text = new TSchemaText(this);
        // Mouse events pass through the note to the box, which is how a text item can be dragged
        // by its whole surface; the icon below works the same way.
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        FItemControl = text;
        // The fields are set directly, not by their setters, as RecreateFrame at the end lays
        // everything out once. With neither caption nor border and FSizeable still true, the frame
        // is 0 wide and the control fills the box.
        FShowCaption = false;
        FBorder = false;
        break;
    }
    default: {
        auto* icon = new TSchemaIcon(this);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        FItemControl = icon;
        FShowCaption = false;
        FBorder = false;
        break;
    }
    }
    FItemControl->setObjectName(QStringLiteral("ItemControl"));
    FItemControl->setFocusPolicy(Qt::ClickFocus);
    ApplyFont();
    ApplyColor();
    // Text and icon items keep a null FMenu, which ShowPopupMenu checks for.
    if (controlType <= ctTreeView)
        CreateMenu();
    // Registered only once the control, its colours and its menu exist, so the area never receives
    // a half-built item.
    if (FArea)
        FArea->RegisterControl(this);
    RecreateFrame();
}

TSchemaDesignArea* TSchemaItem::DesignArea() const
{
    return FArea;
}

TSchemaItem* TSchemaItem::CreateWithType(TSchemaDesignArea* owner, int controlType)
{
    return new TSchemaItem(owner, controlType);
}

TSchemaItem::~TSchemaItem()
{
    // FArea is a QPointer and reads null once the area is destroyed. The sub-items and the item
    // control are still alive here, since child objects are freed only after this body, so the
    // handler and DeleteRelations can still use them.
    if (FArea) {
        if (FArea->OnDeleteItem)
            FArea->OnDeleteItem(FArea, this);
        FArea->DeleteRelations(this);
        FArea->UnregisterControl(this);
    }
}

void TSchemaItem::SetParent(QWidget* parent)
{
    if (parent && !qobject_cast<QScrollArea*>(parent))
        throw sys::Exception("Parent must be TScrollBox or its descendant.");
    // Detaching changes only the widget's parent: FArea and the registration stay as they are.
    if (!parent) {
        setParent(nullptr);
        return;
    }
    auto* area = qobject_cast<TSchemaDesignArea*>(parent);
    // Moving to another area leaves the old area's list before joining the new one, so the item is
    // registered with one area at a time.
    if (area && area != FArea) {
        if (FArea)
            FArea->UnregisterControl(this);
        FArea = area;
        FArea->RegisterControl(this);
    }
    // An item that has an area goes on that area's canvas even when a plain scroll area was
    // passed. Qt hides a widget whose parent changes, so the item has to be shown again
    // afterwards.
    if (FArea)
        setParent(FArea->Canvas());
    else
        setParent(static_cast<QScrollArea*>(parent)->widget());
    // The stock picture only fills a gap; an icon set earlier is kept.
    if (FIcon.isNull())
        SetIcon(QIcon(SchemaPicture(QStringLiteral("SD_ITEM"))));
}

void TSchemaItem::SetCaption(const QString& value)
{
    // The window title is the only store of the caption, and Caption() reads it back. A text item
    // also shows it as its note.
    setWindowTitle(value);
    if (auto* text = TextControl())
        text->setText(value);
    update();
}

void TSchemaItem::SetColor(ui::TColor value)
{
    FColor = value;
    ApplyColor();
}

// Each kind takes its colour in its own way: a note through SetColor, lists and trees through the
// palette's Base role. An icon item needs nothing here, because paintEvent fills the box itself
// with FColor.
void TSchemaItem::ApplyColor()
{
    const QColor colour = ui::ToQColor(FColor);
    if (auto* text = TextControl()) {
        text->SetColor(colour);
    } else if (FControlType <= ctTreeView) {
        QPalette palette = FItemControl->palette();
        palette.setColor(QPalette::Base, colour);
        FItemControl->setPalette(palette);
    }
    update();
}

void TSchemaItem::SetFont(const ui::TFontSpec& value)
{
    FFont = value;
    ApplyFont();
}

void TSchemaItem::ApplyFont()
{
    const QFont font = ui::ToQFont(FFont);
    // An icon item has no text of its own to style, so its font goes to the box.
    QWidget* target = FControlType == ctIcon ? static_cast<QWidget*>(this) : FItemControl;
    target->setFont(font);
    QPalette palette = target->palette();
    palette.setColor(QPalette::Text, ui::ToQColor(FFont.Color));
    palette.setColor(QPalette::WindowText, ui::ToQColor(FFont.Color));
    target->setPalette(palette);
    // Each node carries its own font, which would hide a change of the tree's font, so all nodes
    // are rewritten. Bold marks a linked entry here, whatever FFont says; a node without a
    // sub-item is not bold.
    if (auto* tree = TreeView())
        for (QTreeWidgetItem* node : tree->Nodes()) {
            QFont nodeFont = font;
            const TSchemaSubItem* sub = tree->NodeSubItem(node);
            nodeFont.setBold(sub && sub->Linked());
            node->setFont(0, nodeFont);
        }
}

void TSchemaItem::SetShowCaption(bool value)
{
    if (value != FShowCaption) {
        FShowCaption = value;
        RecreateFrame();
    }
}

void TSchemaItem::SetSizeable(bool value)
{
    if (value != FSizeable) {
        FSizeable = value;
        RecreateFrame();
    }
}

void TSchemaItem::SetToolWin(bool value)
{
    if (value != FToolWin) {
        FToolWin = value;
        RecreateFrame();
    }
}

void TSchemaItem::SetBorder(bool value)
{
    if (value != FBorder) {
        FBorder = value;
        RecreateFrame();
    }
}

void TSchemaItem::SetIcon(const QIcon& value)
{
    FIcon = value;
    setWindowIcon(value);
}

// Fits the item control to the current frame flags. The outer size of the box stays, so showing a
// caption or border takes its room from the control.
void TSchemaItem::RecreateFrame()
{
    FItemControl->setGeometry(ClientRect());
    update();
}

int TSchemaItem::FrameWidth() const
{
    // Gives 3 for a border alone, 4 for a border on a box that is not sizeable, 0 or 1 without a
    // border. The extra pixel holds the dark line that paintEvent draws for boxes that are not
    // sizeable.
    return (FBorder ? SizingFrame : 0) + (FSizeable ? 0 : 1);
}

QRect TSchemaItem::CaptionRect() const
{
    // An empty rectangle contains no point, so hit tests on a hidden caption fail without a check
    // of their own.
    if (!FShowCaption)
        return QRect();
    const int frame = FrameWidth();
    return QRect(frame, frame, std::max(0, width() - 2 * frame), FToolWin ? ToolCaptionHeight : CaptionHeight);
}

QRect TSchemaItem::CloseBoxRect() const
{
    const QRect caption = CaptionRect();
    if (caption.isEmpty())
        return QRect();
    // Leaves two pixels free above, below and to the right. In a bordered box 200 wide with the
    // tool caption, the strip covers x 3 to 196 and the 11 pixel close box covers x 184 to 194.
    const int side = caption.height() - 4;
    return QRect(caption.right() - side - 1, caption.top() + 2, side, side);
}

// A bordered, sizeable box of 200 by 100 with the tool caption gives x 3, y 18, width 194 and
// height 79. The sizes stop at 0 when the box is smaller than its frame.
QRect TSchemaItem::ClientRect() const
{
    const int frame = FrameWidth();
    const int top = frame + (FShowCaption ? CaptionRect().height() : 0);
    return QRect(frame, top, std::max(0, width() - 2 * frame), std::max(0, height() - top - frame));
}

void TSchemaItem::SetClientHeight(int height)
{
    // Adds what the frame and caption take now to the wanted height: with 100 outside and 79
    // inside that is 21, so asking for 60 resizes the box to 81.
    resize(width(), height + (this->height() - ClientRect().height()));
}

// These four casts double as the type test used throughout: each returns null when the item holds
// another kind of control.
TSchemaText* TSchemaItem::TextControl() const { return qobject_cast<TSchemaText*>(FItemControl); }
TSchemaIcon* TSchemaItem::IconControl() const { return qobject_cast<TSchemaIcon*>(FItemControl); }
TSchemaRowList* TSchemaItem::RowList() const { return qobject_cast<TSchemaRowList*>(FItemControl); }
TSchemaTreeView* TSchemaItem::TreeView() const { return qobject_cast<TSchemaTreeView*>(FItemControl); }

void TSchemaItem::RepaintControl()
{
    if (auto* tree = TreeView()) {
        const ui::TImageList* images = FArea ? FArea->Images() : nullptr;
        // Icons are looked up again from the area's image list; without an area or a list each
        // node's icon is cleared.
        for (QTreeWidgetItem* node : tree->Nodes())
            if (TSchemaSubItem* sub = tree->NodeSubItem(node))
                node->setIcon(0, images ? images->Icon(sub->ImageIndex()) : QIcon());
        ApplyFont();
    }
    // A list draws its rows on its viewport, which an update of the list widget alone does not
    // cover.
    if (auto* list = RowList())
        list->viewport()->update();
    FItemControl->update();
}

// ---- sub-items ----

TSchemaSubItem* TSchemaItem::AddSubItem(const QString& Caption, int ParentIndex, bool Checked)
{
    // A note or picture holds one sub-item at most; a further one is refused with null and creates
    // nothing.
    if ((FControlType == ctText || FControlType == ctIcon) && FSingleSubItem)
        return nullptr;
    auto* sub = new TSchemaSubItem(this);
    sub->SetCaption(Caption);
    // Set quietly: a new entry is no change of a tick.
    const TNotifyEvent onCheck = std::exchange(OnSubItemCheck, nullptr);
    sub->SetChecked(Checked);
    // Put back before OnAddSubItem fires, so ticks changed by that handler are reported as usual.
    OnSubItemCheck = onCheck;
    if (auto* list = RowList()) {
        auto* row = new QListWidgetItem(Caption);
        // The row's user data is the link from row to sub-item; a tree node stores it the same
        // way.
        row->setData(Qt::UserRole, QVariant::fromValue(static_cast<QObject*>(sub)));
        list->addItem(row);
        sub->SetIndex(list->count() - 1);
    } else if (auto* tree = TreeView()) {
        const std::vector<QTreeWidgetItem*> nodes = tree->Nodes();
        QTreeWidgetItem* node = nullptr;
        // ParentIndex counts nodes depth first, not top-level ones. Anything out of range, -1
        // included, makes a top-level node.
        if (ParentIndex >= 0 && ParentIndex < static_cast<int>(nodes.size()))
            node = new QTreeWidgetItem(nodes[static_cast<std::size_t>(ParentIndex)]);
        else
            node = new QTreeWidgetItem(tree);
        node->setText(0, Caption);
        node->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<QObject*>(sub)));
        // A node inserted inside the tree moves the absolute index of every
        // node after it.
        RenumberTreeIndexes();
        RepaintControl();
    } else {
        FSingleSubItem = sub;
        // The stored index is -1, although IndexOfSubItem finds this same sub-item at 0.
        sub->SetIndex(-1);
    }
    // Fires last, when the row or node and its index are in place and the handler can look the
    // entry up.
    if (FArea && FArea->OnAddSubItem)
        FArea->OnAddSubItem(FArea, sub);
    return sub;
}

// Works on tree items only, as TreeView() is not checked for null. The counter also advances over
// nodes without a sub-item, to stay equal to the position in Nodes().
void TSchemaItem::RenumberTreeIndexes()
{
    int index = 0;
    for (QTreeWidgetItem* node : TreeView()->Nodes()) {
        if (TSchemaSubItem* sub = TreeView()->NodeSubItem(node))
            sub->SetIndex(index);
        ++index;
    }
}

int TSchemaItem::SubItemCount() const
{
    if (auto* list = RowList())
        return list->count();
    if (auto* tree = TreeView())
        return static_cast<int>(tree->Nodes().size());
    return FSingleSubItem ? 1 : 0;
}

TSchemaSubItem* TSchemaItem::GetSubItem(int Index) const
{
    if (auto* list = RowList())
        return Index >= 0 && Index < list->count() ? list->RowSubItem(Index) : nullptr;
    if (auto* tree = TreeView()) {
        const std::vector<QTreeWidgetItem*> nodes = tree->Nodes();
        return Index >= 0 && Index < static_cast<int>(nodes.size())
            ? tree->NodeSubItem(nodes[static_cast<std::size_t>(Index)])
            : nullptr;
    }
    // Index is ignored here: a text or icon item returns its one sub-item even for -1, or null
    // when it has none.
    return FSingleSubItem;
}

int TSchemaItem::IndexOfSubItem(const TSchemaSubItem* SubItem) const
{
    if (!SubItem)
        return -1;
    // Searches one snapshot of the nodes; going through GetSubItem would collect the whole tree
    // anew for each index.
    if (auto* tree = TreeView()) {
        const std::vector<QTreeWidgetItem*> nodes = tree->Nodes();
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (tree->NodeSubItem(nodes[i]) == SubItem)
                return static_cast<int>(i);
        return -1;
    }
    const int count = SubItemCount();
    for (int i = 0; i < count; ++i)
        if (GetSubItem(i) == SubItem)
            return i;
    return -1;
}

TSchemaSubItem* TSchemaItem::FindSubItem(const QString& Caption) const
{
    const int count = SubItemCount();
    // Letter case is ignored, and among equal captions the one with the lowest index wins.
    for (int i = 0; i < count; ++i)
        if (TSchemaSubItem* sub = GetSubItem(i); sub && sub->Caption().compare(Caption, Qt::CaseInsensitive) == 0)
            return sub;
    return nullptr;
}

// Returns -1 when nothing is current and for every text or icon item. For a tree the result is the
// depth-first position, the same numbering GetSubItem takes.
int TSchemaItem::GetSelectedIndex() const
{
    if (auto* list = RowList())
        return list->currentRow();
    if (auto* tree = TreeView()) {
        QTreeWidgetItem* current = tree->currentItem();
        if (!current)
            return -1;
        const std::vector<QTreeWidgetItem*> nodes = tree->Nodes();
        const auto found = std::find(nodes.begin(), nodes.end(), current);
        return found == nodes.end() ? -1 : static_cast<int>(found - nodes.begin());
    }
    return -1;
}

int TSchemaItem::GetSubItemY(int Index) const
{
    const int top = FItemControl->y();
    // Stays in force for text and icon items and for an empty tree: a point just below the
    // control's top.
    int y = top + 9;
    if (auto* list = RowList()) {
        const int rowHeight = list->RowHeight();
        // The middle of the row, counted from the first visible one. With rows of 16, top row 2
        // and Index 5 this is 7 * 16 / 2 + 1, or 57 pixels below the control's top.
        y = top + ((2 * (Index - list->TopRow()) + 1) * rowHeight) / 2 + 1;
    } else if (auto* tree = TreeView()) {
        const std::vector<QTreeWidgetItem*> nodes = tree->Nodes();
        if (!nodes.empty()) {
            QTreeWidgetItem* topNode = tree->itemAt(0, 0);
            int topIndex = 0;
            for (std::size_t i = 0; i < nodes.size(); ++i)
                if (nodes[i] == topNode)
                    topIndex = static_cast<int>(i);
            int visible = 0;
            // Counts only nodes whose ancestors are all expanded. An entry inside a collapsed
            // branch adds nothing, so it gets the height of the collapsed node that hides it, and
            // its relation line ends there.
            for (int i = topIndex; i < static_cast<int>(nodes.size()) && i <= Index; ++i) {
                bool shown = true;
                for (QTreeWidgetItem* up = nodes[static_cast<std::size_t>(i)]->parent(); up; up = up->parent())
                    shown = shown && up->isExpanded();
                visible += shown ? 1 : 0;
            }
            // An Index above the top node leaves the count at 0 and is placed on the first visible
            // row. Two visible nodes give r = 1 and 3 * 16 / 2 + 1, or 25 pixels.
            const int r = std::max(0, visible - 1);
            y = top + ((2 * r + 1) * TSchemaTreeView::NodeHeight) / 2 + 1;
        }
    }
    // Entries scrolled out below end at the control's lower edge, so their lines do not leave the
    // box at the bottom.
    y = std::min(y, top + FItemControl->height());
    return this->y() + y;
}

void TSchemaItem::SetSubItemLinked(TSchemaSubItem* SubItem, bool Value)
{
    if (!SubItem)
        return;
    SubItem->SetLinked(Value);
    // Only tree nodes keep the bold mark in a font of their own, which must be set again.
    if (TreeView())
        ApplyFont();
}

// ---- sizes and placing ----

void TSchemaItem::AdjustWidth()
{
    // Measured with the control's font, which PlaceAt makes bold. Tree nodes are drawn bold only
    // when linked, so the width already fits an entry that is linked later.
    const QFontMetrics metrics(FItemControl->font());
    int w = 0;
    if (FControlType <= ctTreeView) {
        w = 110;
        const int count = SubItemCount();
        for (int i = 0; i < count; ++i)
            if (TSchemaSubItem* sub = GetSubItem(i))
                w = std::max(w, metrics.horizontalAdvance(sub->Caption()));
    } else if (auto* text = TextControl()) {
        // horizontalAdvance measures a single line, so a note with line breaks keeps the width it
        // has.
        w = text->text().contains(QLatin1Char('\n')) || text->text().contains(QLatin1Char('\r'))
            ? text->width()
            : metrics.horizontalAdvance(text->text());
    } else {
        w = SchemaPicture(IconPictureName(IconControl()->IconType())).width();
    }
    if (FBorder)
        w += 5;
    if (FControlType == ctText || FControlType == ctIcon)
        resize(w, height());
    else
        resize(w + 20 + CheckBoxCell().width(), height());
    if (FShowCaption) {
        const int captionWidth = QFontMetrics(FCanvasFont).horizontalAdvance(Caption());
        // Widens the box but never narrows it: a caption of 150 pixels needs at least 184, the 34
        // leaving room for the close box and margins.
        if (captionWidth > width() - 34)
            resize(captionWidth + 34, height());
    }
}

void TSchemaItem::AdjustHeight()
{
    int content = 0;
    if (auto* list = RowList()) {
        content = list->count() * list->RowHeight();
    } else if (auto* tree = TreeView()) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            // The height below counts every node, so every node has to be showing.
            tree->topLevelItem(i)->setExpanded(true);
            for (QTreeWidgetItemIterator it(tree->topLevelItem(i)); *it; ++it)
                (*it)->setExpanded(true);
        }
        content = static_cast<int>(tree->Nodes().size()) * TSchemaTreeView::NodeHeight;
    } else if (FControlType == ctText) {
        content = FItemControl->height();
    } else {
        content = SchemaPicture(IconPictureName(IconControl()->IconType())).height();
    }
    if (FBorder)
        content += 5;
    // Five tree nodes give 80, a border makes it 85, and the client height becomes 89.
    SetClientHeight(content + 4);
}

void TSchemaItem::PlaceAt(int X, int Y)
{
    move(X, Y);
    // Replaces the style and size set by SetFont but keeps the rest of the font.
    FFont.Style = ui::fsBold;
    FFont.Size = 8;
    ApplyFont();
    // Must come before AdjustWidth, which measures the caption with this font.
    FCanvasFont = ui::ToQFont(FFont);
    if (FControlType <= ctTreeView)
        FItemControl->setFocusPolicy(Qt::ClickFocus);
    AdjustWidth();
    FItemControl->show();
    show();
    raise();
}

void TSchemaItem::CloseItem()
{
    if (FArea) {
        FArea->DeleteRelations(this);
        FArea->UnregisterControl(this);
    }
    // Nothing of the item may be touched after this. Code running inside one of the item's own
    // events has to queue the call, as the menu and the close box do.
    delete this;
}

// ---- the item menu ----

void TSchemaItem::CreateMenu()
{
    // The menu is a child of the item and is freed with it.
    FMenu = new QMenu(this);
    FMenu->setObjectName(QStringLiteral("mnu"));
    auto add = [this](const char* name, const QString& caption, auto handler) {
        QAction* action = FMenu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, handler);
    };
    add("mnuSelectAll", QStringLiteral("Select All"), [this] { SetAllChecked(true); });
    add("mnuUnSelectAll", QStringLiteral("Unselect All"), [this] { SetAllChecked(false); });
    FMenu->addSeparator();
    add("mnuDeleteRelation", QStringLiteral("Delete relations"), [this] {
        // Checked on each click, as the area may have been destroyed since the menu was built.
        if (FArea)
            FArea->DeleteRelations(this);
    });
    // The menu runs inside the item control's own event; the item goes once
    // that event is over.
    add("mnuClose", QStringLiteral("Delete item"), [this] {
        QMetaObject::invokeMethod(
            this, [self = QPointer<TSchemaItem>(this)] { if (self) self->CloseItem(); }, Qt::QueuedConnection);
    });
    FMenu->addSeparator();
    add("mnuChangeFont", QStringLiteral("Change font..."), [this] { ChangeFont(); });
    add("mnuChangeBackground", QStringLiteral("Change background color..."), [this] { ChangeBackground(); });
}

void TSchemaItem::ShowPopupMenu(QPoint globalPos)
{
    if (FMenu)
        ui::RunPopupMenu(*FMenu, globalPos);
}

void TSchemaItem::SetAllChecked(bool value)
{
    const int count = SubItemCount();
    // SetChecked skips entries already in the wanted state, so OnSubItemCheck fires once for each
    // tick that really changes.
    for (int i = 0; i < count; ++i)
        if (TSchemaSubItem* sub = GetSubItem(i))
            sub->SetChecked(value);
}

void TSchemaItem::ChangeFont()
{
    // The dialog works on a copy, so FFont stays untouched unless the choice is accepted.
    QFont font = ui::ToQFont(FFont);
    if (ui::Dialogs().ChooseFont(font))
        SetFont(ui::FromQFont(font, FFont));
}

void TSchemaItem::ChangeBackground()
{
    QColor colour = ui::ToQColor(FColor);
    if (ui::Dialogs().ChooseColour(colour)) {
        const ui::TColor chosen = ui::FromQColor(colour);
        if (chosen != FColor)
            SetColor(chosen);
    }
}

// ---- linking ----

void TSchemaItem::ItemControlDragOver(QObject* Source, QPoint, bool& Accept) const
{
    auto* source = qobject_cast<QWidget*>(Source);
    // Only lists and trees sitting directly in a schema item can be dragged from; a null source
    // fails the cast and is refused. The row under the mouse is not looked at until the drop.
    Accept = FArea && !FArea->ReadOnly() && source
        && (qobject_cast<TSchemaRowList*>(source) || qobject_cast<TSchemaTreeView*>(source))
        && qobject_cast<TSchemaItem*>(source->parentWidget());
}

TSchemaSubItem* TSchemaItem::SubItemAt(QPoint controlPoint) const
{
    if (auto* list = RowList()) {
        QListWidgetItem* row = list->itemAt(controlPoint);
        return row ? list->RowSubItem(list->row(row)) : nullptr;
    }
    if (auto* tree = TreeView()) {
        QTreeWidgetItem* node = tree->itemAt(controlPoint);
        return node ? tree->NodeSubItem(node) : nullptr;
    }
    // Text and icon items have no entry at any point, so a drop on them links nothing.
    return nullptr;
}

void TSchemaItem::ItemControlDragDrop(QObject* Source, QPoint Point)
{
    bool accept = false;
    // The casts and the use of FArea below are not checked again; they rely on this test having
    // passed.
    ItemControlDragOver(Source, Point, accept);
    if (!accept)
        return;
    TSchemaSubItem* target = SubItemAt(Point);
    if (!target)
        return;
    auto* sourceItem = qobject_cast<TSchemaItem*>(static_cast<QWidget*>(Source)->parentWidget());
    // The source entry is the source control's current one, so the drag itself does not have to
    // carry it. With nothing current the lookup gives null and the drop is ignored.
    TSchemaSubItem* sourceSub = sourceItem->GetSubItem(sourceItem->GetSelectedIndex());
    // An entry cannot be linked to itself, but two different entries of one item can.
    if (!sourceSub || (sourceItem == this && sourceSub == target))
        return;
    FArea->AddRelation(sourceItem, this, target, sourceSub);
}

// ---- frame, caption strip and the mouse ----

void TSchemaItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& palette = this->palette();
    const bool plain = FControlType == ctText || FControlType == ctIcon;
    painter.fillRect(rect(), plain ? ui::ToQColor(FColor) : palette.color(QPalette::Button));
    if (FBorder) {
        painter.setPen(palette.color(QPalette::Light));
        // The pen draws one pixel beyond a rectangle's width and height, hence the -1. The dark
        // lines then cover the lower and right sides for a raised look.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.setPen(palette.color(QPalette::Dark));
        painter.drawLine(rect().bottomLeft(), rect().bottomRight());
        painter.drawLine(rect().topRight(), rect().bottomRight());
    }
    if (!FSizeable) {
        painter.setPen(palette.color(QPalette::Shadow));
        // Puts the line just inside the border, on the extra pixel that FrameWidth reserves, so it
        // does not run over the control.
        const int inset = FBorder ? SizingFrame : 0;
        painter.drawRect(rect().adjusted(inset, inset, -inset - 1, -inset - 1));
    }
    if (!FShowCaption)
        return;
    const QRect caption = CaptionRect();
    painter.fillRect(caption, palette.color(QPalette::Highlight));
    painter.setPen(palette.color(QPalette::HighlightedText));
    painter.setFont(FCanvasFont);
    const QRect box = CloseBoxRect();
    // The text starts 3 pixels in and stops 4 before the close box, the same 7 that the elided
    // width leaves out. A strip of 194 with a box of 11 leaves 176 for the text.
    painter.drawText(caption.adjusted(3, 0, -(box.width() + 4), 0), Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(FCanvasFont).elidedText(Caption(), Qt::ElideRight,
                                                          caption.width() - box.width() - 7));
    painter.fillRect(box, palette.color(QPalette::Button));
    painter.setPen(palette.color(QPalette::ButtonText));
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.drawLine(box.topLeft() + QPoint(3, 3), box.bottomRight() - QPoint(3, 3));
    painter.drawLine(QPoint(box.left() + 3, box.bottom() - 3), QPoint(box.right() - 3, box.top() + 3));
}

void TSchemaItem::resizeEvent(QResizeEvent*)
{
    FItemControl->setGeometry(ClientRect());
    RelayoutRelations();
}

void TSchemaItem::moveEvent(QMoveEvent*)
{
    RelayoutRelations();
}

// Relation ends depend on the box's place and size, so both moves and resizes come through here.
// Without an area there is nothing to lay out.
void TSchemaItem::RelayoutRelations()
{
    if (!FArea)
        return;
    FArea->LayoutItemRelations(this);
    FArea->UpdateCanvasSize();
}

// Near a corner two edges are returned, and a drag there sizes both ways. In a box 200 wide the
// right edge is x 197 to 199.
Qt::Edges TSchemaItem::FrameEdgesAt(QPoint point) const
{
    Qt::Edges edges;
    if (!FBorder)
        return edges;
    if (point.x() < SizingFrame)
        edges |= Qt::LeftEdge;
    if (point.x() >= width() - SizingFrame)
        edges |= Qt::RightEdge;
    if (point.y() < SizingFrame)
        edges |= Qt::TopEdge;
    if (point.y() >= height() - SizingFrame)
        edges |= Qt::BottomEdge;
    return edges;
}

void TSchemaItem::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    // Kept in screen coordinates, because positions relative to the box shift while the box itself
    // moves under the mouse.
    FPressGlobal = event->globalPosition().toPoint();
    FPressGeometry = geometry();
    raise();
    // The order decides overlaps: close box first, then the sizing edges, then moving. The press
    // only arms the close; the release carries it out.
    if (CloseBoxRect().contains(point)) {
        FClosePressed = true;
        return;
    }
    FDragEdges = FrameEdgesAt(point);
    if (FDragEdges)
        return;
    const bool plain = FControlType == ctText || FControlType == ctIcon;
    FMoving = CaptionRect().contains(point) || (plain && ClientRect().contains(point));
}

void TSchemaItem::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint delta = event->globalPosition().toPoint() - FPressGlobal;
    if (FMoving) {
        // Worked out from the geometry at the press, not from the last step, so the clamping at 0
        // does not add up. From (50, 50) a delta of (-80, 10) gives (0, 60), and moving back
        // brings the box under the mouse again.
        const QPoint to = FPressGeometry.topLeft() + delta;
        move(std::max(0, to.x()), std::max(0, to.y()));
        return;
    }
    if (FDragEdges) {
        QRect bounds = FPressGeometry;
        // The height taken by frame and caption plus 8, so part of the control stays visible: 29
        // for a bordered box with the tool caption.
        const int minHeight = height() - ClientRect().height() + 8;
        if (FDragEdges & Qt::LeftEdge)
            bounds.setLeft(std::min(bounds.right() - MinimumWidth, bounds.left() + delta.x()));
        if (FDragEdges & Qt::RightEdge)
            bounds.setRight(std::max(bounds.left() + MinimumWidth, bounds.right() + delta.x()));
        if (FDragEdges & Qt::TopEdge)
            bounds.setTop(std::min(bounds.bottom() - minHeight, bounds.top() + delta.y()));
        if (FDragEdges & Qt::BottomEdge)
            bounds.setBottom(std::max(bounds.top() + minHeight, bounds.bottom() + delta.y()));
        setGeometry(bounds);
        return;
    }
    const Qt::Edges edges = FrameEdgesAt(event->position().toPoint());
    // Top left and bottom right share one diagonal: there the left and top tests are both true or
    // both false. The other two corners get the other cursor.
    if ((edges & (Qt::LeftEdge | Qt::RightEdge)) && (edges & (Qt::TopEdge | Qt::BottomEdge)))
        setCursor(((edges & Qt::LeftEdge) != 0) == ((edges & Qt::TopEdge) != 0) ? Qt::SizeFDiagCursor
                                                                                  : Qt::SizeBDiagCursor);
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        setCursor(Qt::SizeHorCursor);
    else if (edges)
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
}

void TSchemaItem::mouseReleaseEvent(QMouseEvent* event)
{
    // Taken before the flags are cleared. Both press and release must hit the close box, so
    // sliding off it before letting go cancels the close.
    const bool close = FClosePressed && CloseBoxRect().contains(event->position().toPoint());
    FClosePressed = false;
    FMoving = false;
    FDragEdges = {};
    if (close)
        QMetaObject::invokeMethod(
            this, [self = QPointer<TSchemaItem>(this)] { if (self) self->CloseItem(); }, Qt::QueuedConnection);
}

} // namespace tavix::controls
