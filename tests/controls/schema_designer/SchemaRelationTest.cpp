// Relations: the layout's arrangements and orders, the six drawing cases,
// dotted and pressed looks, the hit band that lets other clicks through,
// duplicates, the menu and the properties window.
#include "SchemaDesignerSupport.h"

#include "platform/ui/DialogScript.h"

#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using namespace tavix::controls;
using tavix::controls::test::AreaWindow;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

namespace {

// Counts the mouse presses that reach the widget it is installed on. The filter returns false, so
// a counted event still goes on to its target and the test doesn't alter what it observes.
class PressRecorder : public QObject {
public:
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        presses += event->type() == QEvent::MouseButtonPress ? 1 : 0;
        return false;
    }
};

// Dark pixels along a vertical run of the surface.
int InkOnColumn(TSchemaDesignArea& area, int x, int fromY, int toY)
{
    const QImage image = area.Canvas()->grab().toImage();
    int ink = 0;
    for (int y = fromY; y <= toY; ++y)
        ink += image.pixelColor(x, y).lightness() < 128 ? 1 : 0;
    return ink;
}

} // namespace

// Checks the relation's rectangle for the four horizontal arrangements. Its left edge is the right
// edge of one box. Its right edge is the other box's left edge when they stand apart (1 and 4), or
// 15 pixels past the further right edge when their ranges overlap (2 and 3).
TEST(SchemaDesignerRelation, ArrangementsAndBounds)
{
    struct Case {
        const char* name;
        QPoint parentAt, childAt;
        int arrangement;
        bool leftIsParentRight;  // else the child's right edge
        // 1 when the child's field lies below the parent's, 2 when it lies above. Only the third
        // case puts the parent lower, at y 200 against 0.
        int order;
    };
    // Both boxes have the same width, so overlapping ranges compare their offsets.
    const Case cases[] = {
        {"child far right, below", {0, 0}, {400, 100}, 1, true, 1},
        {"child slightly right, below", {0, 0}, {60, 200}, 2, true, 1},
        {"child slightly left, above", {60, 200}, {0, 0}, 3, false, 2},
        {"child far left, below", {400, 0}, {0, 100}, 4, false, 1},
    };
    for (const Case& c : cases) {
        AreaWindow window;
        TSchemaItem* parent = window.List("P", {"ID"}, c.parentAt);
        TSchemaItem* child = window.List("C", {"P_ID"}, c.childAt);
        // The boxes are passed parent first but their fields child first. Swapping the last two
        // arguments would still compile, since both have the same type.
        TSchemaRelation* relation =
            window.Area().AddRelation(parent, child, child->GetSubItem(0), parent->GetSubItem(0));
        ASSERT_NE(relation, nullptr) << c.name;
        const int PR = parent->x() + parent->width(), CR = child->x() + child->width();
        EXPECT_EQ(relation->Arrangement(), c.arrangement) << c.name;
        EXPECT_EQ(relation->VerticalOrder(), c.order) << c.name;
        EXPECT_EQ(relation->x(), c.leftIsParentRight ? PR : (c.arrangement == 4 ? CR : CR)) << c.name;
        // The rectangle reaches 7 pixels beyond both field rows. That is why the shapes in the
        // next test start at y 7 and end at H - 7.
        const int yP = parent->GetSubItemY(0), yC = child->GetSubItemY(0);
        EXPECT_EQ(relation->y(), std::min(yP, yC) - 7) << c.name;
        EXPECT_EQ(relation->y() + relation->height(), std::max(yP, yC) + 7) << c.name;
        // With equal box widths and a child offset of 60, arrangement 2 runs from PR to CR + 15,
        // so the relation is 60 + 15 = 75 pixels wide.
        const int right = c.arrangement == 1 ? child->x()
            : c.arrangement == 2              ? CR + 15
            : c.arrangement == 3              ? PR + 15
                                              : parent->x();
        EXPECT_EQ(relation->x() + relation->width(), right) << c.name;
        // The menu's first entry is a caption that names the parent before the child, whichever of
        // them stands on the left.
        EXPECT_EQ(relation->PopMenu()->actions().first()->text(), "P :: C");
    }
}

