// The relation's drawing (six cases of line and end markers), its hit band,
// the pressed and dotted looks, and its menu.
#include "controls/querybuilder/SchemaRelation.h"

#include "controls/querybuilder/SchemaDesignArea.h"
#include "controls/querybuilder/SchemaItem.h"
#include "platform/ui/Dialogs.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

namespace tavix::controls {

// Shows a relation between two schema items as a line with two end markers, and lets the user
// edit, recolour or delete it. SetLayout receives bounds and arrangement codes; Shape turns them
// into line, markers and hit band, which serve both Paint and the mouse handling. Paint works with
// a painter passed in from outside, so changes repaint the area's canvas, while the widget, masked
// to the hit band, catches the mouse. A left or right press in the band opens the menu. The
// constructor registers with the area and the destructor unregisters.
TSchemaRelation::TSchemaRelation(TSchemaDesignArea* owner)
    : QWidget(owner ? owner->Canvas() : nullptr), FArea(owner)
{
    hide();
    setAttribute(Qt::WA_NoSystemBackground);
    resize(105, 105);
    FHitBand = QPolygon(QRect(0, 0, 16, 16));
    setMask(QRegion(0, 0, 16, 16));
    CreateMenu();
    if (FArea)
        FArea->RegisterControl(this);
}

TSchemaDesignArea* TSchemaRelation::DesignArea() const
{
    return FArea;
}

TSchemaRelation::~TSchemaRelation()
{
    if (FArea)
        FArea->UnregisterControl(this);
}

void TSchemaRelation::CreateMenu()
{
    FMenu = new QMenu(this);
    FMenu->setObjectName(QStringLiteral("mnu"));
    // Must stay the first action: SetLayout finds it by position to write the two captions into
    // it.
    QAction* title = FMenu->addAction(QString());
    title->setObjectName(QStringLiteral("mnuRelationName"));
    title->setEnabled(false);
    FMenu->addSeparator();
    QAction* options = FMenu->addAction(QStringLiteral("Edit relation..."));
    options->setObjectName(QStringLiteral("mnuOptions"));
    connect(options, &QAction::triggered, this, &TSchemaRelation::EditRelation);
    QAction* remove = FMenu->addAction(QStringLiteral("Delete relation"));
    remove->setObjectName(QStringLiteral("mnuDeleteRelation"));
    // The menu runs inside the relation's own mouse event; it goes once that
    // event is over.
    connect(remove, &QAction::triggered, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [self = QPointer<TSchemaRelation>(this)] {
                // QPointer turns null if the relation was destroyed before the queued call runs.
                if (self && self->FArea)
                    self->FArea->DeleteRelation(self);
            },
            Qt::QueuedConnection);
    });
    FMenu->addSeparator();
    QAction* colour = FMenu->addAction(QStringLiteral("Change background color..."));
    colour->setObjectName(QStringLiteral("mnuColorRelation"));
    connect(colour, &QAction::triggered, this, &TSchemaRelation::ChangeColor);
}

void TSchemaRelation::SetRelationType(TSDRelationType value)
{
    FRelationType = value;
    RepaintLine();
}

void TSchemaRelation::SetColor(ui::TColor value)
{
    if (value == FColor)
        return;
    FColor = value;
    // Paint uses silver while pressed, so without this the line would not show a new colour chosen
    // from the menu.
    FPressed = false;
    RepaintLine();
}

void TSchemaRelation::SetLayout(const QRect& bounds, int arrangement, int verticalOrder)
{
    // Zero keeps the previous arrangement; the vertical order is replaced in either case.
    if (arrangement)
        FArrangement = arrangement;
    FVerticalOrder = verticalOrder;
    if (FParentItem && FChildItem)
        FMenu->actions().first()->setText(FParentItem->Caption() + " :: " + FChildItem->Caption());
    setGeometry(bounds);
    // Needed besides resizeEvent: a new arrangement at an unchanged size sends no resize, yet
    // bends the line another way.
    UpdateHitBand();
    RepaintLine();
}

void TSchemaRelation::resizeEvent(QResizeEvent*)
{
    UpdateHitBand();
}

void TSchemaRelation::UpdateHitBand()
{
    FHitBand = Shape().HitBand;
    setMask(QRegion(FHitBand, Qt::OddEvenFill));
}

void TSchemaRelation::RepaintLine()
{
    if (FArea)
        FArea->Canvas()->update();
}

