// The builder window driven offscreen over the SQLite fixture: tables onto
// the area, ticks and columns, the column grid's editors, the generated text
// in both dialects, the results page, schema files and the component's runs.
#include "SqlBuilderSupport.h"

#include "platform/ui/DBGrid.h"
#include "platform/ui/DialogScript.h"
#include "platform/ui/StringGrid.h"
#include "platform/db/DataSource.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

using namespace tavix::controls;
using tavix::controls::test::BuilderWindow;
using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

namespace {

// AddRelation takes the child's field before the parent's, the reverse of this helper's own order,
// so the two lookups must not be swapped. A null result is handed on with the join type left
// alone; RelationsInBothDialects asserts on it before it compares any text.
TSchemaRelation* Link(TfrmKVSQLBuilder& form, TSchemaItem* parent, const QString& parentField, TSchemaItem* child,
                      const QString& childField, TSDRelationJoin join = TSDRelationJoin::rjInner)
{
    TSchemaRelation* relation = form.SchemaDesignArea->AddRelation(parent, child, child->FindSubItem(childField),
                                                                   parent->FindSubItem(parentField));
    if (relation)
        relation->SetJoinType(join);
    return relation;
}

// The generated text, compared as bytes so failures print readably.
std::string Sql(TfrmKVSQLBuilder& form)
{
    return form.GenerateSQL().toStdString();
}

// Gives one string per row in row order, with "+" after a ticked caption, so one list comparison
// covers order, names and ticks: {"*+", "id"} is a ticked star above an unticked id.
QStringList Entries(const TSchemaItem* item)
{
    QStringList entries;
    for (int i = 0; i < item->SubItemCount(); ++i)
        entries << item->GetSubItem(i)->Caption() + (item->GetSubItem(i)->Checked() ? "+" : "");
    return entries;
}

} // namespace

TEST(SqlBuilderWindow, FrameAndTableList)
{
    BuilderWindow window;
    TfrmKVSQLBuilder& form = window.Form();
    EXPECT_EQ(form.objectName(), "frmKVSQLBuilder");
    EXPECT_EQ(form.size(), QSize(654, 453));
    QStringList tables;
    for (int i = 0; i < form.lbTables->count(); ++i)
        tables << form.lbTables->item(i)->text();
    // The order comes from the fixture's ORDER BY name. "order lines" precedes "orders" because a
    // blank sorts before "s".
    EXPECT_EQ(tables, QStringList({"customers", "items", "order lines", "orders"}));
    QStringList pages;
    for (int i = 0; i < form.pcSQL->count(); ++i)
        pages << form.pcSQL->tabText(i);
    EXPECT_EQ(pages, QStringList({"Columns", "Options", "SQL", "Results"}));
    // One heading column plus one field column that is still empty; field columns count from 1
    // throughout these tests. The sixth row is the last until a grouping is ticked, which adds the
    // "Having" row.
    EXPECT_EQ(form.sgColumnGrid->ColCount(), 2);
    EXPECT_EQ(form.sgColumnGrid->RowCount(), 6);
    // QRect::right() is the last pixel inside the rectangle, so in a width of 654 the button ends
    // at 643 and pixels 644 to 653 leave a margin of 10. By the same count the gap between the two
    // buttons is 5 pixels.
    EXPECT_EQ(form.btnCancel->geometry().right(), form.width() - 11);
    EXPECT_EQ(form.btnOK->geometry().right(), form.btnCancel->x() - 6);
    EXPECT_TRUE(form.SQLMemo->isReadOnly());
    EXPECT_EQ(form.SchemaDesignArea->DataEngine(), &window.Engine());
    // Without an engine the list is empty; the engine going clears it from
    // the window too.
    form.SetDataEngine(nullptr);
    EXPECT_EQ(form.lbTables->count(), 0);
    form.btnShowTables->click();
    EXPECT_FALSE(form.pnlTables->isVisible());
    form.btnShowGrid->click();
    EXPECT_FALSE(form.pcSQL->isVisible());
}