// Moves one pair of boxes through three layouts and compares the exact points of the shape. The
// relation has to follow each move at once, because its size is read straight after it without
// running the event loop.
TEST(SchemaDesignerRelation, OverlappingBoxesLeaveOnTheRightAndNarrowOnesDrawABracket)
{
    AreaWindow window;
    TSchemaItem* parent = window.List("P", {"ID"}, {0, 0});
    TSchemaItem* child = window.List("C", {"P_ID"}, {200, 200});
    TSchemaRelation* relation = window.Area().AddRelation(parent, child, child->GetSubItem(0), parent->GetSubItem(0));
    ASSERT_NE(relation, nullptr);

    // Arrangement 2, order 1: out of the parent's right, into the child's right.
    child->move(60, 200);
    // W is 60 + 15 = 75 here, so the four line points are (0, 7), (15, 7), (70, H - 7) and (60, H
    // - 7): a short stub, the diagonal, then back to the child's right edge.
    int W = relation->width(), H = relation->height();
    // Keeps this part on the wide shape. The bracket further down is expected at a width of 20.
    ASSERT_GT(W, 27);
    auto shape = relation->Shape();
    EXPECT_EQ(shape.Line, (std::array<QPoint, 4>{QPoint(0, 7), QPoint(15, 7), QPoint(W - 5, H - 7),
                                                 QPoint(W - 15, H - 7)}));
    // Both marks sit 3 pixels above the row of the line end they belong to: 7 - 3 = 4 at the top,
    // H - 7 - 3 = H - 10 at the bottom.
    EXPECT_EQ(shape.Hollow, QPoint(3, 4));
    EXPECT_EQ(shape.Filled, QPoint(W - 12, H - 10));

    // Arrangement 3, order 1: the child lies left of the parent.
    child->move(0, 200);
    parent->move(60, 0);
    // W and H are plain copies, so they must be read again after each move. The width is 75 once
    // more, now measured from the child's right edge to 15 past the parent's.
    W = relation->width(), H = relation->height();
    EXPECT_EQ(relation->Arrangement(), 3);
    shape = relation->Shape();
    EXPECT_EQ(shape.Line, (std::array<QPoint, 4>{QPoint(W - 15, 7), QPoint(W - 5, 7), QPoint(15, H - 7),
                                                 QPoint(0, H - 7)}));
    // In both wide layouts the hollow mark is expected at the left end and the filled one at the
    // right, so here the hollow one is on the child's row.
    EXPECT_EQ(shape.Hollow, QPoint(3, H - 10));
    EXPECT_EQ(shape.Filled, QPoint(W - 12, 4));

    // Five pixels apart: 20 pixels wide, a bracket.
    parent->move(0, 0);
    child->move(5, 200);
    W = relation->width(), H = relation->height();
    EXPECT_EQ(relation->Arrangement(), 2);
    // Offset 5 plus the 15 pixel margin gives 20. The upright then stands at x = 20 - 12 = 8.
    EXPECT_EQ(W, 20);
    shape = relation->Shape();
    EXPECT_EQ(shape.Line, (std::array<QPoint, 4>{QPoint(0, 7), QPoint(W - 12, 7), QPoint(W - 12, H - 7),
                                                 QPoint(0, H - 7)}));
    EXPECT_EQ(shape.Filled, QPoint(3, H - 10));
    // Band B around the bracket's upright.
    EXPECT_EQ(shape.HitBand, QPolygon({QPoint(W - 17, 2), QPoint(W - 7, 12), QPoint(W - 7, H - 2),
                                       QPoint(W - 17, H - 12)}));
}

