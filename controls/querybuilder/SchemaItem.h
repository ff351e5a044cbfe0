// Schema items: one box on the design area with a caption strip of its own
// (close box, moving, sizing) holding one item control (list, check list,
// tree, text note or picture) whose entries are sub-items, normally a table's
// fields. Dropping one item's entry on another's links them by a relation.
#pragma once

#ifndef Q_MOC_RUN
#include "platform/ui/Colors.h"
#include "platform/ui/FontSpec.h"
#endif

#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QTreeWidget>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QMenu;

namespace tavix::controls {

class TSchemaDesignArea;
class TSchemaItem;

using TNotifyEvent = std::function<void(QObject* Sender)>;
using TSchemaCloseEvent = std::function<void(QObject* Sender, bool& AllowClose)>;

// Control types of an item, as schema files keep them.
inline constexpr int ctListBox = 0, ctCheckListBox = 1, ctTreeView = 2, ctText = 3, ctIcon = 4;

// One entry of an item, owned by the item.
class TSchemaSubItem : public QObject {
    Q_OBJECT
public:
    explicit TSchemaSubItem(TSchemaItem* owner);
    ~TSchemaSubItem() override;

    TSchemaItem* Item() const { return FItem; }

    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& value) { FCaption = value; }
    bool Checked() const { return FChecked; }
    // Ticks the row of a check list too, then fires the item's OnSubItemCheck.
    void SetChecked(bool value);
    // Row, absolute node index, or -1 for text and icon items.
    int Index() const { return FIndex; }
    void SetIndex(int value) { FIndex = value; }
    // 0 ImageIndex, 1 SelectedIndex, 2 OverlayIndex, 3 StateIndex.
    int IndexProperty(int which) const { return FImageIndexes[static_cast<std::size_t>(which & 3)]; }
    void SetIndexProperty(int which, int value);
    int ImageIndex() const { return IndexProperty(0); }
    int SelectedIndex() const { return IndexProperty(1); }
    int OverlayIndex() const { return IndexProperty(2); }
    int StateIndex() const { return IndexProperty(3); }
    // True while a relation ends here; drawn bold.
    bool Linked() const { return FLinked; }
    void SetLinked(bool value) { FLinked = value; }

private:
    TSchemaItem* FItem;
    QString FCaption;
    bool FChecked = false;
    int FIndex = 0;
    int FImageIndexes[4] = {-1, -1, -1, -1};
    bool FLinked = false;
};

// The rows of a list or check list; each row's data is its sub-item.
class TSchemaRowList : public QListWidget {
    Q_OBJECT
public:
    TSchemaRowList(TSchemaItem* item, bool checkBoxes);

    TSchemaItem* SchemaItem() const { return FItem; }
    bool HasCheckBoxes() const { return FCheckBoxes; }
    int RowHeight() const;
    int TopRow() const;
    // The row's rectangle in the control's coordinates.
    QRect RowRect(int row) const;
    // The sub-item of a row, nullptr when none.
    TSchemaSubItem* RowSubItem(int row) const;

protected:
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TSchemaItem* FItem;
    bool FCheckBoxes;
};

class TSchemaListBox : public TSchemaRowList {
    Q_OBJECT
public:
    explicit TSchemaListBox(TSchemaItem* item) : TSchemaRowList(item, false) {}
};

// Clicking a row's check box toggles its sub-item.
class TSchemaCheckListBox : public TSchemaRowList {
    Q_OBJECT
public:
    explicit TSchemaCheckListBox(TSchemaItem* item) : TSchemaRowList(item, true) {}
    // Toggles the row's sub-item (OnSubItemCheck fires).
    void ClickCheck(int row);
};

// A tree of sub-items, 16 pixels a node.
class TSchemaTreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit TSchemaTreeView(TSchemaItem* item);

    static constexpr int NodeHeight = 16;
    TSchemaItem* SchemaItem() const { return FItem; }
    // Every node in absolute order (depth first, parents before children).
    std::vector<QTreeWidgetItem*> Nodes() const;
    TSchemaSubItem* NodeSubItem(QTreeWidgetItem* node) const;

protected:
    void scrollContentsBy(int dx, int dy) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TSchemaItem* FItem;
};

enum class TSchemaShapeKind : std::uint8_t { skNone, skRectangle, skRoundRect, skEllipse, skStar, skTriangle, skOctogon };

// A text note drawn inside its shape.
class TSchemaText : public QLabel {
    Q_OBJECT
public:
    explicit TSchemaText(QWidget* parent = nullptr);

    TSchemaShapeKind ShapeKind() const { return FShapeKind; }
    void SetShapeKind(TSchemaShapeKind value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool value);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& value);
    // The outline's points in the given client rectangle (empty for none,
    // and for the rounded rectangle, which is drawn as such).
    static QPolygon ShapeOutline(TSchemaShapeKind kind, const QRect& client);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TSchemaShapeKind FShapeKind = TSchemaShapeKind::skRectangle;
    bool FTransparent = false;
    QColor FColor = Qt::white;
};

enum class TSCIconType : std::uint8_t {
    itDefault, itComputer, itDrive, itCalculator, itCalendar, itDesign, itFAX, itRecycle, itConnection, itCross,
    itPassword, itDatabase, itPaper, itLink, itRelation, itSettings, itFolderBox, itFont, itForm, itGraph, itMail,
    itNetwork, itNote, itWebData, itPrinter, itServer, itSignal, itStopLight, itTime, itUpdate, itUser
};
inline constexpr int IconTypeCount = 31;
// The value's name without "it" ("Default", "FAX").
QString IconTypeName(TSCIconType type);
// "SIT_" and the name in capitals.
QString IconPictureName(TSCIconType type);