// Follows the grid through an item's life: the star fills the first column, the first ticked field
// takes over that column, further fields get columns of their own, and closing the item removes
// what belongs to it.
TEST(SqlBuilderWindow, DroppedTableGivesItsStarAndATickedFieldReplacesIt)
{
    BuilderWindow window;
    TfrmKVSQLBuilder& form = window.Form();
    // The flag goes in as true for the call that must refuse and as false for the call that must
    // accept, so both answers have to be written by the handler and cannot be left over.
    bool accept = true;
    form.SchemaDesignAreaDragOver(form.SchemaDesignArea, {}, accept);
    EXPECT_FALSE(accept);
    form.SchemaDesignAreaDragOver(form.lbTables, {}, accept);
    EXPECT_TRUE(accept);

    TSchemaItem* customers = window.Drop("customers", {40, 30});
    ASSERT_NE(customers, nullptr);
    EXPECT_EQ(customers->ControlType(), ctCheckListBox);
    EXPECT_EQ(customers->pos(), QPoint(40, 30));
    EXPECT_EQ(Entries(customers), QStringList({"*+", "id", "name", "city"}));
    EXPECT_EQ(customers->GetSubItem(1)->ImageIndex(), 1);
    EXPECT_EQ(window.Columns(), QStringList({"customers.*"}));
    EXPECT_EQ(form.sgColumnGrid->Cells(1, rowTable), "customers");
    // These comparisons are byte for byte. Without DISTINCT two blanks follow SELECT, and the
    // clauses end in a blank before the line break, except ORDER BY, which ends right after its
    // direction.
    EXPECT_EQ(Sql(form), "SELECT  customers.* \r\nFROM customers \r\n");

    // Tick goes through the row list's check box instead of setting the entry's state, so the
    // window's own reaction, clearing the star and updating the grid, is part of what is tested.
    BuilderWindow::Tick(customers, "name");
    EXPECT_EQ(Entries(customers), QStringList({"*", "id", "name+", "city"}));
    EXPECT_EQ(window.Columns(), QStringList({"customers.name"}));
    BuilderWindow::Tick(customers, "city");
    EXPECT_EQ(window.Columns(), QStringList({"customers.name", "customers.city"}));
    // Ticking "*" again clears the fields and leaves its column alone.
    BuilderWindow::Tick(customers, "*");
    EXPECT_EQ(Entries(customers), QStringList({"*+", "id", "name", "city"}));
    EXPECT_EQ(window.Columns(), QStringList({"customers.*"}));

    // A double click adds the selected table at 10, 10.
    form.lbTables->setCurrentItem(form.lbTables->findItems("orders", Qt::MatchExactly).first());
    // The handler takes no table argument and works on the list's current entry, which is why that
    // entry is set first.
    form.lbTablesDblClick();
    ASSERT_EQ(form.SchemaDesignArea->ItemCount(), 2);
    EXPECT_EQ(form.SchemaDesignArea->GetItem(1)->pos(), QPoint(10, 10));
    EXPECT_EQ(window.Columns(), QStringList({"customers.*", "orders.*"}));
    // The table combo follows the items in the area: two entries now, and one after the close
    // below.
    EXPECT_EQ(form.cbTables->count(), 2);

    // Closing an item takes its columns and its table entry with it.
    customers->CloseItem();
    EXPECT_EQ(window.Columns(), QStringList({"orders.*"}));
    EXPECT_EQ(form.cbTables->count(), 1);
    EXPECT_EQ(form.cbTables->itemText(0), "orders");
}

TEST(SqlBuilderWindow, LastFieldUntickedLeavesAnEmptyColumn)
{
    BuilderWindow window;
    TSchemaItem* orders = window.Drop("orders", {10, 10});
    BuilderWindow::Tick(orders, "amount");
    ASSERT_EQ(window.Columns(), QStringList({"orders.amount"}));
    // The second click unticks the only field. The star is not ticked again in its place; the grid
    // keeps a single column without a field, which Columns() reports as "".
    BuilderWindow::Tick(orders, "amount");
    EXPECT_EQ(window.Columns(), QStringList({""}));
    EXPECT_EQ(window.Form().sgColumnGrid->Cells(1, rowTable), "");
    // With no field in any column the SELECT clause is left out altogether, while FROM still
    // appears because it is built from the items in the area and not from the columns.
    EXPECT_EQ(window.Form().GenerateSQL(), "FROM orders \r\n");
    // The empty column takes the next field.
    BuilderWindow::Tick(orders, "id");
    EXPECT_EQ(window.Columns(), QStringList({"orders.id"}));
}

