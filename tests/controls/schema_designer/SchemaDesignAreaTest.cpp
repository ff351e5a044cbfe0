// The design area: events, clearing, the update lock, deleting relations by
// sub-item, the item tool bar, and the text note's shapes.
#include "SchemaDesignerSupport.h"

#include <QMenu>
#include <QRegularExpression>
#include <QToolBar>
#include <QToolButton>

using namespace tavix::controls;
using tavix::controls::test::AreaWindow;

TEST(SchemaDesignerArea, EventsAndClear)
{
    AreaWindow window;
    TSchemaDesignArea& area = window.Area();
    EXPECT_EQ(area.Color(), QColor(Qt::white));
    QStringList log;
    // The handlers are set before the first AddItem so that the log holds the whole sequence. The
    // item is already visible when this event comes.
    area.OnAddItem = [&](QObject* sender, TSchemaItem* item) {
        EXPECT_EQ(sender, &area);
        EXPECT_TRUE(item->isVisible());
        log << "item " + item->Caption();
    };
    area.OnAddSubItem = [&](QObject*, TSchemaSubItem* sub) { log << "sub " + sub->Caption(); };
    area.OnAddRelation = [&](QObject*, TSchemaRelation*) { log << "relation"; };
    area.OnDeleteRelation = [&](QObject*, TSchemaRelation*) { log << "delete relation"; };
    area.OnDeleteItem = [&](QObject*, TSchemaItem* item) { log << "delete " + item->Caption(); };
    TSchemaItem* a = area.AddItem("A", ctListBox);
    a->AddSubItem("ID", -1, false);
    TSchemaItem* b = area.AddItem("B", ctListBox);
    b->AddSubItem("A_ID", -1, false);
    // The sub-items come in the opposite order to the items: the third argument belongs to b, the
    // second item, and the fourth to a.
    area.AddRelation(a, b, b->GetSubItem(0), a->GetSubItem(0));
    area.Clear();
    // Clear deletes the items last to first, B before A. The relation goes with them without an
    // OnDeleteRelation event, so a handler that must see every relation go cannot rely on that
    // event here.
    EXPECT_EQ(log, QStringList({"item A", "sub ID", "item B", "sub A_ID", "relation", "delete B", "delete A"}));
    EXPECT_EQ(area.ItemCount(), 0);
    EXPECT_EQ(area.RelationCount(), 0);
}

TEST(SchemaDesignerArea, DeleteRelationsOfOneSubItem)
{
    AreaWindow window;
    TSchemaItem* a = window.List("A", {"ID", "CODE"}, {0, 0});
    TSchemaItem* b = window.List("B", {"A_ID", "A_CODE"}, {300, 0});
    TSchemaItem* c = window.List("C", {"A_ID"}, {300, 200});
    TSchemaDesignArea& area = window.Area();
    // Three relations are built: A.ID to B.A_ID, A.CODE to B.A_CODE and A.ID to C.A_ID. Two of
    // them share A.ID, which shows whether a link flag outlives one of its relations.
    area.AddRelation(a, b, b->GetSubItem(0), a->GetSubItem(0));
    TSchemaRelation* codes = area.AddRelation(a, b, b->GetSubItem(1), a->GetSubItem(1));
    TSchemaRelation* other = area.AddRelation(a, c, c->GetSubItem(0), a->GetSubItem(0));
    area.DeleteRelations(b, b->GetSubItem(0));
    EXPECT_EQ(area.RelationCount(), 2);
    // The remaining relations keep their order and move up, so codes goes from index 1 to 0; an
    // index held across a deletion is stale.
    EXPECT_EQ(area.GetRelation(0), codes);
    EXPECT_EQ(area.GetRelation(1), other);
    EXPECT_TRUE(a->GetSubItem(0)->Linked());  // still at C
    EXPECT_FALSE(b->GetSubItem(0)->Linked());
    // Without a sub-item, every relation that touches the item goes, here those to B and to C.
    area.DeleteRelations(a);
    EXPECT_EQ(area.RelationCount(), 0);
    EXPECT_FALSE(a->GetSubItem(1)->Linked());
}

TEST(SchemaDesignerArea, UpdateLockIsHeldOnce)
{
    AreaWindow window;
    TSchemaDesignArea& area = window.Area();
    // An EndUpdate without a BeginUpdate has no effect.
    area.EndUpdate();
    EXPECT_TRUE(area.updatesEnabled());
    area.BeginUpdate();
    area.BeginUpdate();
    EXPECT_TRUE(area.Updating());
    EXPECT_FALSE(area.updatesEnabled());
    // The lock is a flag, not a counter: one EndUpdate undoes both BeginUpdate calls. In nested
    // code the inner end therefore turns updates back on for the outer block too.
    area.EndUpdate();
    EXPECT_FALSE(area.Updating());
    EXPECT_TRUE(area.updatesEnabled());
}