// Compares positions relative to the viewport, so it notices a relation that stays behind or moves
// twice while the boxes scroll.
TEST(SchemaDesignerRelation, ScrollingMovesLinesWithTheBoxes)
{
    AreaWindow window({300, 200});
    TSchemaItem* parent = window.List("P", {"ID"}, {0, 0});
    TSchemaItem* child = window.List("C", {"P_ID"}, {600, 400});
    TSchemaRelation* relation = window.Area().AddRelation(parent, child, child->GetSubItem(0), parent->GetSubItem(0));
    // Lets pending layout work finish before the positions are taken and the scroll bars are used.
    QApplication::processEvents();
    const QWidget* viewport = window.Area().viewport();
    const QPoint before = relation->mapTo(viewport, QPoint()) - child->mapTo(viewport, QPoint());
    window.Area().horizontalScrollBar()->setValue(150);
    window.Area().verticalScrollBar()->setValue(90);
    QApplication::processEvents();
    // 600 - 150 = 450 and 400 - 90 = 310. setValue clamps to the bar's range, so this also proves
    // that the surface is large enough to scroll that far.
    EXPECT_EQ(child->mapTo(viewport, QPoint()), QPoint(450, 310));
    EXPECT_EQ(relation->mapTo(viewport, QPoint()) - child->mapTo(viewport, QPoint()), before);
}

// Uses a box related to itself, whose line has a long vertical run, and counts dark pixels on that
// run before and after the type changes.
TEST(SchemaDesignerRelation, NonIdentifyingRelationsDrawDotted)
{
    AreaWindow window;
    TSchemaItem* item = window.List("Employees", {"ID", "A", "B", "C", "BOSS_ID"}, {20, 20});
    TSchemaRelation* relation = window.Area().AddRelation(item, item, item->GetSubItem(4), item->GetSubItem(0));
    ASSERT_NE(relation, nullptr);
    QApplication::processEvents();
    const int x = relation->x() + 10;
    // Clear of the two end circles.
    const int from = relation->y() + 12, to = relation->y() + relation->height() - 11;
    const int length = to - from + 1;
    // A solid line must darken every pixel of the run. This also confirms that x is on the line,
    // without which the dotted count would mean nothing.
    EXPECT_EQ(InkOnColumn(window.Area(), x, from, to), length);
    relation->SetRelationType(TSDRelationType::rtNonIdentifying);
    const int dotted = InkOnColumn(window.Area(), x, from, to);
    // The limits are loose so that the exact dot pattern may vary. For a relation 100 pixels high
    // the run is 78 long, and 20 to 57 dark pixels pass.
    EXPECT_GT(dotted, length / 4);
    EXPECT_LT(dotted, length * 3 / 4);
}

// Sends clicks through the window handle, not straight to a widget, so that Qt itself decides
// which widget receives them. Sending them to the relation directly would bypass the choice under
// test.
TEST(SchemaDesignerRelation, ClicksOutsideTheHitBandReachTheSurfaceBelow)
{
    AreaWindow window;
    TSchemaItem* parent = window.List("P", {"ID"}, {0, 0});
    TSchemaItem* child = window.List("C", {"A", "B", "C", "D", "E", "P_ID"}, {400, 150});
    TSchemaRelation* relation = window.Area().AddRelation(parent, child, child->GetSubItem(5), parent->GetSubItem(0));
    ASSERT_NE(relation, nullptr);
    QApplication::processEvents();
    PressRecorder recorder;
    window.Area().Canvas()->installEventFilter(&recorder);
    QWindow* handle = window.Window().windowHandle();
    auto inWindow = [&](QPoint relationPoint) { return relation->mapTo(&window.Window(), relationPoint); };

    // The top right corner of the rectangle is far from the diagonal.
    const QPoint corner(relation->width() - 4, 3);
    // Guards the test's own premise: if the corner fell inside the band, the checks below would
    // fail for the wrong reason.
    ASSERT_FALSE(relation->HitBand().containsPoint(corner, Qt::OddEvenFill));
    {
        DialogScript dialogs;  // any menu here would be a failure
        QTest::mouseClick(handle, Qt::LeftButton, {}, inWindow(corner));
    }
    // One click counts once, as the recorder ignores the release.
    EXPECT_EQ(recorder.presses, 1);
    EXPECT_FALSE(relation->Pressed());

    const auto shape = relation->Shape();
    // Line[1] to Line[2] is the slanted stretch, so its midpoint is well inside the band and away
    // from both ends.
    const QPoint middle = (shape.Line[1] + shape.Line[2]) / 2;
    {
        DialogScript dialogs;
        // The menu is expected to open, but no entry is chosen from it.
        dialogs.ExpectPopupMenu("mnu", std::nullopt);
        QTest::mousePress(handle, Qt::LeftButton, {}, inWindow(middle));
        // The pressed state outlasts the menu and ends only with the release.
        EXPECT_TRUE(relation->Pressed());
        QTest::mouseRelease(handle, Qt::LeftButton, {}, inWindow(middle));
    }
    // Still 1 from the corner click: the press on the band did not reach the canvas.
    EXPECT_EQ(recorder.presses, 1);
    EXPECT_FALSE(relation->Pressed());

    // Read-only: the band still takes the click, but no menu opens.
    window.Area().SetReadOnly(true);
    DialogScript dialogs;
    QTest::mouseClick(handle, Qt::RightButton, {}, inWindow(middle));
    EXPECT_EQ(recorder.presses, 1);
}