// Two items with one caption would make names such as customers.name ambiguous, so both get a
// numbered alias, the first item included.
TEST(SqlBuilderWindow, TwoItemsOfOneTableAreAliased)
{
    BuilderWindow window;
    TfrmKVSQLBuilder& form = window.Form();
    TSchemaItem* first = window.Drop("customers", {10, 10});
    TSchemaItem* second = window.Drop("customers", {200, 10});
    BuilderWindow::Tick(first, "name");
    BuilderWindow::Tick(second, "city");
    // The second argument picks the form: true gives the bare alias used in front of a field,
    // false gives the FROM entry that declares it, the table name followed by the alias.
    EXPECT_EQ(form.TableName(first, true), "customers0");
    EXPECT_EQ(form.TableName(second, false), "customers customers1");
    EXPECT_EQ(form.GenerateSQL(),
              "SELECT  customers0.name, customers1.city \r\nFROM customers customers0, customers customers1 \r\n");
    // A relation between them joins the alias to the first.
    Link(form, first, "id", second, "id");
    EXPECT_EQ(Sql(form), "SELECT  customers0.name, customers1.city \r\n"
                                  "FROM customers customers0 INNER JOIN customers customers1 ON "
                                  "(customers0.id = customers1.id) \r\n");
}

TEST(SqlBuilderWindow, RelationsInBothDialects)
{
    struct Case {
        TSDRelationJoin join;
        const char* keyword;
    };
    const Case cases[] = {{TSDRelationJoin::rjInner, "INNER JOIN"},
                          {TSDRelationJoin::rjLeftOuter, "LEFT OUTER JOIN"},
                          {TSDRelationJoin::rjRightOuter, "RIGHT OUTER JOIN"},
                          {TSDRelationJoin::rjFull, "FULL JOIN"}};
    for (const Case& c : cases) {
        // A fresh window per join type keeps the condition typed at the end of one round, and the
        // dialect set there, out of the next round's first comparison.
        BuilderWindow window;
        TfrmKVSQLBuilder& form = window.Form();
        TSchemaItem* customers = window.Drop("customers", {10, 10});
        TSchemaItem* orders = window.Drop("orders", {200, 10});
        BuilderWindow::Tick(customers, "name");
        BuilderWindow::Tick(orders, "amount");
        ASSERT_NE(Link(form, customers, "id", orders, "customer_id", c.join), nullptr);
        EXPECT_EQ(Sql(form), QString("SELECT  customers.name, orders.amount \r\n"
                                     "FROM customers %1 orders ON (customers.id = orders.customer_id) \r\n")
                                 .arg(c.keyword)
                                 .toStdString());
        // Only the engine's setting changes here. The same items, ticks and relation are turned
        // into text again, so the dialect has to be looked up at generation time and not when the
        // items are dropped.
        window.Engine().SetSQLSubType(TSQLSubType::stLocal);
        // The local dialect has no join keyword, so all four join types give the same text: a
        // plain table list, with the relation as an equality under WHERE. The (1=1) gives that
        // "AND" line something to follow when no row condition exists.
        EXPECT_EQ(Sql(form), "SELECT  customers.name, orders.amount \r\nFROM customers, orders \r\n"
                                      "WHERE (1=1) \r\n   AND (customers.id = orders.customer_id) \r\n");
        // A row condition takes the place of (1=1); conditions begin with a
        // blank.
        window.SetCell(1, rowWhere, "customers.city = 'Oslo'");
        EXPECT_EQ(Sql(form), "SELECT  customers.name, orders.amount \r\nFROM customers, orders \r\n"
                                      "WHERE  (customers.city = 'Oslo') \r\n"
                                      "   AND (customers.id = orders.customer_id) \r\n");
        window.Engine().SetSQLSubType(TSQLSubType::stOracle);
        if (c.join == TSDRelationJoin::rjLeftOuter) {
            // In Oracle's notation (+) marks the side that may have no matching row. For a left
            // outer join with customers as parent that is orders, so the mark follows the child's
            // field.
            EXPECT_TRUE(form.GenerateSQL().contains("   AND (customers.id = orders.customer_id (+)) \r\n"));
        }
    }
}

