// What the tests of the wizard's previews and mappings share: grid and
// dataset contents as text tables, and a wizard on a three-field
// destination of strings.
#pragma once

#include "import/import_wizard/WizardTestSupport.h"
#include "platform/db/Field.h"
#include "platform/ui/StringGrid.h"

#include <string>
#include <vector>

namespace tavix::importer::test {

using Grid = std::vector<std::vector<std::string>>;

// The grid's cells from a row on, column 0 left out.
inline Grid Cells(const ui::TStringGrid& grid, int fromRow)
{
    Grid cells;
    for (int row = fromRow; row < grid.RowCount(); ++row) {
        std::vector<std::string> line;
        for (int col = 1; col < grid.ColCount(); ++col)
            line.push_back(grid.Cells(col, row).toStdString());
        cells.push_back(line);
    }
    return cells;
}

inline Grid DataSetRows(db::TDataSet& dataSet)
{
    Grid rows;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
        std::vector<std::string> row;
        for (int i = 0; i < dataSet.FieldCount(); ++i)
            row.push_back(dataSet.Fields()[i]->AsString());
        rows.push_back(row);
    }
    return rows;
}

// The data preview's records: its last row is always empty and left out.
inline Grid DataPreview(const ui::TStringGrid& grid)
{
    Grid rows = Cells(grid, 1);
    if (!rows.empty())
        rows.pop_back();
    return rows;
}

class MappingTest : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        Target = Destination({"ID", "FULL NAME", "CITY"});
        Wizard.SetDataSet(Target.get());
        Wizard.ConfirmCancelExit = false;
    }
    std::unique_ptr<db::TCachedDataSet> Target;
};

} // namespace tavix::importer::test