// Follows one pixel of the upright through normal, pressed and recoloured looks.
TEST(SchemaDesignerRelation, PressedLookAndColour)
{
    AreaWindow window;
    TSchemaItem* item = window.List("T", {"ID", "PARENT_ID"}, {0, 0});
    TSchemaRelation* relation = window.Area().AddRelation(item, item, item->GetSubItem(1), item->GetSubItem(0));
    QApplication::processEvents();
    const int x = relation->x() + 10, y = relation->y() + relation->height() / 2;
    // Grabs the canvas anew on each call, so every check sees the current state.
    auto pixel = [&] { return window.Area().Canvas()->grab().toImage().pixelColor(x, y); };
    EXPECT_EQ(pixel(), QColor(Qt::black));
    {
        DialogScript dialogs;
        dialogs.ExpectPopupMenu("mnu", std::nullopt);
        // The press needs window coordinates, while x and y above are canvas coordinates for the
        // grabbed image, hence the separate mapping of the same point.
        QTest::mousePress(window.Window().windowHandle(), Qt::LeftButton, {},
                          relation->mapTo(&window.Window(), QPoint(10, relation->height() / 2)));
    }
    EXPECT_TRUE(relation->Pressed());
    EXPECT_EQ(pixel(), QColor(0xC0, 0xC0, 0xC0));
    relation->SetColor(tavix::ui::clRed);
    // Setting a colour ends the pressed look even though the button is still down. Otherwise the
    // new colour would stay hidden behind the grey.
    EXPECT_FALSE(relation->Pressed());
    EXPECT_EQ(pixel(), QColor(Qt::red));
    // Balances the earlier press, so that no button is left down when the test ends.
    QTest::mouseRelease(window.Window().windowHandle(), Qt::LeftButton, {},
                        relation->mapTo(&window.Window(), QPoint(10, relation->height() / 2)));
}

// A second relation over the same two fields is refused with a message and a null result, also
// when parent and child change places.
TEST(SchemaDesignerRelation, DuplicatesAreRefusedInEitherDirection)
{
    AreaWindow window;
    TSchemaItem* a = window.List("A", {"ID"}, {0, 0});
    TSchemaItem* b = window.List("B", {"A_ID"}, {300, 0});
    std::vector<TSchemaRelation*> added;
    window.Area().OnAddRelation = [&](QObject*, TSchemaRelation* relation) { added.push_back(relation); };
    ASSERT_NE(window.Area().AddRelation(a, b, b->GetSubItem(0), a->GetSubItem(0)), nullptr);
    DialogScript dialogs;
    // One message for each refused call below, scripted before the calls that raise them.
    dialogs.ExpectMessage(TMsgDlgType::mtCustom, AlreadyLinkedText, TModalResult::mrOk);
    dialogs.ExpectMessage(TMsgDlgType::mtCustom, AlreadyLinkedText, TModalResult::mrOk);
    EXPECT_EQ(window.Area().AddRelation(a, b, b->GetSubItem(0), a->GetSubItem(0)), nullptr);
    EXPECT_EQ(window.Area().AddRelation(b, a, a->GetSubItem(0), b->GetSubItem(0)), nullptr);
    EXPECT_EQ(window.Area().RelationCount(), 1);
    // The event fired for the first relation only, so a refusal doesn't announce anything.
    EXPECT_EQ(added.size(), 1u);
}