// Joins three related tables and one unrelated one in the standard dialect, where a table may
// appear once in FROM however many relations touch it.
TEST(SqlBuilderWindow, JoinTreeBringsInEachTableOnce)
{
    BuilderWindow window;
    TfrmKVSQLBuilder& form = window.Form();
    TSchemaItem* customers = window.Drop("customers", {10, 10});
    TSchemaItem* orders = window.Drop("orders", {200, 10});
    TSchemaItem* items = window.Drop("items", {400, 10});
    window.Drop("order lines", {10, 200});
    Link(form, customers, "id", orders, "customer_id", TSDRelationJoin::rjLeftOuter);
    // Items is the parent and not yet joined: its left join is a right join
    // seen from the tree.
    Link(form, items, "order_id", orders, "id", TSDRelationJoin::rjLeftOuter);
    // Both already joined: the condition goes with the later join.
    Link(form, customers, "id", items, "qty");
    // Traced in order: customers starts the tree and orders is joined to it. The second relation
    // keeps all items, and with orders already on the left that takes a RIGHT join. The third
    // finds both its tables present and only adds its condition with AND. "order lines" has no
    // relation and follows after a comma.
    EXPECT_EQ(form.GenerateSQL(),
              "SELECT  customers.*, orders.*, items.*, \"order lines\".* \r\n"
              "FROM customers LEFT OUTER JOIN orders ON (customers.id = orders.customer_id) "
              "RIGHT OUTER JOIN items ON (items.order_id = orders.id) AND (customers.id = items.qty), "
              "\"order lines\" \r\n");
}

TEST(SqlBuilderWindow, NamesOutsidePlainIdentifiersAreQuoted)
{
    // Lower-case plain names and "*" pass unchanged. A blank, a dot, a quote, a reserved word, a
    // capital, a leading digit, a letter outside ASCII or an empty name brings quotes, and a quote
    // inside is doubled: say "hi" becomes "say ""hi""".
    const std::pair<const char*, const char*> names[] = {
        {"name", "name"},         {"_x1", "_x1"},           {"my field", "\"my field\""}, {"a.b", "\"a.b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"select", "\"select\""}, {"Order", "\"Order\""}, {"1st", "\"1st\""},
        {"*", "*"},               {"Größe", "\"Größe\""},   {"", "\"\""}};
    for (const auto& [name, quoted] : names)
        EXPECT_EQ(QuoteSQLName(QString::fromUtf8(name)), QString::fromUtf8(quoted)) << name;

    BuilderWindow window;
    TfrmKVSQLBuilder& form = window.Form();
    TSchemaItem* lines = window.Drop("order lines", {10, 10});
    BuilderWindow::Tick(lines, "select");
    BuilderWindow::Tick(lines, "say \"hi\"");
    // The column is looked up by field because its number depends on the order of the ticks.
    window.SetCell(window.ColumnOf(lines, "select"), rowSort, "Descending");
    // Table and field are quoted separately with the dot between the two pairs of quotes. Quoting
    // the joined name would make it one identifier, as happens to "a.b" in the list above.
    EXPECT_EQ(Sql(form), "SELECT  \"order lines\".\"select\", \"order lines\".\"say \"\"hi\"\"\" \r\n"
                                  "FROM \"order lines\" \r\n"
                                  "ORDER BY \"order lines\".\"select\" DESC\r\n");
    // The owner's names are used as given, then quoted the same way.
    form.OnGetFieldName = [](QObject*, TSchemaSubItem* sub) { return sub->Caption().toUpper(); };
    // The flag tells the two uses apart: item 0 becomes T0a in front of a field and T0 in the FROM
    // list.
    form.OnGetTableName = [](QObject*, TSchemaItem*, int index, bool alias) {
        return QString("T%1%2").arg(index).arg(alias ? "a" : "");
    };
    // The table name from the handler goes in without quotes, capital letter included, while the
    // upper-cased field names are quoted. Only the start is compared, since the sort set above
    // still adds an ORDER BY at the end.
    EXPECT_TRUE(form.GenerateSQL().startsWith("SELECT  T0a.\"SELECT\", T0a.\"SAY \"\"HI\"\"\" \r\nFROM T0 \r\n"));
}

