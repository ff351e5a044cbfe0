// Schema items: their widths and heights, tree parents and indexes, ticks,
// bold linked rows, linking by a drop, the menu, the close box and the
// parent check.
#include "SchemaDesignerSupport.h"

#include "controls/querybuilder/SchemaPictures.h"
#include "platform/sys/Exception.h"
#include "platform/ui/DialogScript.h"

#include <QMenu>
#include <QContextMenuEvent>
#include <QScrollBar>
#include <QTest>

using namespace tavix::controls;
using tavix::controls::test::AreaWindow;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

namespace {

// Gives the height at which simulated clicks and drops hit a row, taken from the list's own
// layout, so the tests do not depend on the font of the machine.
int RowCentreY(TSchemaItem* item, int row)
{
    return item->RowList()->RowRect(row).center().y();
}

// Dark pixels of a list row as drawn.
int RowInk(TSchemaItem* item, int row)
{
    TSchemaRowList* list = item->RowList();
    // A highlighted row is drawn in other colors, which would distort the count, so current row
    // and selection are cleared first. The count has no meaning by itself; it serves only to
    // compare rows with the same text, where bold letters cover more pixels.
    list->setCurrentRow(-1);
    list->clearSelection();
    QApplication::processEvents();  // the list lays its rows out late
    const QImage image = list->grab().toImage();
    const QRect rect = list->RowRect(row);
    int ink = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ink += image.pixelColor(x, y).lightness() < 128 ? 1 : 0;
    return ink;
}

} // namespace

TEST(SchemaDesignerItem, WidthsOfNewItems)
{
    AreaWindow window;
    // The width of the check box cell depends on the widget style, so it is measured here and not
    // written as a number. All three kinds of list include it in their width, even the plain list
    // that shows no boxes.
    const int cell = CheckBoxCell().width();
    for (int type : {ctListBox, ctCheckListBox, ctTreeView}) {
        TSchemaItem* item = window.Area().AddItem("T", type);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->width(), 110 + 5 + 20 + cell) << type;
    }
    const QString longCaption = "A caption far wider than the widest row of its box";
    TSchemaItem* wide = window.Area().AddItem(longCaption, ctListBox);
    // The caption needs its own width plus 34 pixels, and it wins here because that is more than
    // the minimum for the rows. It must be measured with the canvas font, which is bold; the
    // control's font would give too small a number.
    EXPECT_EQ(wide->width(), QFontMetrics(wide->CanvasFont()).horizontalAdvance(longCaption) + 34);
    EXPECT_TRUE(wide->CanvasFont().bold());

    // A row wider than 110 pixels sets the width.
    TSchemaItem* rows = window.Area().AddItem("R", ctListBox);
    const QString longRow = "A_FIELD_NAME_LONGER_THAN_THE_MINIMUM_WIDTH";
    rows->AddSubItem(longRow, -1, false);
    rows->AdjustWidth();
    // It is the same sum as for a new item, with the measured row in place of the 110 pixels. The
    // width is checked after an explicit AdjustWidth, once the row is in.
    EXPECT_EQ(rows->width(), QFontMetrics(rows->ItemControl()->font()).horizontalAdvance(longRow) + 5 + 20 + cell);

    // Text and icon boxes have no border and no caption strip.
    TSchemaItem* note = window.Area().AddItem("note text", ctText);
    EXPECT_FALSE(note->ShowCaption());
    EXPECT_FALSE(note->Border());
    EXPECT_EQ(note->width(), QFontMetrics(note->ItemControl()->font()).horizontalAdvance("note text"));
    TSchemaItem* icon = window.Area().AddItem("icon", ctIcon);
    EXPECT_EQ(icon->width(), 32);
    icon->AdjustHeight();
    EXPECT_EQ(icon->ClientRect().height(), 32 + 4);
}

TEST(SchemaDesignerItem, HeightFollowsTheRows)
{
    AreaWindow window;
    TSchemaItem* item = window.List("T", {"A", "B", "C"}, {0, 0});
    // Below the rows come 5 + 4 further pixels. The tree further down uses a fixed row height of
    // 16, so its three nodes need 48 + 9 = 57.
    EXPECT_EQ(item->ClientRect().height(), 3 * item->RowList()->RowHeight() + 5 + 4);
    TSchemaItem* tree = window.Area().AddItem("Tree", ctTreeView);
    tree->AddSubItem("root", -1, false);
    tree->AddSubItem("child", 0, false);
    tree->AddSubItem("grandchild", 1, false);
    tree->AdjustHeight();
    EXPECT_EQ(tree->ClientRect().height(), 3 * 16 + 5 + 4);
    // The three nodes are nested, so the height of three rows is right only if the branches are
    // open. A collapsed tree would show a single row in a box made for three.
    EXPECT_TRUE(tree->TreeView()->Nodes()[1]->isExpanded());
}