// A centred picture of one icon kind.
class TSchemaIcon : public QLabel {
    Q_OBJECT
public:
    explicit TSchemaIcon(QWidget* parent = nullptr);

    TSCIconType IconType() const { return FIconType; }
    void SetIconType(TSCIconType value);
    QColor Color() const { return FColor; }
    // A colour other than the transparent default fills the background.
    void SetColor(const QColor& value);

private:
    TSCIconType FIconType = TSCIconType::itDefault;
    QColor FColor;
};

class TSchemaItem : public QWidget {
    Q_OBJECT
public:
    // The item starts hidden; the design area shows it with PlaceAt.
    TSchemaItem(TSchemaDesignArea* owner, int controlType);
    static TSchemaItem* CreateWithType(TSchemaDesignArea* owner, int controlType);
    ~TSchemaItem() override;

    TSchemaDesignArea* DesignArea() const;
    int ControlType() const { return FControlType; }
    QWidget* ItemControl() const { return FItemControl; }

    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& value);
    ui::TColor Color() const { return FColor; }
    void SetColor(ui::TColor value);
    // The item control's font (the box's own for icons).
    const ui::TFontSpec& Font() const { return FFont; }
    void SetFont(const ui::TFontSpec& value);
    // The font of the caption strip and of width measurements, taken by PlaceAt.
    const QFont& CanvasFont() const { return FCanvasFont; }
    bool ShowCaption() const { return FShowCaption; }
    void SetShowCaption(bool value);
    bool Sizeable() const { return FSizeable; }
    void SetSizeable(bool value);
    bool ToolWin() const { return FToolWin; }
    void SetToolWin(bool value);
    bool Border() const { return FBorder; }
    void SetBorder(bool value);
    const QIcon& Icon() const { return FIcon; }
    void SetIcon(const QIcon& value);

    TNotifyEvent OnSubItemCheck;
    TSchemaCloseEvent OnClose;

    // The library's Parent check: nullptr or a scroll area ("Parent must be
    // TScrollBox or its descendant." otherwise); the box itself always sits
    // on its design area's surface.
    void SetParent(QWidget* parent);

    // nullptr for a second sub-item of a text or icon item.
    TSchemaSubItem* AddSubItem(const QString& Caption, int ParentIndex, bool Checked);
    int SubItemCount() const;
    TSchemaSubItem* GetSubItem(int Index) const;
    int IndexOfSubItem(const TSchemaSubItem* SubItem) const;
    TSchemaSubItem* FindSubItem(const QString& Caption) const;
    int GetSelectedIndex() const;
    // The middle of an entry's row in the design area's surface coordinates.
    int GetSubItemY(int Index) const;
    void SetSubItemLinked(TSchemaSubItem* SubItem, bool Value);
    void AdjustWidth();
    void AdjustHeight();
    void PlaceAt(int X, int Y);
    // Deletes the item's relations, leaves the area and frees the item.
    void CloseItem();

    // The area inside the frame and below the caption strip.
    QRect ClientRect() const;
    void SetClientHeight(int height);
    // The caption strip and its close box, in the item's coordinates.
    QRect CaptionRect() const;
    QRect CloseBoxRect() const;
    int FrameWidth() const;
    // "mnu" of list, check list and tree items; nullptr for text and icons.
    QMenu* PopupMenu() const { return FMenu; }
    void ShowPopupMenu(QPoint globalPos);

    // The item control's drag handlers.
    void ItemControlDragOver(QObject* Source, QPoint Point, bool& Accept) const;
    void ItemControlDragDrop(QObject* Source, QPoint Point);

    // The text item's note and the icon item's picture.
    TSchemaText* TextControl() const;
    TSchemaIcon* IconControl() const;
    TSchemaRowList* RowList() const;
    TSchemaTreeView* TreeView() const;

    // Repaints the item control (after linked marks changed).
    void RepaintControl();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void CreateMenu();
    void ApplyFont();
    void ApplyColor();
    void RecreateFrame();
    void RelayoutRelations();
    void RenumberTreeIndexes();
    void SetAllChecked(bool value);
    void ChangeFont();
    void ChangeBackground();
    // Which edges a point on the frame sizes (Qt::Edges), none inside.
    Qt::Edges FrameEdgesAt(QPoint point) const;
    TSchemaSubItem* SubItemAt(QPoint controlPoint) const;

    QPointer<TSchemaDesignArea> FArea;
    int FControlType;
    QWidget* FItemControl = nullptr;
    TSchemaSubItem* FSingleSubItem = nullptr;
    QMenu* FMenu = nullptr;
    ui::TColor FColor;
    ui::TFontSpec FFont;
    QFont FCanvasFont;
    bool FShowCaption = true;
    bool FSizeable = true;
    bool FToolWin = true;
    bool FBorder = true;
    QIcon FIcon;
    // Mouse tracking of a move or a size by the frame.
    Qt::Edges FDragEdges;
    bool FMoving = false;
    bool FClosePressed = false;
    QPoint FPressGlobal;
    QRect FPressGeometry;
};

} // namespace tavix::controls
