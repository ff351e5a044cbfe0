// Memo and blob columns set by SQL: INSERT, UPDATE (alone and with other
// columns, to a value and to NULL) and INSERT ... SELECT, read back through
// the table component and through the independent file inspector.
#include "isam/tarn_datasets/DatasetsTestSupport.h"

#include "isam/dataset/TarnQuery.h"

#include <map>

namespace tarn::test {
namespace {

// Statements go in through SQL and the rows come back by two separate routes, the table component
// and the inspector's decoding of the files. Both routes reduce a table to the same map from id to
// text, so one expected map serves for either. The table component also fills the one binary
// value.
class TarnBrowsingMemo : public TDatasetsTest {
protected:
    void MakeNotes(const std::string& name)
    {
        TTarnTable& table = MakeTable(name);
        table.FieldDefs().Add("ID", TFieldType::ftInteger, 0, true);
        table.FieldDefs().Add("NAME", TFieldType::ftString, 20);
        table.FieldDefs().Add("NOTE", TFieldType::ftMemo);
        table.FieldDefs().Add("DATA", TFieldType::ftBlob);
        table.IndexDefs().Add("", "ID", {TIndexOption::ixPrimary});
        table.CreateTable();
    }

    // The query is a local that ends with the call, so two statements never hold the name qrySQL
    // at once.
    void Run(const std::string& sql)
    {
        TTarnQuery query(&Owner);
        query.SetName("qrySQL");
        query.SetDatabaseName("dbTest");
        query.SetSQLText(sql);
        query.ExecuteStatement();
    }

    // "id|name|note|data" for every record, read by the table component.
    std::map<int, std::string> ReadBack(const std::string& name)
    {
        TTarnTable& table = MakeTable(name);
        table.Open();
        std::map<int, std::string> rows;
        for (table.First(); !table.Eof(); table.Next()) {
            std::string row;
            // The id becomes the map key, so the text starts with a bar: record 2 ends up as
            // "|two|x|NULL". Writing NULL out keeps a null column apart from an empty one.
            for (const char* field : {"NAME", "NOTE", "DATA"}) {
                const tavix::db::TField* f = table.FieldByName(field);
                row += "|" + (f->IsNull() ? std::string("NULL") : f->AsString());
            }
            rows[table.FieldByName("ID")->AsInteger()] = row;
        }
        table.Close();
        return rows;
    }

    // The same rows as the inspector decodes them from the files.
    std::map<int, std::string> Inspected(const std::string& name)
    {
        // The script reads one JSON line for the data file and one for the blob file, then joins
        // them on record number and field name. Records with a nonzero status are skipped. A
        // column that is null in the record prints NULL, while one that is set but has no blob
        // entry prints as empty, so the two faults look different.
        const TCommandResult result = RunCommand(
            InspectorCommand() + " --json " + Quoted(Folder.File(name + ".DAT")) + " " +
            Quoted(Folder.File(name + ".BLB")) +
            " | /usr/bin/python3 -c \"import json,sys\n"
            "dat=json.loads(sys.stdin.readline()); blb=json.loads(sys.stdin.readline())\n"
            "text={(c['record_no'],c['field']):bytes.fromhex(c['data']).decode('cp1252') for c in blb['blobs']}\n"
            "for r in dat['records']:\n"
            "  if r['status']!=0: continue\n"
            "  v=r['values']; cell=lambda f: 'NULL' if v[f] is None else text.get((r['record_no'],f),'')\n"
            "  print(v['ID'], 'NULL' if v['NAME'] is None else v['NAME'], cell('NOTE'), cell('DATA'), sep='|')\"");
        EXPECT_EQ(result.ExitCode, 0) << result.Output;
        std::map<int, std::string> rows;
        std::istringstream lines(result.Output);
        for (std::string line; std::getline(lines, line);) {
            // Only the first bar splits the line and it stays with the text, as in ReadBack:
            // "2|two|x|NULL" gives key 2 and "|two|x|NULL".
            const size_t bar = line.find('|');
            rows[std::stoi(line.substr(0, bar))] = line.substr(bar);
        }
        return rows;
    }
};

TEST_F(TarnBrowsingMemo, InsertUpdateAndInsertSelectSetMemoAndBlobColumns)
{
    // Both tables have the same columns in the same order, which the SELECT * into COPY relies on.
    MakeNotes("NOTES");
    MakeNotes("COPY");
    Run("INSERT INTO NOTES (ID, NAME, NOTE) VALUES (1, 'one', 'first note')");
    Run("INSERT INTO NOTES (ID, NAME, NOTE) VALUES (2, 'two', 'second note')");
    Run("INSERT INTO NOTES (ID, NAME) VALUES (3, 'three')");
    Run("INSERT INTO NOTES (ID, NAME, NOTE) VALUES (4, 'four', 'fourth note')");
    // SQL gives a binary blob no text constant; the table component fills
    // one, and INSERT ... SELECT below carries it over.
    TTarnTable& notes = MakeTable("NOTES");
    notes.Open();
    ASSERT_TRUE(notes.Locate("ID", Variant(1), {}));
    notes.Edit();
    notes.FieldByName("DATA")->SetAsString("bytes one");
    notes.Post();
    notes.Close();
    // The four updates differ in kind: row 2 shrinks from 11 characters to 1, row 3 goes from null
    // to a value along with NAME, row 4 goes from a value to null, and row 1 grows from 10
    // characters to 19 while its DATA must survive.
    Run("UPDATE NOTES SET NOTE = 'x' WHERE ID = 2");
    Run("UPDATE NOTES SET NAME = 'THREE', NOTE = 'a note at last' WHERE ID = 3");
    Run("UPDATE NOTES SET NOTE = NULL WHERE ID = 4");
    Run("UPDATE NOTES SET NOTE = 'first note, changed' WHERE ID = 1");
    // Copying last means COPY receives the updated values and the nulls, so it must match the same
    // expected rows as NOTES.
    Run("INSERT INTO COPY SELECT * FROM NOTES");

    const std::map<int, std::string> expected = {{1, "|one|first note, changed|bytes one"},
                                                 {2, "|two|x|NULL"},
                                                 {3, "|THREE|a note at last|NULL"},
                                                 {4, "|four|NULL|NULL"}};
    for (const char* table : {"NOTES", "COPY"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(ReadBack(table), expected);
        EXPECT_EQ(Inspected(table), expected);
        EXPECT_EQ(InspectTable(Folder, table).ExitCode, 0) << InspectTable(Folder, table).Output;
    }
}

} // namespace
} // namespace tarn::test
