// Relations: a join line from one sub-item of a parent item to one sub-item
// of a child item, with its join operator, join type and relation type. The
// design area lays a relation's bounds out; the relation draws its line on
// the area's surface, beneath the boxes, and takes the mouse only inside its
// hit band, so clicks elsewhere in its rectangle reach what lies below.
#pragma once

#include "controls/querybuilder/SchemaDataEngine.h"
#include "controls/querybuilder/SchemaItem.h"
#ifndef Q_MOC_RUN
#include "platform/ui/Colors.h"
#endif

#include <QDialog>
#include <QGroupBox>
#include <QPointer>
#include <QPolygon>
#include <QWidget>

#include <array>

class QButtonGroup;
class QLabel;
class QMenu;
class QPainter;
class QPushButton;

namespace tavix::controls {

class TSchemaDesignArea;
class TSchemaRelation : public QWidget {
    Q_OBJECT
public:
    explicit TSchemaRelation(TSchemaDesignArea* owner);
    ~TSchemaRelation() override;

    TSchemaDesignArea* DesignArea() const;
    TSchemaItem* ParentItem() const { return FParentItem; }
    void SetParentItem(TSchemaItem* value) { FParentItem = value; }
    TSchemaItem* ChildItem() const { return FChildItem; }
    void SetChildItem(TSchemaItem* value) { FChildItem = value; }
    TSchemaSubItem* ParentSubItem() const { return FParentSubItem; }
    void SetParentSubItem(TSchemaSubItem* value) { FParentSubItem = value; }
    TSchemaSubItem* ChildSubItem() const { return FChildSubItem; }
    void SetChildSubItem(TSchemaSubItem* value) { FChildSubItem = value; }
    TSDRelationOperator JoinOperator() const { return FJoinOperator; }
    void SetJoinOperator(TSDRelationOperator value) { FJoinOperator = value; }
    TSDRelationJoin JoinType() const { return FJoinType; }
    void SetJoinType(TSDRelationJoin value) { FJoinType = value; }
    TSDRelationType RelationType() const { return FRelationType; }
    void SetRelationType(TSDRelationType value);
    ui::TColor Color() const { return FColor; }
    // A new colour also clears the pressed look.
    void SetColor(ui::TColor value);
    QMenu* PopMenu() const { return FMenu; }

    // The layout's results: the horizontal arrangement (1 to 4) and the
    // vertical order (1: the child's row lies below the parent's, else 2).
    int Arrangement() const { return FArrangement; }
    int VerticalOrder() const { return FVerticalOrder; }
    bool Pressed() const { return FPressed; }
    // Sets bounds, arrangement (0 keeps it) and order; rebuilds the hit band.
    void SetLayout(const QRect& bounds, int arrangement, int verticalOrder);

    // The drawing in the relation's own coordinates: the polyline, the top
    // left corners of the hollow and the filled 7 x 7 end circles, and the
    // band around the middle segment that takes the mouse.
    struct TRelationShape {
        std::array<QPoint, 4> Line;
        QPoint Hollow;
        QPoint Filled;
        QPolygon HitBand;
    };
    TRelationShape Shape() const;
    QPolygon HitBand() const { return FHitBand; }
    // Draws the relation; the painter's origin is the relation's top left.
    void Paint(QPainter& painter) const;

    void EditRelation();
    // Shows PopMenu at a point of the relation unless the area is read-only.
    void ShowPopup(int X, int Y);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateMenu();
    void ChangeColor();
    void UpdateHitBand();
    void RepaintLine();

    QPointer<TSchemaDesignArea> FArea;
    QPointer<TSchemaItem> FParentItem;
    QPointer<TSchemaItem> FChildItem;
    QPointer<TSchemaSubItem> FParentSubItem;
    QPointer<TSchemaSubItem> FChildSubItem;
    TSDRelationOperator FJoinOperator = TSDRelationOperator::roEqual;
    TSDRelationJoin FJoinType = TSDRelationJoin::rjInner;
    TSDRelationType FRelationType = TSDRelationType::rtNormal;
    ui::TColor FColor = ui::clBlack;
    QMenu* FMenu = nullptr;
    QPolygon FHitBand;
    int FArrangement = 1;
    int FVerticalOrder = 1;
    bool FPressed = false;
};

// A group of radio buttons in columns, chosen by index.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent = nullptr);
    int ItemIndex() const;
    void SetItemIndex(int index);
    QButtonGroup* Buttons() const { return FButtons; }

private:
    QButtonGroup* FButtons;
};

// "Relation properties": the two ends and the join's operator and type.
class TfrmKVRelation : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKVRelation(QWidget* parent = nullptr);

    QGroupBox* gbParent;
    QGroupBox* gbChild;
    QLabel* txtTable1;
    QLabel* txtCol1;
    QLabel* txtTable2;
    QLabel* txtCol2;
    TRadioGroup* rgJoinOperator;
    TRadioGroup* rgJoinType;
    QPushButton* btnOK;
    QPushButton* btnCancel;
};

} // namespace tavix::controls