TEST(SchemaDesignerItem, TreeParentsAndIndexes)
{
    AreaWindow window;
    TSchemaItem* tree = window.Area().AddItem("Tree", ctTreeView);
    TSchemaSubItem* first = tree->AddSubItem("first", -1, false);
    TSchemaSubItem* second = tree->AddSubItem("second", 7, false);  // beyond the node count: a root
    // The child goes under the node with index 0. Indexes number the nodes from top to bottom with
    // children right after their parent, so "first" is 0, "child" is 1 and "second" moves from 1
    // to 2. An index held from before an insertion may thus point to another entry.
    TSchemaSubItem* child = tree->AddSubItem("child", 0, false);
    TSchemaTreeView* view = tree->TreeView();
    EXPECT_EQ(view->topLevelItemCount(), 2);
    EXPECT_EQ(first->Index(), 0);
    EXPECT_EQ(child->Index(), 1);
    EXPECT_EQ(view->NodeSubItem(view->topLevelItem(0)->child(0)), child);
    // The node inserted before it moved the second root on by one.
    EXPECT_EQ(second->Index(), 2);
    EXPECT_EQ(tree->GetSubItem(2), second);
    EXPECT_EQ(tree->IndexOfSubItem(child), 1);
    EXPECT_EQ(tree->FindSubItem("CHILD"), child);
    EXPECT_EQ(tree->SubItemCount(), 3);
    EXPECT_EQ(tree->GetSubItem(3), nullptr);
    EXPECT_EQ(tree->GetSelectedIndex(), -1);
    view->setCurrentItem(view->topLevelItem(0)->child(0));
    EXPECT_EQ(tree->GetSelectedIndex(), 1);
}

TEST(SchemaDesignerItem, RowPositions)
{
    AreaWindow window;
    TSchemaItem* list = window.List("L", {"A", "B", "C"}, {40, 30});
    const int height = list->RowList()->RowHeight();
    const int top = list->ItemControl()->y();
    // The position is the middle of the row plus one pixel, in the coordinates of the item's
    // parent: for row i that is (2i + 1) times the row height, halved, plus 1. With rows of 16
    // pixels row 1 would sit 25 pixels below the control's top. Relation lines end at these
    // positions.
    EXPECT_EQ(list->GetSubItemY(1), 30 + top + (3 * height) / 2 + 1);
    // Beyond the last row the position stops at the control's bottom.
    EXPECT_EQ(list->GetSubItemY(40), 30 + top + list->ItemControl()->height());

    TSchemaItem* tree = window.Area().AddItem("Tree", ctTreeView);
    tree->move(0, 200);
    tree->AddSubItem("root", -1, false);
    tree->AddSubItem("child", 0, false);
    tree->AddSubItem("next", -1, false);
    tree->AdjustHeight();
    const int treeTop = 200 + tree->ItemControl()->y();
    EXPECT_EQ(tree->GetSubItemY(1), treeTop + (3 * 16) / 2 + 1);
    tree->TreeView()->collapseAll();
    // A hidden child sits on its parent's row; the next root moves up.
    EXPECT_EQ(tree->GetSubItemY(1), treeTop + 16 / 2 + 1);
    // With the branch closed "next" is the second visible row, so its offset is 24 + 1 although
    // its index is still 2. The position follows the visible rows and not the index.
    EXPECT_EQ(tree->GetSubItemY(2), treeTop + (3 * 16) / 2 + 1);
    TSchemaItem* empty = window.Area().AddItem("Empty", ctTreeView);
    // A tree without nodes answers with the middle of a first row, 16 / 2 + 1 = 9, so callers get
    // a usable position in any case.
    EXPECT_EQ(empty->GetSubItemY(0), empty->y() + empty->ItemControl()->y() + 9);
}