TEST(SchemaDesignerRelation, MenuEditsColoursAndDeletes)
{
    AreaWindow window;
    TSchemaItem* a = window.List("Orders", {"ID", "CUSTOMER_ID"}, {0, 0});
    TSchemaItem* b = window.List("Customers", {"ID"}, {300, 0});
    TSchemaRelation* relation = window.Area().AddRelation(a, b, b->GetSubItem(0), a->GetSubItem(1));
    std::vector<TSchemaRelation*> deleted;
    window.Area().OnDeleteRelation = [&](QObject*, TSchemaRelation* r) { deleted.push_back(r); };

    DialogScript dialogs;
    dialogs.ExpectPopupMenu("mnu", QString("mnuOptions"));
    // Queued before ShowPopup, because the results are read as soon as that call returns.
    dialogs.ExpectWindow("frmKVRelation", [](QDialog& dialog) {
        // The cast is unchecked and relies on the script passing the window expected under this
        // name.
        auto& form = static_cast<TfrmKVRelation&>(dialog);
        EXPECT_EQ(form.windowTitle(), "Relation properties");
        EXPECT_EQ(form.txtTable1->text(), "Orders");
        EXPECT_EQ(form.txtCol1->text(), "CUSTOMER_ID");
        EXPECT_EQ(form.txtTable2->text(), "Customers");
        EXPECT_EQ(form.txtCol2->text(), "ID");
        EXPECT_EQ(form.rgJoinOperator->ItemIndex(), 0);
        EXPECT_EQ(form.rgJoinType->ItemIndex(), 0);
        form.rgJoinOperator->SetItemIndex(4);
        form.rgJoinType->SetItemIndex(2);
        form.btnOK->click();
    });
    relation->ShowPopup(20, 7);
    // Index 4 of the operators and index 2 of the joins, as set in the window and accepted with
    // OK.
    EXPECT_EQ(relation->JoinOperator(), TSDRelationOperator::roGreaterThan);
    EXPECT_EQ(relation->JoinType(), TSDRelationJoin::rjRightOuter);

    dialogs.ExpectWindow("frmKVRelation", [](QDialog& dialog) {
        auto& form = static_cast<TfrmKVRelation&>(dialog);
        form.rgJoinType->SetItemIndex(3);
        form.btnCancel->click();
    });
    // Opens the same window without the menu. Cancel must discard index 3, so the join stays as it
    // was.
    relation->EditRelation();
    EXPECT_EQ(relation->JoinType(), TSDRelationJoin::rjRightOuter);

    dialogs.ExpectPopupMenu("mnu", QString("Change background color..."));
    dialogs.ExpectColour(QColor(0, 0, 255));
    relation->ShowPopup(20, 7);
    EXPECT_EQ(relation->Color(), tavix::ui::clBlue);

    dialogs.ExpectPopupMenu("mnu", QString("mnuDeleteRelation"));
    relation->ShowPopup(20, 7);
    // Lets queued work run before the counts are read.
    QApplication::processEvents();
    EXPECT_EQ(window.Area().RelationCount(), 0);
    // Only the number of entries is checked. The stored pointer isn't followed, since the relation
    // may be gone by now.
    ASSERT_EQ(deleted.size(), 1u);
    // Deleting the relation must also release the field, CUSTOMER_ID here, from its linked state.
    EXPECT_FALSE(a->GetSubItem(1)->Linked());
}