// Works in the widget's own coordinates, with line ends 7 pixels from top and bottom and 7-pixel
// markers centred on those heights. For W = H = 105, arrangement 1 and order 1 the line runs
// (0,7), (15,7), (90,98), (105,98), with the filled marker at (93,95). The order of tests matters:
// an item related to itself is settled before the arrangements are looked at.
TSchemaRelation::TRelationShape TSchemaRelation::Shape() const
{
    const int W = width(), H = height();
    const int a = FArrangement, o = FVerticalOrder;
    TRelationShape shape;
    bool bandA = true;
    if (FParentItem && FParentItem == FChildItem) {
        shape.Line = {QPoint(0, 7), QPoint(10, 7), QPoint(10, H - 7), QPoint(0, H - 7)};
        shape.Hollow = QPoint(3, 4);
        shape.Filled = QPoint(3, H - 10);
    } else if ((a == 1 && o == 1) || (a == 4 && o == 2)) {
        shape.Line = {QPoint(0, 7), QPoint(15, 7), QPoint(W - 15, H - 7), QPoint(W, H - 7)};
        shape.Hollow = QPoint(3, 4);
        shape.Filled = QPoint(W - 12, H - 10);
    } else if (W > 27 && ((a == 2 && o == 1) || (a == 3 && o == 2))) {
        shape.Line = {QPoint(0, 7), QPoint(15, 7), QPoint(W - 5, H - 7), QPoint(W - 15, H - 7)};
        shape.Hollow = QPoint(3, 4);
        shape.Filled = QPoint(W - 12, H - 10);
    } else if (W > 27 && ((a == 3 && o == 1) || (a == 2 && o == 2))) {
        shape.Line = {QPoint(W - 15, 7), QPoint(W - 5, 7), QPoint(15, H - 7), QPoint(0, H - 7)};
        shape.Hollow = QPoint(3, H - 10);
        shape.Filled = QPoint(W - 12, 4);
        bandA = false;
    } else if (a == 2 || a == 3) {
        // Reached by arrangements 2 and 3 when W is 27 or less, or when the order is neither 1 nor
        // 2; the line becomes a bracket open to the left.
        shape.Line = {QPoint(0, 7), QPoint(W - 12, 7), QPoint(W - 12, H - 7), QPoint(0, H - 7)};
        shape.Hollow = QPoint(3, 4);
        shape.Filled = QPoint(3, H - 10);
        bandA = false;
    } else {
        // Falls from top right to bottom left, and is also the fallback for codes not listed
        // above.
        shape.Line = {QPoint(W, 7), QPoint(W - 15, 7), QPoint(15, H - 7), QPoint(0, H - 7)};
        shape.Hollow = QPoint(3, H - 10);
        shape.Filled = QPoint(W - 12, 4);
        bandA = false;
    }
    const QPoint p1 = shape.Line[1], p2 = shape.Line[2];
    // Widens the middle segment by 5 pixels along the diagonal that crosses its slope: from (15,7)
    // to (90,98) gives (20,2), (10,12), (85,103), (95,93). The band does not follow the end stubs.
    if (bandA)
        shape.HitBand = QPolygon({QPoint(p1.x() + 5, p1.y() - 5), QPoint(p1.x() - 5, p1.y() + 5),
                                  QPoint(p2.x() - 5, p2.y() + 5), QPoint(p2.x() + 5, p2.y() - 5)});
    else
        shape.HitBand = QPolygon({QPoint(p1.x() - 5, p1.y() - 5), QPoint(p1.x() + 5, p1.y() + 5),
                                  QPoint(p2.x() + 5, p2.y() + 5), QPoint(p2.x() - 5, p2.y() - 5)});
    return shape;
}

void TSchemaRelation::Paint(QPainter& painter) const
{
    const TRelationShape shape = Shape();
    const QColor colour = FPressed ? ui::ToQColor(ui::clSilver) : ui::ToQColor(FColor);
    QPen pen(colour);
    pen.setStyle(FRelationType == TSDRelationType::rtNonIdentifying ? Qt::DotLine : Qt::SolidLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(shape.Line.data(), static_cast<int>(shape.Line.size()));
    // A fresh pen, so the marker outlines stay solid when the line is dotted.
    painter.setPen(QPen(colour));
    painter.setBrush(FArea ? FArea->Color() : QColor(Qt::white));
    painter.drawEllipse(QRect(shape.Hollow, QSize(7, 7)));
    painter.setBrush(ui::ToQColor(FColor));
    painter.drawEllipse(QRect(shape.Filled, QSize(7, 7)));
}

void TSchemaRelation::ShowPopup(int X, int Y)
{
    if (FArea && FArea->ReadOnly())
        return;
    ui::RunPopupMenu(*FMenu, mapToGlobal(QPoint(X, Y)));
}

void TSchemaRelation::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    // Uses the same odd-even rule as the mask; a miss is ignored so that the press can go on to
    // the parent.
    if (!FHitBand.containsPoint(point, Qt::OddEvenFill)) {
        event->ignore();
        return;
    }
    FPressed = true;
    RepaintLine();
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
        ShowPopup(point.x(), point.y());
}

void TSchemaRelation::mouseReleaseEvent(QMouseEvent*)
{
    if (!FPressed)
        return;
    FPressed = false;
    RepaintLine();
}

void TSchemaRelation::ChangeColor()
{
    QColor colour = ui::ToQColor(FColor);
    if (ui::Dialogs().ChooseColour(colour))
        SetColor(ui::FromQColor(colour));
}

void TSchemaRelation::EditRelation()
{
    TfrmKVRelation form(FArea ? FArea->window() : nullptr);
    if (FParentItem)
        form.txtTable1->setText(FParentItem->Caption());
    if (FParentSubItem)
        form.txtCol1->setText(FParentSubItem->Caption());
    if (FChildItem)
        form.txtTable2->setText(FChildItem->Caption());
    if (FChildSubItem)
        form.txtCol2->setText(FChildSubItem->Caption());
    // The enum values double as button positions, so the radio groups must list their choices in
    // enum order.
    form.rgJoinOperator->SetItemIndex(static_cast<int>(FJoinOperator));
    form.rgJoinType->SetItemIndex(static_cast<int>(FJoinType));
    if (ui::Execute(form) != ui::TModalResult::mrOk)
        return;
    // A negative index means nothing is chosen and keeps the old value. No repaint follows, as
    // Paint uses neither operator nor join type.
    if (form.rgJoinOperator->ItemIndex() >= 0)
        FJoinOperator = static_cast<TSDRelationOperator>(form.rgJoinOperator->ItemIndex());
    if (form.rgJoinType->ItemIndex() >= 0)
        FJoinType = static_cast<TSDRelationJoin>(form.rgJoinType->ItemIndex());
}

} // namespace tavix::controls