TEST(SchemaDesignerItem, UntickingARowFiresOnSubItemCheckOnce)
{
    AreaWindow window;
    TSchemaItem* item = window.Area().AddItem("T", ctCheckListBox);
    item->AddSubItem("A", -1, true);
    TSchemaSubItem* b = item->AddSubItem("B", -1, true);
    item->AdjustHeight();
    std::vector<QObject*> fired;
    // The handler is attached after the rows were added with their ticks, so only changes made
    // from here on are recorded.
    item->OnSubItemCheck = [&](QObject* sender) { fired.push_back(sender); };
    QWidget* viewport = item->RowList()->viewport();
    // The click lands in the middle of the check box cell. The event must come once, with the
    // sub-item itself as sender and not the item that holds the handler.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(CheckBoxCell().width() / 2, RowCentreY(item, 1)));
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0], b);
    EXPECT_FALSE(b->Checked());
    EXPECT_TRUE(item->GetSubItem(0)->Checked());
    // A click on the row's text selects without ticking.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(60, RowCentreY(item, 0)));
    EXPECT_EQ(fired.size(), 1u);
    // Setting the same value is no change.
    b->SetChecked(false);
    EXPECT_EQ(fired.size(), 1u);
}

TEST(SchemaDesignerItem, LinkedRowsDrawBoldUntilTheLastRelationGoes)
{
    AreaWindow window;
    // Both rows of this list have the same text, so row 1, which is never linked, gives the
    // measure for row 0. The comparison before any relation exists shows that position alone does
    // not change the count.
    TSchemaItem* a = window.List("A", {"NAME", "NAME"}, {0, 0});
    TSchemaItem* b = window.List("B", {"NAME", "ID"}, {300, 0});
    TSchemaItem* c = window.List("C", {"NAME"}, {300, 200});
    const int plain = RowInk(a, 1);
    EXPECT_EQ(RowInk(a, 0), plain);
    TSchemaRelation* first = window.Area().AddRelation(a, b, b->GetSubItem(0), a->GetSubItem(0));
    TSchemaRelation* second = window.Area().AddRelation(a, c, c->GetSubItem(0), a->GetSubItem(0));
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(a->GetSubItem(0)->Linked());
    EXPECT_GT(RowInk(a, 0), plain);
    // Row 0 is the end of two relations. Deleting one must leave it linked and bold through the
    // other, while the row of B, which had only this one, is released at once. A flag simply
    // cleared on each deletion would fail here.
    window.Area().DeleteRelation(first);
    EXPECT_TRUE(a->GetSubItem(0)->Linked());
    EXPECT_FALSE(b->GetSubItem(0)->Linked());
    EXPECT_GT(RowInk(a, 0), plain);
    window.Area().DeleteRelation(second);
    EXPECT_FALSE(a->GetSubItem(0)->Linked());
    EXPECT_EQ(RowInk(a, 0), plain);
}

TEST(SchemaDesignerItem, LinkingByDrop)
{
    AreaWindow window;
    TSchemaItem* a = window.List("A", {"ID", "NAME"}, {0, 0});
    TSchemaItem* b = window.List("B", {"ID", "A_ID"}, {300, 40});
    // The drag source is the list control inside the item, not the item. The target has to find
    // the item and its selected entry from that control.
    QWidget* source = a->ItemControl();
    const QPoint onRow1(30, RowCentreY(b, 1));
    // B has two rows, so three row heights below the second one there is no entry to link to.
    const QPoint belowLastRow(30, RowCentreY(b, 1) + 3 * b->RowList()->RowHeight());

    // Nothing selected in the source: no entry to link from.
    b->ItemControlDragDrop(source, onRow1);
    EXPECT_EQ(window.Area().RelationCount(), 0);

    a->RowList()->setCurrentRow(0);
    bool accept = false;
    b->ItemControlDragOver(source, onRow1, accept);
    EXPECT_TRUE(accept);
    // The answer is still true from the call before, so a handler that left it untouched for a
    // foreign widget would fail. Each call has to set the value either way.
    b->ItemControlDragOver(&window.Window(), onRow1, accept);
    EXPECT_FALSE(accept);

    b->ItemControlDragDrop(source, belowLastRow);
    EXPECT_EQ(window.Area().RelationCount(), 0);

    window.Area().SetReadOnly(true);
    b->ItemControlDragOver(source, onRow1, accept);
    EXPECT_FALSE(accept);
    // The drop handler is called without relying on the drag-over answer, so it has to check the
    // read-only state by itself.
    b->ItemControlDragDrop(source, onRow1);
    EXPECT_EQ(window.Area().RelationCount(), 0);
    window.Area().SetReadOnly(false);

    b->ItemControlDragDrop(source, onRow1);
    ASSERT_EQ(window.Area().RelationCount(), 1);
    TSchemaRelation* relation = window.Area().GetRelation(0);
    // The dragged entry becomes the parent end and the entry it is dropped on the child end. The
    // direction matters because the two sides of an outer join depend on it.
    EXPECT_EQ(relation->ParentItem(), a);
    EXPECT_EQ(relation->ParentSubItem(), a->GetSubItem(0));
    EXPECT_EQ(relation->ChildItem(), b);
    EXPECT_EQ(relation->ChildSubItem(), b->GetSubItem(1));

    // The same entry dropped on itself links nothing.
    a->ItemControlDragDrop(source, QPoint(30, RowCentreY(a, 0)));
    EXPECT_EQ(window.Area().RelationCount(), 1);
}

