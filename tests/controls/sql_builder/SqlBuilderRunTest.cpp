// Every statement the builder generates in the tested cases runs for real:
// in the sqlite3 program over the SQLite fixture and in psql over the same
// fixture in the test PostgreSQL, in the standard and the local dialect, and
// both give the same rows.
#include "SqlBuilderSupport.h"

#include <functional>

using namespace tavix::controls;
using tavix::controls::test::BuilderWindow;
using tavix::controls::test::PostgresFixture;
using tavix::controls::test::QueryRows;

namespace {

// Joins two dropped boxes by field name, then sets the join and operator on the new relation. A
// failed ASSERT leaves only this helper, not the calling test, so the case would carry on without
// the relation.
void Link(BuilderWindow& w, TSchemaItem* parent, const QString& parentField, TSchemaItem* child,
          const QString& childField, TSDRelationJoin join = TSDRelationJoin::rjInner,
          TSDRelationOperator op = TSDRelationOperator::roEqual)
{
    TSchemaRelation* relation = w.Form().SchemaDesignArea->AddRelation(parent, child, child->FindSubItem(childField),
                                                                       parent->FindSubItem(parentField));
    ASSERT_NE(relation, nullptr);
    relation->SetJoinType(join);
    relation->SetJoinOperator(op);
}

// Shared by the four join cases, which differ only in the join type. Their counts agree with each
// other: 3 matching pairs, 2 customers without orders and 1 order without a customer give 3 inner,
// 3 + 2 = 5 left, 3 + 1 = 4 right and 6 full.
void Related(BuilderWindow& w, TSDRelationJoin join)
{
    TSchemaItem* customers = w.Drop("customers", {10, 10});
    TSchemaItem* orders = w.Drop("orders", {200, 10});
    BuilderWindow::Tick(customers, "name");
    BuilderWindow::Tick(orders, "amount");
    Link(w, customers, "id", orders, "customer_id", join);
}

struct RunCase {
    const char* name;
    // Fills a fresh builder window. The lambdas capture nothing, so a case can be built again for
    // each dialect and in both tests.
    std::function<void(BuilderWindow&)> build;
    // Rows expected from the fixture in the standard dialect. The local dialect is compared
    // between the databases but not with this number.
    int standardRows;
};

// The counts depend on the fixture's data, so a change to its rows means going through this table
// again.
const RunCase RunCases[] = {
    {"dropped table", [](BuilderWindow& w) { w.Drop("customers", {10, 10}); }, 4},
    {"ticked fields, condition and sort",
     [](BuilderWindow& w) {
         TSchemaItem* customers = w.Drop("customers", {10, 10});
         BuilderWindow::Tick(customers, "name");
         BuilderWindow::Tick(customers, "city");
         // Grid columns count from 1 in the order the fields were ticked: name is 1 and city is 2.
         w.SetCell(1, rowSort, "Ascending");
         w.SetCell(2, rowWhere, "customers.city = 'Oslo'");
     },
     2},
    {"one table twice",
     [](BuilderWindow& w) {
         TSchemaItem* first = w.Drop("customers", {10, 10});
         TSchemaItem* second = w.Drop("customers", {200, 10});
         BuilderWindow::Tick(first, "name");
         BuilderWindow::Tick(second, "name");
         // Two customers are in Oslo, as the case above shows, and give 2 x 2 = 4 pairs. The other
         // two match only themselves, which makes 6.
         Link(w, first, "city", second, "city");
     },
     6},
    {"two tables without a relation",
     [](BuilderWindow& w) {
         TSchemaItem* customers = w.Drop("customers", {10, 10});
         TSchemaItem* orders = w.Drop("orders", {200, 10});
         BuilderWindow::Tick(customers, "name");
         BuilderWindow::Tick(customers, "city");
         // Without a relation every customer meets every order: 4 x 4 = 16.
         BuilderWindow::Tick(orders, "amount");
     },
     16},
    {"one table twice without a relation",
     [](BuilderWindow& w) {
         TSchemaItem* first = w.Drop("orders", {10, 10});
         TSchemaItem* second = w.Drop("orders", {200, 10});
         BuilderWindow::Tick(first, "id");
         BuilderWindow::Tick(second, "id");
         // A table dropped twice is told apart by numbered names, orders0 and orders1, and a typed
         // condition has to use them. Of the 16 pairs of 4 orders, 6 have the smaller id first.
         w.SetCell(1, rowWhere, "orders0.id < orders1.id");
     },
     6},
    {"inner", [](BuilderWindow& w) { Related(w, TSDRelationJoin::rjInner); }, 3},
    {"left outer", [](BuilderWindow& w) { Related(w, TSDRelationJoin::rjLeftOuter); }, 5},
    {"right outer", [](BuilderWindow& w) { Related(w, TSDRelationJoin::rjRightOuter); }, 4},
    {"full", [](BuilderWindow& w) { Related(w, TSDRelationJoin::rjFull); }, 6},
    {"chain joined from its child",
     [](BuilderWindow& w) {
         TSchemaItem* customers = w.Drop("customers", {10, 10});
         TSchemaItem* orders = w.Drop("orders", {200, 10});
         TSchemaItem* items = w.Drop("items", {400, 10});
         BuilderWindow::Tick(customers, "name");
         BuilderWindow::Tick(items, "product");
         Link(w, customers, "id", orders, "customer_id", TSDRelationJoin::rjLeftOuter);
         // orders is the child in both relations, so this one runs against the direction of the
         // chain from customers to items.
         Link(w, items, "order_id", orders, "id", TSDRelationJoin::rjLeftOuter);
     },
     4},
    {"relation between joined tables",
     [](BuilderWindow& w) {
         TSchemaItem* customers = w.Drop("customers", {10, 10});
         TSchemaItem* orders = w.Drop("orders", {200, 10});
         TSchemaItem* items = w.Drop("items", {400, 10});
         BuilderWindow::Tick(items, "id");
         Link(w, customers, "id", orders, "customer_id");
         Link(w, orders, "id", items, "order_id");
         // Closes a triangle between tables that the first two links already join. As one more
         // inner condition it can only remove rows, and one is left.
         Link(w, customers, "id", items, "qty");
     },
     1},
    {"operators other than equal",
     [](BuilderWindow& w) {
         TSchemaItem* orders = w.Drop("orders", {10, 10});
         TSchemaItem* customers = w.Drop("customers", {200, 10});
         BuilderWindow::Tick(orders, "id");
         BuilderWindow::Tick(customers, "id");
         // 11 of the 16 possible pairs meet this condition, so a statement that fell back to
         // equality would show up in the count.
         Link(w, orders, "customer_id", customers, "id", TSDRelationJoin::rjInner, TSDRelationOperator::roLessThan);
     },
     11},
    {"grouping, aggregates and having",
     [](BuilderWindow& w) {
         TSchemaItem* customers = w.Drop("customers", {10, 10});
         TSchemaItem* orders = w.Drop("orders", {200, 10});
         BuilderWindow::Tick(customers, "name");
         BuilderWindow::Tick(orders, "amount");
         BuilderWindow::Tick(orders, "id");
         BuilderWindow::Tick(orders, "customer_id");
         Link(w, customers, "id", orders, "customer_id");
         // Column 1 is grouped, and columns 2 to 4 each get an aggregate, because PostgreSQL
         // rejects a selected column that is neither grouped nor aggregated. The 3 matched orders
         // belong to 2 customers, hence 2 rows.
         w.SetCell(1, rowGrouping, "1");
         w.SetCell(1, rowSort, "Ascending");
         w.SetCell(1, rowHaving, "COUNT(orders.id) >= 1");
         w.SetCell(2, rowCalculate, "Summa");
         w.SetCell(3, rowCalculate, "Count");
         w.SetCell(4, rowCalculate, "Maximum");
     },
     2},
    {"names with blanks, quotes and reserved words",
     [](BuilderWindow& w) {
         TSchemaItem* customers = w.Drop("customers", {10, 10});
         TSchemaItem* lines = w.Drop("order lines", {200, 10});
         BuilderWindow::Tick(customers, "name");
         BuilderWindow::Tick(lines, "select");
         BuilderWindow::Tick(lines, "my field");
         BuilderWindow::Tick(lines, "say \"hi\"");
         // Here "customers.id" is the whole name of a field in order lines, dot included. It must
         // be quoted as one name and not split into table and field.
         Link(w, customers, "id", lines, "customers.id");
         w.SetCell(3, rowSort, "Descending");
         // Conditions are typed as SQL text, so this one brings its own quotes. Column 2 is the
         // field named select, column 3 is my field.
         w.SetCell(2, rowWhere, "\"order lines\".\"select\" <> 'z'");
         w.Form().cbDistinct->setChecked(true);
     },
     2},
    {"the same names twice",
     [](BuilderWindow& w) {
         TSchemaItem* first = w.Drop("order lines", {10, 10});
         TSchemaItem* second = w.Drop("order lines", {200, 10});
         BuilderWindow::Tick(first, "select");
         BuilderWindow::Tick(second, "my field");
         // Combines the two difficulties: names that need quotes and a table that needs two
         // distinct names in one statement.
         Link(w, first, "id", second, "id", TSDRelationJoin::rjLeftOuter);
     },
     3},
};

// Works on its own copy, so the caller's rows keep the order in which the database returned them.
QStringList Sorted(QStringList rows)
{
    rows.sort();
    return rows;
}

} // namespace