TEST(SqlBuilderWindow, GridRowsSortAggregatesAndConditions)
{
    BuilderWindow window;
    TfrmKVSQLBuilder& form = window.Form();
    TSchemaItem* orders = window.Drop("orders", {10, 10});
    // Sort on "*" adds nothing.
    window.SetCell(1, rowSort, "Ascending");
    EXPECT_EQ(form.sgColumnGrid->Cells(1, rowSort), "Ascending");
    EXPECT_FALSE(form.GenerateSQL().contains("ORDER BY"));
    // "Count" on "*" is refused with a warning and leaves the cell empty.
    {
        // The expected message must be registered before SetCell, because the warning comes up and
        // is answered inside that call.
        DialogScript dialogs;
        dialogs.ExpectMessage(TMsgDlgType::mtWarning, "You can not apply this aggregative function to *.",
                              TModalResult::mrOk);
        window.SetCell(1, rowCalculate, "Count");
    }
    EXPECT_EQ(form.sgColumnGrid->Cells(1, rowCalculate), "");
    EXPECT_FALSE(form.cbValues->isVisible());
    EXPECT_EQ(Sql(form), "SELECT  orders.* \r\nFROM orders \r\n");

    // The ticking order fixes the columns used below: customer_id replaces the star in column 1,
    // amount becomes column 2 and id column 3.
    BuilderWindow::Tick(orders, "customer_id");
    BuilderWindow::Tick(orders, "amount");
    BuilderWindow::Tick(orders, "id");
    // Grouping has to come before the "Having" cell is filled, since that row exists only while a
    // column is grouped: the count goes from 6 to 7.
    window.SetCell(1, rowGrouping, "1");
    EXPECT_EQ(form.sgColumnGrid->RowCount(), 7);
    window.SetCell(1, rowHaving, "COUNT(orders.id) > 1");
    // SetCell finds combo entries by their exact text, so the caption "Summa" is used here
    // although the statement says SUM.
    window.SetCell(2, rowCalculate, "Summa");
    window.SetCell(3, rowCalculate, "Count");
    window.SetCell(1, rowSort, "Descending");
    window.SetCell(2, rowWhere, "orders.amount > 1");
    form.cbDistinct->setChecked(true);
    // Column 1 gives the plain field, GROUP BY, HAVING and ORDER BY; column 2 gives SUM and the
    // WHERE condition; column 3 gives COUNT. Clauses come out in SQL's order, not in the order the
    // cells were filled, and DISTINCT takes the place of the extra blank after SELECT.
    EXPECT_EQ(Sql(form), "SELECT DISTINCT orders.customer_id, SUM(orders.amount), COUNT(orders.id) \r\n"
                                  "FROM orders \r\n"
                                  "WHERE  (orders.amount > 1) \r\n"
                                  "GROUP BY orders.customer_id \r\n"
                                  "HAVING  (COUNT(orders.id) > 1) \r\n"
                                  "ORDER BY orders.customer_id DESC\r\n");
    // Unticking the grouping hides "Having" and its condition.
    window.SetCell(1, rowGrouping, "0");
    EXPECT_EQ(form.sgColumnGrid->RowCount(), 6);
    // An unticked grouping is stored as "0", not as an empty cell.
    EXPECT_EQ(form.sgColumnGrid->Cells(1, rowGrouping), "0");
    EXPECT_FALSE(form.GenerateSQL().contains("HAVING"));
    EXPECT_FALSE(form.GenerateSQL().contains("GROUP BY"));
    // Rows without an editor and columns without a field show none.
    form.ShowCellEditor(1, rowField);
    form.ShowCellEditor(5, rowWhere);
    // All five editors are checked because one shown by an earlier SetCell could have stayed open
    // over the grid.
    for (QWidget* editor : std::initializer_list<QWidget*>{form.cbTables, form.cbValues, form.cbSorting,
                                                           form.cbGroupBy, form.edWhere})
        EXPECT_FALSE(editor->isVisible());
}

TEST(SqlBuilderWindow, ValuesAreNeverTakenForTemplateSyntax)
{
    BuilderWindow window;
    TfrmKVSQLBuilder& form = window.Form();
    window.Drop("orders", {10, 10});
    // The condition holds the table's own name between # signs and runs of brackets and percent
    // signs. It is the user's text and must reach the statement byte for byte, so it must not be
    // scanned for markers once it has been put in.
    window.SetCell(1, rowWhere, "'#orders# ]% %[' <> ''");
    EXPECT_EQ(Sql(form), "SELECT  orders.* \r\nFROM orders \r\nWHERE  ('#orders# ]% %[' <> '') \r\n");
}