TEST(SchemaDesignerItem, DropOnAnotherFieldOfTheSameItemLinksItToItself)
{
    AreaWindow window;
    TSchemaItem* a = window.List("Employees", {"ID", "BOSS_ID"}, {20, 20});
    a->RowList()->setCurrentRow(1);
    a->ItemControlDragDrop(a->ItemControl(), QPoint(30, RowCentreY(a, 0)));
    ASSERT_EQ(window.Area().RelationCount(), 1);
    TSchemaRelation* relation = window.Area().GetRelation(0);
    EXPECT_EQ(relation->ParentItem(), a);
    EXPECT_EQ(relation->ChildItem(), a);
    // A relation from an item to itself has no second box to reach, so it is drawn as a bracket of
    // width 15 at the item's right edge.
    EXPECT_EQ(relation->x(), a->x() + a->width());
    EXPECT_EQ(relation->width(), 15);
    const auto shape = relation->Shape();
    const int H = relation->height();
    // The bracket runs 10 pixels out, down and back again. Its ends lie 7 pixels inside the widget
    // at top and bottom, so for two neighboring rows the height is one row height plus 14.
    EXPECT_EQ(shape.Line, (std::array<QPoint, 4>{QPoint(0, 7), QPoint(10, 7), QPoint(10, H - 7), QPoint(0, H - 7)}));
    // The bracket spans the two rows.
    EXPECT_EQ(relation->y() + 7, a->GetSubItemY(0));
    EXPECT_EQ(relation->y() + H - 7, a->GetSubItemY(1));
}

TEST(SchemaDesignerItem, ParentMustBeAScrollArea)
{
    AreaWindow window;
    TSchemaItem* item = window.Area().AddItem("T", ctListBox);
    QWidget plain;
    // FAIL is reached only if SetParent returns normally. The check after the block shows that the
    // refused call left the item on the area's canvas.
    try {
        item->SetParent(&plain);
        FAIL() << "no exception";
    } catch (const tavix::sys::Exception& e) {
        EXPECT_EQ(e.Message(), "Parent must be TScrollBox or its descendant.");
    }
    EXPECT_EQ(item->parentWidget(), window.Area().Canvas());
    EXPECT_FALSE(item->Icon().isNull());
    // An item that cannot be made leaves nothing behind.
    EXPECT_EQ(window.Area().AddItem("bad", 5), nullptr);
    // Control types run from 0 to 4. A type outside them is answered with null and no item is
    // added to the area, so callers of AddItem have to test the result.
    EXPECT_EQ(window.Area().ItemCount(), 1);
}

TEST(SchemaDesignerItem, TextAndIconItemsHoldOneSubItem)
{
    AreaWindow window;
    for (int type : {ctText, ctIcon}) {
        // These kinds have no rows, so their single sub-item has index -1, and asking for it with
        // an index such as 5 still returns it. A second one is refused with null, which a loop
        // that adds entries has to expect.
        TSchemaItem* item = window.Area().AddItem("single", type);
        TSchemaSubItem* only = item->AddSubItem("one", -1, false);
        ASSERT_NE(only, nullptr);
        EXPECT_EQ(only->Index(), -1);
        EXPECT_EQ(item->AddSubItem("two", -1, false), nullptr);
        EXPECT_EQ(item->SubItemCount(), 1);
        EXPECT_EQ(item->GetSubItem(5), only);
        EXPECT_EQ(item->GetSelectedIndex(), -1);
        EXPECT_EQ(item->PopupMenu(), nullptr);
    }
}