// Runs each case in both dialects and compares SQLite with PostgreSQL, then with the expected
// count and the results page.
TEST(SqlBuilderRun, GeneratedStatementsGiveTheSameRowsInSqliteAndPostgres)
{
    const PostgresFixture postgres;
    if (!postgres.Available())
        GTEST_SKIP() << "TAVIX_PG_* settings are absent";
    for (const RunCase& c : RunCases) {
        for (TSQLSubType dialect : {TSQLSubType::stStandard, TSQLSubType::stLocal}) {
            // A new window for each dialect, so nothing from an earlier build can leak into the
            // next statement.
            BuilderWindow window(dialect);
            c.build(window);
            const QString sql = window.Form().GenerateSQL();
            // Adds the case, dialect and full statement to any failure reported in this pass of
            // the loop.
            SCOPED_TRACE(std::string(c.name) + (dialect == TSQLSubType::stLocal ? " (local)" : "") + "\n" +
                         sql.toStdString());
            // The generated text goes to command line programs here, which need the closing
            // semicolon to run it.
            const QueryRows lite = window.Fixture().Run(sql + ";");
            const QueryRows pg = postgres.Run(sql + ";");
            // A failed statement stops the whole test, as its rows could not be compared. Later
            // cases then don't run.
            ASSERT_TRUE(lite.ok()) << lite.error.toStdString();
            ASSERT_TRUE(pg.ok()) << pg.error.toStdString();
            // SQL promises no row order without ORDER BY, so only sorted cases are compared by
            // position. A new sorted case needs a sort without ties, or the two databases may
            // rightly differ.
            if (sql.contains("ORDER BY")) {
                EXPECT_EQ(lite.rows, pg.rows);
            } else {
                EXPECT_EQ(Sorted(lite.rows), Sorted(pg.rows));
            }
            if (dialect == TSQLSubType::stStandard) {
                EXPECT_EQ(lite.rows.size(), c.standardRows);
            }
            // The results page shows the same rows.
            window.Form().btnExecSQLClick();
            ASSERT_NE(window.Form().dSrcResult->DataSet(), nullptr);
            EXPECT_EQ(window.Form().dSrcResult->DataSet()->RecordCount(), lite.rows.size());
        }
    }
}

TEST(SqlBuilderRun, SqliteRunsEveryStatementWithoutPostgres)
{
    // The same statements through the sqlite3 program alone, so a fault in
    // the generated text shows even where no PostgreSQL is set up.
    for (const RunCase& c : RunCases) {
        for (TSQLSubType dialect : {TSQLSubType::stStandard, TSQLSubType::stLocal}) {
            BuilderWindow window(dialect);
            c.build(window);
            const QString sql = window.Form().GenerateSQL();
            const QueryRows lite = window.Fixture().Run(sql + ";");
            // EXPECT rather than ASSERT, so one bad statement doesn't hide the others. Only
            // success is checked here, not the rows.
            EXPECT_TRUE(lite.ok()) << c.name << "\n" << sql.toStdString() << lite.error.toStdString();
        }
    }
}
