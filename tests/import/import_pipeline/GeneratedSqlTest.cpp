// Generated SQL: the statements to the character, and hostile values and
// names run through sqlite3, which must give back exactly the source rows.
#include "PipelineSupport.h"

#include "platform/db/BlobFields.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

namespace tavix::importer::test {
namespace {

// Runs imports that write SQL text in place of changing the dataset, and compares that text with
// what is expected. SqlRun ties an orders table to an importer and collects the statement left in
// the statistics after each record; a test sets mappings, mode and rows on it and then calls
// Execute. Tests that need their own fields build a table and importer themselves. The last one
// joins the statements into a script and has sqlite3 run it, so the quoting is judged by a real
// parser.
struct SqlRun {
    // Declared before the importer, so it is built first and destroyed last; the importer works on
    // a plain pointer to it.
    std::unique_ptr<db::TCachedDataSet> orders;
    TTestImporter importer;
    std::vector<std::string> statements;

    explicit SqlRun(const std::vector<Row>& destination = {}) : orders(MakeOrders(destination))
    {
        importer.SetDataSet(orders.get());
        importer.ActionKind = TKVIActionKind::akGenerateSQL;
        // The handler captures this, so a SqlRun has to stay where it was built.
        importer.OnAfterRecordEvent = [this](TKVImportBaseComponent& s, bool&) {
            statements.push_back(s.Statistic().SQLText);
        };
    }
};

TEST(ImportPipelineSql, InsertAndUpdateAsWritten)
{
    SqlRun insert;
    insert.importer.SetMappings({"NAME=NAME", "QTY=QTY"});
    // QTY is given as the text "5" but appears in the statement as a bare 5: the field's type
    // decides the quoting, not the type of the source value.
    insert.importer.Rows = {{{"NAME", Variant("Ann")}, {"QTY", Variant("5")}}};
    insert.importer.Execute();
    ASSERT_EQ(insert.statements.size(), 1u);
    EXPECT_EQ(insert.statements[0], "INSERT INTO ORDERS (NAME, QTY) VALUES (\"Ann\", 5)");
    // Generating SQL must leave the dataset alone, so the inserted row does not turn up in it.
    EXPECT_EQ(insert.orders->RecordCount(), 0);

    SqlRun update({{{"ID", Variant(7)}, {"NAME", Variant("Old")}, {"QTY", Variant(1)}}});
    update.importer.SetMappings({"ID=ID", "NAME=NAME", "QTY=QTY"});
    update.importer.Mode = TImportMode::imUpdate;
    // The key field appears twice in the result, once in the SET list with the other mapped fields
    // and once in the WHERE clause.
    update.importer.DatasetKeys = "ID";
    update.importer.Rows = {{{"ID", Variant(7)}, {"NAME", Variant("Ann")}, {"QTY", Variant(5)}}};
    update.importer.Execute();
    ASSERT_EQ(update.statements.size(), 1u);
    EXPECT_EQ(update.statements[0], "UPDATE ORDERS SET ID=7, NAME=\"Ann\", QTY=5 WHERE (ID=7)");
    EXPECT_EQ(RowsText(*update.orders), "7:Old:1");
}

TEST(ImportPipelineSql, NullKeyDeleteAndCopy)
{
    SqlRun nullKey;
    nullKey.importer.SetMappings({"ID=ID", "NAME=NAME"});
    nullKey.importer.Mode = TImportMode::imDelete;
    // Written in lower case on purpose: the key has to match the field ID whatever its case, and
    // the statement uses the field's own spelling.
    nullKey.importer.DatasetKeys = "id";
    // The orders table is empty, so the handler itself declares the record found and switches off
    // the search in the dataset.
    nullKey.importer.OnLocateRecord = [](TKVImportBaseComponent&, const std::string&, const Variant& values,
                                         bool& exist, bool& executeLocate) {
        EXPECT_TRUE(values.IsNull());
        exist = true;
        executeLocate = false;
    };
    nullKey.importer.Rows = {{{"ID", Variant::Null()}, {"NAME", Variant("x")}}};
    nullKey.importer.Execute();
    ASSERT_EQ(nullKey.statements.size(), 1u);
    // In SQL a comparison with = NULL is never true, so a null key has to be written as IS NULL to
    // match its row.
    EXPECT_EQ(nullKey.statements[0], "DELETE FROM ORDERS WHERE (ID IS NULL)");

    SqlRun copy({{{"ID", Variant(1)}}});
    copy.importer.SetMappings({"ID=ID"});
    copy.importer.Mode = TImportMode::imCopy;
    // No source rows are set, so the only statement is the one that empties the target. The
    // existing record stays, since nothing is executed on the dataset.
    copy.importer.Execute();
    EXPECT_EQ(copy.importer.Statistic().SQLText, "DELETE FROM ORDERS");
    EXPECT_EQ(copy.orders->RecordCount(), 1);
}

TEST(ImportPipelineSql, NamesThatAreNoPlainIdentifiersAreQuotedAndBlobsLeftOut)
{
    db::TCachedDataSet table;
    table.FieldDefs().Add("Unit Price", db::TFieldType::ftFloat);
    table.FieldDefs().Add("Picture", db::TFieldType::ftBlob);
    table.CreateDataSet();
    for (bool acceptBlob : {false, true}) {
        TTestImporter importer;
        importer.SetDataSet(&table);
        importer.TableName = "order items";
        importer.ActionKind = TKVIActionKind::akGenerateSQL;
        importer.SetMappings({"Unit Price=P", "Picture=B"});
        importer.Rows = {{{"P", Variant(2.5)}, {"B", Variant("bytes")}}};
        if (acceptBlob)
            importer.OnBeforeFieldUpdate = [](TKVImportBaseComponent&, db::TField* field, Variant&, bool& accept) {
                // Keeps the decision already made for other fields and only adds the blob, which
                // is left out without this handler.
                accept = accept || field->IsBlob();
            };
        importer.Execute();
        // Only names that need it are quoted: Unit Price has a space, while Picture stays bare.
        EXPECT_EQ(importer.Statistic().SQLText,
                  acceptBlob ? "INSERT INTO \"order items\" (\"Unit Price\", Picture) VALUES (2.5, \"bytes\")"
                             : "INSERT INTO \"order items\" (\"Unit Price\") VALUES (2.5)");
    }
}

TEST(ImportPipelineSql, HostileValuesAndNamesRoundTripThroughSqlite)
{
    if (!tavix::test::ProgramAvailable("sqlite3"))
        GTEST_SKIP() << "sqlite3 is not installed";
    db::TCachedDataSet table;
    table.FieldDefs().Add("ID", db::TFieldType::ftInteger);
    table.FieldDefs().Add("QTY", db::TFieldType::ftInteger);
    table.FieldDefs().Add("NAME", db::TFieldType::ftString, 40);
    // A quote inside a name has to be doubled within the quoted form, so this field becomes "a""b"
    // in SQL.
    table.FieldDefs().Add("a\"b", db::TFieldType::ftString, 40);
    table.CreateDataSet();
    TTestImporter importer;
    importer.SetDataSet(&table);
    importer.TableName = "t";
    importer.ActionKind = TKVIActionKind::akGenerateSQL;
    importer.SetMappings({"ID=ID", "QTY=QTY", "NAME=NAME", "a\"b=V"});
    importer.SourceColumns = {"ID", "QTY", "NAME", "V"};
    // The values contain quotes, statement ends and comment marks that would break a badly quoted
    // statement. The text ID also spells a column name and still has to come back as text.
    importer.Rows = {
        {{"ID", Variant(1)}, {"QTY", Variant("5); DROP TABLE t; --")}, {"NAME", Variant("a\"b")},
         {"V", Variant("x\"y")}},
        {{"ID", Variant(2)}, {"QTY", Variant("7")}, {"NAME", Variant("ID")}, {"V", Variant("x'); DELETE FROM t; --")}},
        {{"ID", Variant(3)}, {"QTY", Variant(-1.5)}, {"NAME", Variant("\"\"")}, {"V", Variant("\"")}},
    };
    std::string script = "CREATE TABLE t (ID INTEGER, QTY INTEGER, NAME TEXT, \"a\"\"b\" TEXT);\n";
    importer.OnAfterRecordEvent = [&script](TKVImportBaseComponent& s, bool&) {
        // SQLText carries no terminator, so the script adds one after each statement.
        script += s.Statistic().SQLText + ";\n";
    };
    importer.Execute();
    // A record that failed would be missing from the script, so this stops before sqlite3 gives a
    // less clear result.
    ASSERT_EQ(importer.Statistic().TotalErrors, 0);
    // typeof shows how each quantity was stored, which the printed value alone would not tell, and
    // ORDER BY fixes the row order for the comparison.
    script += ".mode list\n.separator \" | \"\nSELECT ID, QTY, typeof(QTY), NAME, \"a\"\"b\" FROM t ORDER BY ID;\n";
    tavix::test::ProgramOptions options;
    options.Input = script;
    // The database lives in memory and the script arrives on standard input, so no file is left
    // behind.
    tavix::test::ProgramRun run = tavix::test::RunProgram("sqlite3", {":memory:"}, options);
    ASSERT_TRUE(run.Succeeded()) << run.ErrorOutput << "\n" << script;
    // An INTEGER column in SQLite converts only what fits without loss: "7" is stored as an
    // integer, -1.5 stays real, and the text that is no number stays text.
    EXPECT_EQ(run.Output, "1 | 5); DROP TABLE t; -- | text | a\"b | x\"y\n"
                          "2 | 7 | integer | ID | x'); DELETE FROM t; --\n"
                          "3 | -1.5 | real | \"\" | \"\n");
}

} // namespace
} // namespace tavix::importer::test