TEST(SchemaDesignerItem, DefaultIconShowsItsPicture)
{
    AreaWindow window;
    TSchemaItem* item = window.Area().AddItem("icon", ctIcon);
    TSchemaIcon* icon = item->IconControl();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->IconType(), TSCIconType::itDefault);
    EXPECT_EQ(IconPictureName(TSCIconType::itDefault), "SIT_DEFAULT");
    // The pictures are compared as images because QPixmap has no comparison of its content.
    EXPECT_EQ(icon->pixmap().toImage(), SchemaPicture("SIT_DEFAULT").toImage());
    icon->SetIconType(TSCIconType::itStopLight);
    EXPECT_EQ(icon->pixmap().toImage(), SchemaPicture("SIT_STOPLIGHT").toImage());
    // The two pictures must differ, or the comparisons above would also pass if every name led to
    // the same picture. The loop below checks that each type has a picture of the 32 pixels that
    // an icon item is wide.
    EXPECT_NE(SchemaPicture("SIT_STOPLIGHT").toImage(), SchemaPicture("SIT_DEFAULT").toImage());
    EXPECT_EQ(IconPictureName(TSCIconType::itUser), "SIT_USER");
    for (int type = 0; type < IconTypeCount; ++type)
        EXPECT_EQ(SchemaPicture(IconPictureName(TSCIconType(type))).size(), QSize(32, 32)) << type;
}

TEST(SchemaDesignerItem, MenuTicksChangesFontAndColourAndDeletes)
{
    AreaWindow window;
    TSchemaItem* a = window.List("A", {"X", "Y"}, {0, 0}, ctCheckListBox);
    TSchemaItem* b = window.List("B", {"X"}, {300, 0});
    window.Area().AddRelation(a, b, b->GetSubItem(0), a->GetSubItem(0));
    int ticks = 0;
    a->OnSubItemCheck = [&](QObject*) { ++ticks; };
    std::vector<TSchemaItem*> deleted;
    window.Area().OnDeleteItem = [&](QObject*, TSchemaItem* item) { deleted.push_back(item); };

    DialogScript dialogs;
    // Each expected dialog is entered before the call that opens it. ShowPopupMenu then finds its
    // answer waiting, and ticking all rows fires the check event once for each of the two.
    dialogs.ExpectPopupMenu("mnu", QString("mnuSelectAll"));
    a->ShowPopupMenu(QPoint(10, 10));
    EXPECT_EQ(ticks, 2);
    EXPECT_TRUE(a->GetSubItem(1)->Checked());

    QFont chosen("DejaVu Sans", 11);
    chosen.setItalic(true);
    // Two steps are queued for one call: the menu choice first, then the font dialog that this
    // choice opens.
    dialogs.ExpectPopupMenu("mnu", QString("Change font..."));
    dialogs.ExpectFont(chosen);
    a->ShowPopupMenu(QPoint(10, 10));
    EXPECT_EQ(a->Font().Size, 11);
    EXPECT_EQ(a->Font().Style, tavix::ui::fsItalic);
    EXPECT_EQ(a->ItemControl()->font().pointSize(), 11);

    dialogs.ExpectPopupMenu("mnu", QString("mnuChangeBackground"));
    dialogs.ExpectColour(QColor(0x12, 0x34, 0x56));
    a->ShowPopupMenu(QPoint(10, 10));
    // The color is stored with red in the lowest byte: 0x12, 0x34 and 0x56 give 0x563412. The
    // palette check after it confirms that the way back to a QColor restores the order.
    EXPECT_EQ(a->Color(), 0x563412);
    EXPECT_EQ(a->ItemControl()->palette().color(QPalette::Base), QColor(0x12, 0x34, 0x56));

    dialogs.ExpectPopupMenu("mnu", QString("mnuClose"));
    a->ShowPopupMenu(QPoint(10, 10));
    // The events are run first so that a deferred removal is finished before the counts are read.
    // The checks after it use only the area and B; the closed item is not touched again.
    QApplication::processEvents();
    EXPECT_EQ(window.Area().ItemCount(), 1);
    EXPECT_EQ(window.Area().RelationCount(), 0);
    EXPECT_FALSE(b->GetSubItem(0)->Linked());
    ASSERT_EQ(deleted.size(), 1u);
}

