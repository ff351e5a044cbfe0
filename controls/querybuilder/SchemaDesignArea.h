// The schema design area: a scrolling surface holding schema items (boxes)
// and relations (join lines) in creation order. It creates, finds and deletes
// them, keeps the lines laid out while boxes move, size and scroll, offers an
// optional tool bar of new items, and saves and loads the drawing as a
// schema file ("*.sch").
#pragma once

#include "controls/querybuilder/SchemaItem.h"
#include "controls/querybuilder/SchemaRelation.h"

#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <vector>

class QIODevice;
class QMenu;
class QToolBar;

namespace tavix::ui {
class TImageList;
}

namespace tavix::controls {

class TSchemaDataEngine;

using TSchemaItemEvent = std::function<void(QObject* Sender, TSchemaItem* Item)>;
using TSchemaSubItemEvent = std::function<void(QObject* Sender, TSchemaSubItem* SubItem)>;
using TSchemaRelationEvent = std::function<void(QObject* Sender, TSchemaRelation* Relation)>;

// The text of a refused duplicate link.
inline constexpr const char* AlreadyLinkedText = "These tables are already linked.";

class TSchemaDesignArea : public QScrollArea {
    Q_OBJECT
public:
    explicit TSchemaDesignArea(QWidget* parent = nullptr);
    ~TSchemaDesignArea() override;

    // The surface the boxes and relations sit on; its coordinates are the
    // area's client coordinates with the scroll bars at their origin.
    QWidget* Canvas() const { return FCanvas; }

    // Kept for the windows that place the area; the area never calls it.
    TSchemaDataEngine* DataEngine() const { return FDataEngine; }
    void SetDataEngine(TSchemaDataEngine* value) { FDataEngine = value; }
    // Row and node images; the caller keeps the lists alive.
    const ui::TImageList* Images() const { return FImages; }
    void SetImages(const ui::TImageList* value);
    const ui::TImageList* StateImages() const { return FStateImages; }
    void SetStateImages(const ui::TImageList* value);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value) { FReadOnly = value; }
    bool ShowItemToolbar() const { return FItemToolbar != nullptr; }
    void SetShowItemToolbar(bool value);
    // The tool bar while shown, else nullptr.
    QToolBar* ItemToolbar() const { return FItemToolbar; }
    // The surface colour (white at creation).
    QColor Color() const;
    void SetColor(const QColor& value);

    TSchemaItemEvent OnAddItem;
    TSchemaSubItemEvent OnAddSubItem;
    TSchemaItemEvent OnDeleteItem;
    TSchemaRelationEvent OnAddRelation;
    TSchemaRelationEvent OnDeleteRelation;
    TSchemaCloseEvent OnClose;

    // Creates, places at 0,0 and shows an item; nullptr (and nothing left
    // behind) when any step fails.
    TSchemaItem* AddItem(const QString& Caption, int ControlType);
    // Refuses a pair already linked in either direction with a message box.
    TSchemaRelation* AddRelation(TSchemaItem* ParentItem, TSchemaItem* ChildItem, TSchemaSubItem* ChildSubItem,
                                 TSchemaSubItem* ParentSubItem);
    // The last item with this caption, ignoring case.
    TSchemaItem* FindItem(const QString& Caption) const;
    // The item's place among the area's items and relations, -1 when absent.
    int IndexOfItem(const TSchemaItem* Item) const;
    int ItemCount() const;
    TSchemaItem* GetItem(int Index) const;
    int RelationCount() const;
    TSchemaRelation* GetRelation(int Index) const;
    // True when another relation joins the same two item and sub-item pairs.
    bool RelationExists(const TSchemaRelation* Relation) const;
    bool IsSubItemLinked(const TSchemaRelation* Except, const TSchemaItem* Item, const TSchemaSubItem* SubItem) const;
    void LayoutRelation(TSchemaRelation* Relation);
    void LayoutItemRelations(const TSchemaItem* Item);
    void LayoutAllRelations();
    // Fires OnDeleteRelation, clears the linked marks no other relation
    // keeps, and frees the relation.
    void DeleteRelation(TSchemaRelation* Relation);
    // Every relation at Item (and, when given, at SubItem).
    void DeleteRelations(const TSchemaItem* Item, const TSchemaSubItem* SubItem = nullptr);
    void Clear();
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return FUpdating; }

    // Schema files: written as a whole and read as a whole.
    void SaveToStream(QIODevice& Stream) const;
    void SaveToFile(const QString& FileName) const;
    void LoadFromStream(QIODevice& Stream);
    void LoadFromFile(const QString& FileName);
    // The file's text, for the stream and file forms.
    QByteArray SchemaText() const;
    void LoadSchemaText(const QByteArray& text);

    // The tool bar's commands: a new item of a kind, a new icon item.
    TSchemaItem* NewToolbarItem(int ControlType);
    TSchemaItem* NewToolbarIcon(TSCIconType IconType);

    // Bookkeeping of the items and relations (called by them).
    void RegisterControl(QWidget* control);
    void UnregisterControl(QWidget* control);
    // Grows the surface to hold every box and line.
    void UpdateCanvasSize();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateItemToolbar();
    void DestroyItemToolbar();
    void PlaceItemToolbar();

    QWidget* FCanvas;
    std::vector<QPointer<QWidget>> FControls;
    QPointer<TSchemaDataEngine> FDataEngine;
    const ui::TImageList* FImages = nullptr;
    const ui::TImageList* FStateImages = nullptr;
    bool FReadOnly = false;
    bool FUpdating = false;
    bool FClearing = false;
    QWidget* FCoolBar = nullptr;
    QToolBar* FItemToolbar = nullptr;
    QMenu* FIconMenu = nullptr;
};

} // namespace tavix::controls
