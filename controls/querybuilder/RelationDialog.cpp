// "Relation properties": the window that shows a relation's two ends and
// lets the user pick its join operator and join type.
#include "controls/querybuilder/SchemaRelation.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tavix::controls {

// Builds the window for one relation: two boxes name its ends, and two radio groups hold the join
// operator and join type. TRadioGroup numbers its buttons by their place in the item list, so a
// choice travels as a plain index through ItemIndex and SetItemIndex. The window starts with empty
// value labels and nothing chosen, and its buttons do no more than accept or reject, so the values
// are set and read through its widgets.
TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent), FButtons(new QButtonGroup(this))
{
    auto* layout = new QGridLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        // The explicit id makes the button's id its list position, which ItemIndex and
        // SetItemIndex rely on.
        FButtons->addButton(button, i);
        // Fills row by row: with three columns, item 4 lands in row 1, column 1. The column count
        // must not be zero, as it is a divisor.
        layout->addWidget(button, i / columns, i % columns);
    }
}

int TRadioGroup::ItemIndex() const
{
    // Gives -1 while no button is checked.
    return FButtons->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    // An index outside the list finds no button and leaves the choice as it was, so -1 does not
    // clear the group. Checking one button unchecks the others, as the group is exclusive.
    if (QAbstractButton* button = FButtons->button(index))
        button->setChecked(true);
}

namespace {

// Makes a bold, dark blue label without text; its text is set later.
QLabel* ValueLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0x80));
    label->setPalette(palette);
    return label;
}

// Takes two value labels made beforehand and makes them children of the new box. The pointers kept
// by the dialog stay valid, and the box deletes the labels with itself.
QGroupBox* EndBox(QWidget* parent, const char* name, const QString& caption, const QString& table,
                  const QString& column, QLabel* tableValue, QLabel* columnValue)
{
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    auto* layout = new QGridLayout(box);
    layout->addWidget(new QLabel(table, box), 0, 0);
    layout->addWidget(tableValue, 0, 1);
    layout->addWidget(new QLabel(column, box), 1, 0);
    layout->addWidget(columnValue, 1, 1);
    tableValue->setParent(box);
    columnValue->setParent(box);
    return box;
}

} // namespace

TfrmKVRelation::TfrmKVRelation(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmKVRelation"));
    setWindowTitle(QStringLiteral("Relation properties"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    resize(322, 256);
    // The value labels come first because EndBox needs them ready to place.
    txtTable1 = ValueLabel(this, "txtTable1");
    txtCol1 = ValueLabel(this, "txtCol1");
    txtTable2 = ValueLabel(this, "txtTable2");
    txtCol2 = ValueLabel(this, "txtCol2");
    gbParent = EndBox(this, "gbParent", QStringLiteral(" Parent "), QStringLiteral("Table 1:"),
                      QStringLiteral("Column 1:"), txtTable1, txtCol1);
    gbChild = EndBox(this, "gbChild", QStringLiteral(" Child "), QStringLiteral("Table 2:"),
                     QStringLiteral("Column 2:"), txtTable2, txtCol2);
    // The order is the meaning of ItemIndex: 0 is "=", 3 is "<=" and 5 is "<>". Moving an entry
    // changes what a stored index stands for.
    rgJoinOperator = new TRadioGroup(QStringLiteral(" Join Operator "), {"=", "<", ">", "<=", ">=", "<>"}, 3, this);
    rgJoinOperator->setObjectName(QStringLiteral("rgJoinOperator"));
    // Here too the position is the value, from 0 for the inner join to 3 for the full outer one.
    rgJoinType = new TRadioGroup(QStringLiteral(" Join Type "),
                                 {"Inner", "Left Outer", "Right Outer", "Full Outer"}, 2, this);
    rgJoinType->setObjectName(QStringLiteral("rgJoinType"));
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    auto* ends = new QHBoxLayout;
    ends->addWidget(gbParent);
    ends->addWidget(gbChild);
    layout->addLayout(ends);
    layout->addWidget(rgJoinOperator);
    layout->addWidget(rgJoinType);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
}

} // namespace tavix::controls