TEST(SchemaDesignerArea, ItemToolbar)
{
    AreaWindow window;
    TSchemaDesignArea& area = window.Area();
    EXPECT_FALSE(area.ShowItemToolbar());
    area.SetShowItemToolbar(true);
    QToolBar* bar = area.ItemToolbar();
    ASSERT_NE(bar, nullptr);
    QStringList captions;
    for (QAction* action : bar->actions())
        captions << action->text();
    // The icon button is a widget looked up by its object name, so renaming it breaks this test.
    auto* iconButton = bar->findChild<QToolButton*>("btnIcon");
    ASSERT_NE(iconButton, nullptr);
    EXPECT_EQ(captions.mid(0, 4), QStringList({"Listbox", "Check Listbox", "Treeview", "Text"}));
    EXPECT_EQ(iconButton->text(), "Icon");
    const QList<QAction*> kinds = iconButton->menu()->actions();
    // The menu has one entry per icon type, and the fixed positions below pin its order.
    ASSERT_EQ(kinds.size(), IconTypeCount);
    EXPECT_EQ(kinds.first()->text(), "Default");
    EXPECT_EQ(kinds[6]->text(), "FAX");
    EXPECT_EQ(kinds.last()->text(), "User");

    // Index 2 is "Treeview" in the captions checked above.
    bar->actions()[2]->trigger();
    ASSERT_EQ(area.ItemCount(), 1);
    TSchemaItem* tree = area.GetItem(0);
    EXPECT_EQ(tree->ControlType(), ctTreeView);
    // The number in the caption and the box's place are checked as ranges: one or two digits, and
    // both coordinates under 100.
    EXPECT_TRUE(QRegularExpression("^New item\\d{1,2}$").match(tree->Caption()).hasMatch());
    EXPECT_LT(tree->x(), 100);
    EXPECT_LT(tree->y(), 100);

    // Entry 11 has to create an itDatabase icon, which ties the position in the menu to the icon
    // type.
    kinds[11]->trigger();
    ASSERT_EQ(area.ItemCount(), 2);
    TSchemaItem* icon = area.GetItem(1);
    EXPECT_TRUE(QRegularExpression("^New icon\\d{1,2}$").match(icon->Caption()).hasMatch());
    EXPECT_EQ(icon->IconControl()->IconType(), TSCIconType::itDatabase);
    EXPECT_EQ(icon->IconControl()->Color(), tavix::ui::ToQColor(tavix::ui::clInfoBk));
    // The surface sits below the tool bar.
    EXPECT_GE(area.viewport()->y(), bar->height());

    // Switching the bar off removes it at once, not at a later event, so bar, iconButton and kinds
    // are not used past this line. The items it created stay.
    area.SetShowItemToolbar(false);
    EXPECT_EQ(area.ItemToolbar(), nullptr);
    EXPECT_EQ(area.findChild<QToolBar*>(), nullptr);
    EXPECT_EQ(area.ItemCount(), 2);
}

TEST(SchemaDesignerArea, TextShapes)
{
    // The outlines come from a static function of the rectangle alone, so no widget is needed.
    // Pixels run to x 59 and y 29.
    const QRect client(0, 0, 60, 30);
    EXPECT_TRUE(TSchemaText::ShapeOutline(TSchemaShapeKind::skNone, client).isEmpty());
    EXPECT_TRUE(TSchemaText::ShapeOutline(TSchemaShapeKind::skEllipse, client).isEmpty());
    // The top right corner is cut off between (50, 0) and (59, 10). Like the other outlines below,
    // this one repeats its first point at the end to close the line.
    EXPECT_EQ(TSchemaText::ShapeOutline(TSchemaShapeKind::skRectangle, client),
              QPolygon({QPoint(50, 0), QPoint(59, 10), QPoint(59, 29), QPoint(0, 29), QPoint(0, 0), QPoint(50, 0)}));
    // The right foot lies at x 60, the width itself, not at 59 as in the rectangle.
    EXPECT_EQ(TSchemaText::ShapeOutline(TSchemaShapeKind::skTriangle, client),
              QPolygon({QPoint(0, 29), QPoint(30, 0), QPoint(60, 29), QPoint(0, 29)}));
    // Five points joined in one stroke that crosses itself, which makes the order of the points
    // matter.
    EXPECT_EQ(TSchemaText::ShapeOutline(TSchemaShapeKind::skStar, client),
              QPolygon({QPoint(30, 0), QPoint(10, 25), QPoint(60, 10), QPoint(0, 10), QPoint(50, 25), QPoint(30, 0)}));
    // The corners lie at thirds of the sides: x 20 and 40 of 60, y 10 and 20 of 30.
    EXPECT_EQ(TSchemaText::ShapeOutline(TSchemaShapeKind::skOctogon, client),
              QPolygon({QPoint(20, 0), QPoint(40, 0), QPoint(59, 10), QPoint(59, 20), QPoint(40, 29), QPoint(20, 29),
                        QPoint(0, 20), QPoint(0, 10), QPoint(20, 0)}));

    AreaWindow window;
    TSchemaItem* note = window.Area().AddItem("Remember the index", ctText);
    EXPECT_EQ(note->TextControl()->text(), "Remember the index");
    EXPECT_TRUE(note->TextControl()->wordWrap());
    // A note created through AddItem has the rectangle shape without being told so.
    EXPECT_EQ(note->TextControl()->ShapeKind(), TSchemaShapeKind::skRectangle);
    // The whole note drags the box.
    EXPECT_TRUE(note->ItemControl()->testAttribute(Qt::WA_TransparentForMouseEvents));
}
