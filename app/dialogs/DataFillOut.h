// TfrmDataFillOut: describes per field how test records are generated (the
// method and its value text), how many, and whether the table is emptied
// first; ShowDataFillOut runs it over a table and generates on confirmation.
#pragma once

#include "app/dialogs/FillOutGenerator.h"

#include <QDialog>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace tavix::app {

// The method entries, by method number.
QString FillOutMethodCaption(TFillOutMethod method);

class TfrmDataFillOut : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDataFillOut(QWidget* parent = nullptr);

    QLabel* lblRecordCount = nullptr;
    QLineEdit* edRecordCount = nullptr;  // the edit part of udRecordCount
    QSpinBox* udRecordCount = nullptr;
    QCheckBox* cbEmptyBefore = nullptr;
    QPushButton* btnGenerate = nullptr;
    QTableWidget* sgData = nullptr;
    QComboBox* cbMethods = nullptr;

    // One row per field of the dataset, in field order, below the header row.
    // "Generate it!" becomes usable once the rows come from an open dataset.
    void FillFields(db::TDataSet& dataSet);
    // What the user described, read from the controls.
    TFillOutPlan Plan() const;

    // Selecting a cell: the method column opens the method box over the cell,
    // any other cell closes it.
    void sgDataSelectCell(int column, int row);
    // Choosing a method writes its number into the cell under the box.
    void cbMethodsChange(int entry);

private:
    int FMethodRow = -1;
};

// Runs the dialog over the table, captioned with the selected item's text; on
// "Generate it!" runs the plan (emptyTable empties the table when asked).
// Answers the number of records generated, or nothing when cancelled.
std::optional<int> ShowDataFillOut(db::TDataSet& table, const QString& itemText,
    const std::function<void()>& emptyTable, QWidget* parent = nullptr);

} // namespace tavix::app