TEST(SchemaDesignerItem, CloseBoxAndCaptionDrag)
{
    AreaWindow window;
    TSchemaItem* a = window.List("A", {"X"}, {10, 10});
    TSchemaItem* b = window.List("B", {"X"}, {300, 100});
    TSchemaRelation* relation = window.Area().AddRelation(a, b, b->GetSubItem(0), a->GetSubItem(0));
    ASSERT_NE(relation, nullptr);
    // The press must hit the caption strip away from the close box, hence 20 pixels left of the
    // middle. Moving by (30, 40) takes the box from (10, 10) to (40, 50).
    const QPoint grip = a->CaptionRect().center() - QPoint(20, 0);
    QTest::mousePress(a, Qt::LeftButton, {}, grip);
    QTest::mouseMove(a, grip + QPoint(30, 40));
    QTest::mouseRelease(a, Qt::LeftButton, {}, grip + QPoint(30, 40));
    EXPECT_EQ(a->pos(), QPoint(40, 50));
    // The line followed the box.
    EXPECT_EQ(relation->x(), a->x() + a->width());
    EXPECT_EQ(relation->y() + 7, a->GetSubItemY(0));

    QTest::mouseClick(b, Qt::LeftButton, {}, b->CloseBoxRect().center());
    QApplication::processEvents();
    EXPECT_EQ(window.Area().ItemCount(), 1);
    EXPECT_EQ(window.Area().RelationCount(), 0);
    EXPECT_EQ(window.Area().FindItem("B"), nullptr);
}

TEST(SchemaDesignerItem, ScrollingAListMovesItsRelationEnds)
{
    AreaWindow window;
    QStringList rows;
    for (int i = 0; i < 20; ++i)
        rows << QString("F%1").arg(i);
    TSchemaItem* a = window.List("A", rows, {0, 0});
    // Only five of the twenty rows fit, which gives the list something to scroll. Row 3 lies
    // within them, so the relation starts at a visible row.
    a->SetClientHeight(5 * a->RowList()->RowHeight());
    TSchemaItem* b = window.List("B", {"A_F"}, {300, 200});
    TSchemaRelation* relation = window.Area().AddRelation(a, b, b->GetSubItem(0), a->GetSubItem(3));
    QApplication::processEvents();  // the list sets its scroll range once laid out
    const int before = relation->y();
    a->RowList()->verticalScrollBar()->setValue(2);
    EXPECT_EQ(a->RowList()->TopRow(), 2);
    // B stands lower, so the top of the relation belongs to its end at A. Scrolling by two rows
    // moves row 3 to the second visible place, and the line has to follow by two row heights.
    EXPECT_EQ(relation->y(), before - 2 * a->RowList()->RowHeight());
    EXPECT_EQ(relation->y() + 7, a->GetSubItemY(3));
    // Scrolled below the control's bottom, the end stops there.
    a->RowList()->verticalScrollBar()->setValue(0);
    EXPECT_EQ(a->GetSubItemY(19), a->y() + a->ItemControl()->y() + a->ItemControl()->height());
}

TEST(SchemaDesignerItem, CheckListMenuFollowsReadOnly)
{
    AreaWindow window;
    TSchemaItem* checks = window.List("C", {"X"}, {0, 0}, ctCheckListBox);
    TSchemaItem* list = window.List("L", {"X"}, {300, 0});
    QWidget* checkView = checks->RowList()->viewport();
    // The event is sent straight to the viewport. It is one object used for all three sends, so
    // the later ones carry the same position.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 5), checkView->mapToGlobal(QPoint(20, 5)));
    {
        DialogScript dialogs;
        // With no entry named the menu is expected to open and be closed without a choice. The
        // block ends the life of this script before the area becomes read-only, so its expectation
        // cannot serve the next part.
        dialogs.ExpectPopupMenu("mnu", std::nullopt);
        QApplication::sendEvent(checkView, &event);
    }
    window.Area().SetReadOnly(true);
    {
        DialogScript dialogs;  // no menu on a read-only area
        QApplication::sendEvent(checkView, &event);
        // A plain list shows its menu through the ordinary pop-up handling.
        dialogs.ExpectPopupMenu("mnu", std::nullopt);
        QApplication::sendEvent(list->RowList()->viewport(), &event);
    }
}