TEST(SqlBuilderWindow, PagesGenerateAndRun)
{
    BuilderWindow window;
    TfrmKVSQLBuilder& form = window.Form();
    TSchemaItem* customers = window.Drop("customers", {10, 10});
    BuilderWindow::Tick(customers, "name");
    form.btnGenSQLClick();
    EXPECT_EQ(form.pcSQL->currentWidget(), form.tsSQL);
    // The memo gives its line breaks back as \n, so the text generated with \r\n reads without the
    // \r here.
    EXPECT_EQ(form.SQLMemo->toPlainText(), "SELECT  customers.name \nFROM customers \n");

    std::vector<std::string> failures;
    // The handler gets an exception pointer, which has to be rethrown before the message can be
    // read.
    form.OnException = [&failures](const std::exception_ptr& error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            failures.emplace_back(e.what());
        }
    };
    form.btnExecSQLClick();
    EXPECT_EQ(form.pcSQL->currentWidget(), form.tsResults);
    // The click both switches to the results page and runs the statement; the count shows that the
    // two together cause a single run.
    EXPECT_EQ(window.Fixture().ExecCount(), 1);
    // The dataset belongs to the fixture, which replaces it on each successful run. This raw
    // pointer is therefore good only until the next statement succeeds.
    tavix::db::TDataSet* shown = form.dSrcResult->DataSet();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(form.DBGrid1->DataSource(), form.dSrcResult.get());
    QStringList names;
    for (shown->First(); !shown->Eof(); shown->Next())
        names << QString::fromStdString(shown->Fields()[0]->AsString());
    EXPECT_EQ(names, QStringList({"Ann", "Bob", "Cy", "Dee"}));
    EXPECT_TRUE(failures.empty());

    // A failing statement reaches the handler; the grid keeps its rows.
    customers->SetCaption("no_such_table");
    // Going back to the SQL page lets the second click start where the first one did, with a page
    // change still to make.
    form.pcSQL->setCurrentWidget(form.tsSQL);
    form.btnExecSQLClick();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("no_such_table"), std::string::npos);
    // The fixture's Query throws while preparing the statement, before its result is assigned, so
    // the earlier dataset is still alive and still the one shown.
    EXPECT_EQ(form.dSrcResult->DataSet(), shown);
    shown->First();
    EXPECT_EQ(shown->RecordCount(), 4);
}

TEST(SqlBuilderWindow, ResultsWithoutAHandlerShowTheErrorBox)
{
    BuilderWindow window;
    TfrmKVSQLBuilder& form = window.Form();
    TSchemaItem* customers = window.Drop("customers", {10, 10});
    // The caption is what the generated text uses as the table name, so changing it makes SQLite
    // reject the statement with a message that names "missing".
    customers->SetCaption("missing");
    DialogScript dialogs;
    dialogs.ExpectMessage(TMsgDlgType::mtError, "missing", TModalResult::mrOk);
    form.btnExecSQLClick();
}

TEST(SqlBuilderWindow, SchemaFilesThroughTheDialogService)
{
    // The folder is declared outside the inner block because the file must outlast the window that
    // saves it. The second window shares nothing else with the first, so whatever it shows after
    // opening came from the file.
    QTemporaryDir dir;
    const QString file = dir.path() + "/query.sch";
    {
        BuilderWindow window;
        TfrmKVSQLBuilder& form = window.Form();
        TSchemaItem* customers = window.Drop("customers", {10, 10});
        TSchemaItem* orders = window.Drop("orders", {200, 40});
        Link(form, customers, "id", orders, "customer_id");
        DialogScript dialogs;
        // The callback plays the user's part: it checks the filter and extension offered, fills in
        // the chosen file and returns true to confirm.
        dialogs.ExpectFile(tavix::ui::DialogKind::SaveFile, "", [&](tavix::ui::FileRequest& request) {
            EXPECT_EQ(request.filter, "Schema files (*.sch)|*.sch|All files (*.*)|*.*");
            EXPECT_EQ(request.defaultExt, "sch");
            request.files = QStringList{file};
            return true;
        });
        form.btnSaveClick();
    }
    BuilderWindow window;
    TfrmKVSQLBuilder& form = window.Form();
    // Gives btnNewClick something to clear; afterwards one empty column remains, as in a new
    // window.
    window.Drop("items", {10, 10});
    form.btnNewClick();
    EXPECT_EQ(form.SchemaDesignArea->ItemCount(), 0);
    EXPECT_EQ(window.Columns(), QStringList({""}));
    DialogScript dialogs;
    dialogs.ExpectOpenFile("", {file});
    form.btnOpenClick();
    ASSERT_EQ(form.SchemaDesignArea->ItemCount(), 2);
    ASSERT_EQ(form.SchemaDesignArea->RelationCount(), 1);
    // The file's entries are used as they stand: no second "*" or fields.
    EXPECT_EQ(Entries(form.SchemaDesignArea->GetItem(0)), QStringList({"*+", "id", "name", "city"}));
    EXPECT_EQ(form.cbTables->count(), 2);
    // The file's ticks come back as columns, so the text selects them.
    EXPECT_EQ(window.Columns(), QStringList({"customers.*", "orders.*"}));
    // The join type comes back too: Link saved the relation with its default, an inner join.
    EXPECT_EQ(Sql(form), "SELECT  customers.*, orders.* \r\n"
                         "FROM customers INNER JOIN orders ON (customers.id = orders.customer_id) \r\n");
    // The loaded items tick like dropped ones.
    BuilderWindow::Tick(form.SchemaDesignArea->GetItem(1), "amount");
    EXPECT_EQ(window.Columns(), QStringList({"customers.*", "orders.amount"}));
}

