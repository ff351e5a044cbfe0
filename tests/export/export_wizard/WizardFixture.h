// Shared by the export monitor and wizard tests: three orders in a data grid,
// a scratch folder, and Python's readers of the written files.
#pragma once

#include "platform/db/CachedDataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/sys/FormatSettings.h"
#include "platform/ui/DBGrid.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tavix::exporter::test {

using Rows = std::vector<std::vector<std::string>>;

// What a file holds as rows of texts, read by Python: "csv" (delimiter ","),
// "xls" (xlrd, numbers as integers where they are whole), "dbf" (dbfread,
// titles first), "html" (the table cells).
inline Rows ReadBack(const char* kind, const QString& path)
{
    // Prints the rows as JSON so one parser on the C++ side serves the four formats. xlrd returns
    // numbers as floats, so text() turns 5.0 into "5" to match the expected texts. The csv reader
    // is strict and raises an error on bad quoting instead of guessing. The HTML parser collects
    // text inside cells only and drops rows without cells. A Python error ends the script with a
    // non-zero exit code.
    static const char* script = R"(
import csv, json, sys
kind, path = sys.argv[1:3]
rows = []
def text(v):
    if isinstance(v, float) and v == int(v):
        v = int(v)
    return str(v)
if kind == 'csv':
    with open(path, newline='', encoding='cp1252') as f:
        rows = [r for r in csv.reader(f, delimiter=',', quotechar='"', strict=True)]
elif kind == 'xls':
    import xlrd
    sheet = xlrd.open_workbook(path).sheet_by_index(0)
    rows = [[text(sheet.cell_value(r, c)) for c in range(sheet.ncols)] for r in range(sheet.nrows)]
elif kind == 'dbf':
    import dbfread
    table = dbfread.DBF(path, encoding='cp1252')
    rows = [list(table.field_names)] + [[text(v) for v in rec.values()] for rec in table]
elif kind == 'html':
    from html.parser import HTMLParser
    class P(HTMLParser):
        cell = None
        def handle_starttag(self, tag, attrs):
            if tag == 'tr': rows.append([])
            if tag in ('td', 'th'): self.cell = ''
        def handle_endtag(self, tag):
            if tag in ('td', 'th') and self.cell is not None:
                rows[-1].append(self.cell.strip()); self.cell = None
        def handle_data(self, data):
            if self.cell is not None: self.cell += data
    with open(path, encoding='cp1252') as f:
        P().feed(f.read())
    rows = [r for r in rows if r]
print(json.dumps(rows))
)";
    QProcess python;
    // The arguments go to Python as a list, without a shell, so the script and the path need no
    // quoting. With -c, argv[0] is "-c", which puts the kind and the path at positions 1 and 2.
    python.start("/usr/bin/python3", {"-c", script, kind, path});
    // The checks here do not stop the function, since GoogleTest's ASSERT macros cannot be used in
    // one that returns a value. After a failure the output does not parse, the result is empty and
    // the caller's comparison fails as well.
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    Rows rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        rows.emplace_back();
        for (const QJsonValue& cell : row.toArray())
            rows.back().push_back(cell.toString().toStdString());
    }
    return rows;
}

// Chains data set, data source and grid over three fixed orders, as a form would, so the exports
// read from a live grid. SetUp builds the chain from the data outwards and TearDown takes it apart
// in the opposite direction.
class WizardFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        dataSet_ = std::make_unique<tavix::db::TCachedDataSet>();
        using tavix::db::TFieldType;
        using tavix::sys::Variant;
        dataSet_->FieldDefs().Add("ID", TFieldType::ftInteger);
        dataSet_->FieldDefs().Add("Customer", TFieldType::ftString, 30);
        dataSet_->FieldDefs().Add("Qty", TFieldType::ftInteger);
        // The name carries an extension so tests can see what becomes of it when a table name is
        // derived.
        dataSet_->SetPublishedTableName("ORDERS.DB");
        dataSet_->Open();
        // The values are given in the order in which the fields were defined above.
        for (const auto& [id, customer, qty] : kOrders)
            dataSet_->AppendRecord({Variant(id), Variant(customer), Variant(qty)});
        // Puts the cursor on the first order before the grid is connected.
        dataSet_->First();
        source_.SetDataSet(dataSet_.get());
        grid_ = std::make_unique<tavix::ui::TDBGrid>();
        grid_->setObjectName("dbgOrders");
        grid_->resize(420, 220);
        grid_->SetDataSource(&source_);
        // Showing the grid and handling the pending events lets it finish its layout before a test
        // exports from it.
        grid_->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The grid points at source_, and source_ at the data set, so the grid goes first and the
        // source is then detached. The data set is freed later, with the fixture's members, when
        // nothing refers to it any more.
        grid_.reset();
        source_.SetDataSet(nullptr);
    }
    // Builds a name inside the scratch folder without creating a file there.
    QString Path(const char* name) const { return folder_.filePath(name); }

    struct Order {
        int id;
        const char* customer;
        int qty;
    };
    // The first customer has a comma and double quotes, the third an apostrophe. In a
    // comma-separated file the first must become "Ann, ""the"" buyer" to be read back as one cell.
    static constexpr Order kOrders[] = {{1, "Ann, \"the\" buyer", 5}, {2, "Bob", 12}, {3, "Cid's shop", 7}};
    // The rows as ReadBack should return them, with numbers as plain integer texts, so the two can
    // be compared directly.
    static Rows ExpectedRows(bool titles)
    {
        Rows rows;
        if (titles)
            rows.push_back({"ID", "Customer", "Qty"});
        for (const Order& order : kOrders)
            rows.push_back({std::to_string(order.id), order.customer, std::to_string(order.qty)});
        return rows;
    }

    // Declared first and so destroyed last: the folder is removed after the other members are
    // gone.
    QTemporaryDir folder_;
    std::unique_ptr<tavix::db::TCachedDataSet> dataSet_;
    tavix::db::TDataSource source_;
    std::unique_ptr<tavix::ui::TDBGrid> grid_;
};

} // namespace tavix::exporter::test