TEST(SqlBuilderDialog, ExecuteRebuildsTheLastStatement)
{
    // The engine's events capture the fixture, and the builder refers to the engine. Declared in
    // this order they are destroyed in reverse, so none outlives what it uses.
    test::SqliteFixture fixture;
    TSchemaCustomDataEngine engine;
    fixture.Bind(engine);
    TSQLBuilderDialog builder;
    builder.SetDataEngine(&engine);
    std::vector<QString> added;
    builder.OnAddItem = [&added](QObject*, TSchemaItem* item) { added.push_back(item->Caption()); };

    // An empty text opens an empty area; OK returns the memo's text.
    {
        DialogScript dialogs;
        // The callback runs while Execute is waiting on the window, and the button it clicks
        // decides the result: OK gives true, Cancel gives false. DesignArea() points to the
        // window's area during that time and is null again afterwards.
        dialogs.ExpectWindow("frmKVSQLBuilder", [&](QDialog& dialog) {
            auto& form = static_cast<TfrmKVSQLBuilder&>(dialog);
            EXPECT_EQ(builder.DesignArea(), form.SchemaDesignArea);
            EXPECT_EQ(form.windowTitle(), "Visual SQL Builder");
            EXPECT_EQ(form.SchemaDesignArea->ItemCount(), 0);
            form.btnOK->click();
        });
        EXPECT_TRUE(builder.Execute());
    }
    EXPECT_EQ(builder.SQL(), "");
    EXPECT_EQ(builder.DesignArea(), nullptr);

    builder.SetCaption("Build a query");
    {
        DialogScript dialogs;
        dialogs.ExpectWindow("frmKVSQLBuilder", [&](QDialog& dialog) {
            auto& form = static_cast<TfrmKVSQLBuilder&>(dialog);
            EXPECT_EQ(form.windowTitle(), "Build a query");
            form.lbTables->setCurrentItem(form.lbTables->findItems("customers", Qt::MatchExactly).first());
            form.SchemaDesignAreaDragDrop(form.lbTables, {10, 10});
            form.lbTables->setCurrentItem(form.lbTables->findItems("orders", Qt::MatchExactly).first());
            form.SchemaDesignAreaDragDrop(form.lbTables, {200, 10});
            BuilderWindow::Tick(form.SchemaDesignArea->GetItem(0), "name");
            BuilderWindow::Tick(form.SchemaDesignArea->GetItem(0), "city");
            BuilderWindow::Tick(form.SchemaDesignArea->GetItem(1), "amount");
            // The text must be generated before OK, because OK returns what the memo holds and
            // does not build the statement itself.
            form.btnGenSQLClick();
            form.btnOK->click();
        });
        EXPECT_TRUE(builder.Execute());
    }
    const QString built = "SELECT  customers.name, customers.city, orders.amount \r\nFROM customers, orders \r\n";
    // The memo holds the text with plain line breaks.
    EXPECT_EQ(QString(built).remove(u'\r'), builder.SQL());
    EXPECT_EQ(added, std::vector<QString>({"customers", "orders"}));

    // Reopening rebuilds the tables (20 apart) and the ticks; Cancel keeps SQL.
    const QString before = builder.SQL();
    {
        DialogScript dialogs;
        dialogs.ExpectWindow("frmKVSQLBuilder", [&](QDialog& dialog) {
            auto& form = static_cast<TfrmKVSQLBuilder&>(dialog);
            TSchemaDesignArea& area = *form.SchemaDesignArea;
            ASSERT_EQ(area.ItemCount(), 2);
            EXPECT_EQ(area.GetItem(0)->pos(), QPoint(20, 20));
            // right() is the last pixel inside the item, so adding 21 leaves 20 free pixels: an
            // item from 20 to 119 puts the next one at 140, with 120 to 139 between them.
            EXPECT_EQ(area.GetItem(1)->pos(), QPoint(area.GetItem(0)->geometry().right() + 21, 20));
            EXPECT_EQ(Entries(area.GetItem(0)), QStringList({"*", "id", "name+", "city+"}));
            EXPECT_EQ(Entries(area.GetItem(1)), QStringList({"*", "id", "customer_id", "amount+"}));
            // Generating from the rebuilt items gives the first statement again, which shows that
            // tables, ticks and their order all survive the way through the text.
            EXPECT_EQ(Sql(form), built.toStdString());
            EXPECT_EQ(form.SQLMemo->toPlainText(), before);
            form.btnCancel->click();
        });
        EXPECT_FALSE(builder.Execute());
    }
    EXPECT_EQ(builder.SQL(), before);

    // A field without a table goes to the first item; unknown ones are skipped.
    builder.SetSQL("SELECT city, nothing.x, customers.missing FROM customers WHERE");
    {
        DialogScript dialogs;
        dialogs.ExpectWindow("frmKVSQLBuilder", [&](QDialog& dialog) {
            auto& form = static_cast<TfrmKVSQLBuilder&>(dialog);
            ASSERT_EQ(form.SchemaDesignArea->ItemCount(), 1);
            // Only city is ticked: it has no table and falls to customers, "nothing" names no
            // item, and customers has no field "missing". The WHERE with nothing after it does not
            // stop the rebuild.
            EXPECT_EQ(Entries(form.SchemaDesignArea->GetItem(0)), QStringList({"*", "id", "name", "city+"}));
            form.btnOK->click();
        });
        EXPECT_TRUE(builder.Execute());
    }
    // Nothing was generated: OK returns the text it started from.
    EXPECT_EQ(builder.SQL(), "SELECT city, nothing.x, customers.missing FROM customers WHERE");
}

TEST(SqlBuilderDialog, ReopeningALocalDialectStatementRebuildsBothTables)
{
    test::SqliteFixture fixture;
    TSchemaCustomDataEngine engine;
    engine.SetSQLSubType(TSQLSubType::stLocal);
    fixture.Bind(engine);
    TSQLBuilderDialog builder;
    builder.SetDataEngine(&engine);
    // This is the shape the local dialect generates, so the table list must be split at its comma
    // and end at WHERE.
    builder.SetSQL("SELECT  customers.name, orders.amount \r\nFROM customers, orders \r\nWHERE (1=1) \r\n"
                   "   AND (customers.id = orders.customer_id) \r\nORDER BY customers.name ASC\r\n");
    DialogScript dialogs;
    dialogs.ExpectWindow("frmKVSQLBuilder", [](QDialog& dialog) {
        auto& form = static_cast<TfrmKVSQLBuilder&>(dialog);
        TSchemaDesignArea& area = *form.SchemaDesignArea;
        ASSERT_EQ(area.ItemCount(), 2);
        // Ticks come from the select list alone: id stays unticked here, and customer_id below,
        // although the WHERE clause names both.
        EXPECT_EQ(Entries(area.GetItem(0)), QStringList({"*", "id", "name+", "city"}));
        EXPECT_EQ(Entries(area.GetItem(1)), QStringList({"*", "id", "customer_id", "amount+"}));
        // Relations are not read back from the text.
        EXPECT_EQ(area.RelationCount(), 0);
        EXPECT_EQ(form.cbTables->count(), 2);
        form.btnCancel->click();
    });
    EXPECT_FALSE(builder.Execute());
}

TEST(SqlBuilderDialog, EngineGoingClearsTheProperty)
{
    TSQLBuilderDialog builder;
    {
        // The engine is destroyed at the end of this block while the builder still refers to it;
        // the builder must have dropped its pointer by the check that follows.
        TSchemaCustomDataEngine engine;
        builder.SetDataEngine(&engine);
        EXPECT_EQ(builder.DataEngine(), &engine);
    }
    EXPECT_EQ(builder.DataEngine(), nullptr);
    // Without an engine the window opens with an empty table list.
    DialogScript dialogs;
    dialogs.ExpectWindow("frmKVSQLBuilder", [](QDialog& dialog) {
        auto& form = static_cast<TfrmKVSQLBuilder&>(dialog);
        EXPECT_EQ(form.lbTables->count(), 0);
        // Running without an engine leaves the results without a dataset, and the script expects
        // no message box for it.
        form.btnExecSQLClick();
        EXPECT_EQ(form.dSrcResult->DataSet(), nullptr);
        form.btnCancel->click();
    });
    EXPECT_FALSE(builder.Execute());
}
