// A statement that fails inside an explicit transaction undoes its own rows
// and leaves the transaction's earlier statements as they were; the
// transaction goes on and commits. Each script runs statement by statement
// on a Tarn table and on sqlite3 (whose failed statements are undone whole);
// the committed rows must agree.
#include "isam/tarn_tables/TablesTestSupport.h"

#include "isam/sql/QueryStatement.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace tarn::test {
namespace {

using TNames = std::map<int32_t, std::string>;

// One run of statements with the label that names it in a failure's trace. The statements' order
// matters, since they share one transaction from BEGIN to COMMIT.
struct TScript {
    std::string Label;
    std::vector<std::string> Statements;
};

// Statements written once for both: "BEGIN" is Tarn's START TRANSACTION.
std::vector<TScript> Scripts()
{
    // The scripts run in this order on the same table, so each starts from the rows the earlier
    // ones committed: the DELETE of ID > 8 also removes rows 50 and 60 inserted before it. The
    // failing statements give one name to several rows; taken in ID order, row 1 gets 'same' and
    // row 2 then clashes with it, so there is a changed row to undo.
    return {
        {"an UPDATE that meets a duplicate name after changing rows",
         {"BEGIN", "UPDATE T SET NAME = 'same' WHERE ID < 5", "COMMIT"}},
        {"earlier statements stay, the failed one goes, later ones count",
         {"BEGIN", "INSERT INTO T (ID, NAME) VALUES (50, 'fifty')", "UPDATE T SET NAME = 'same' WHERE ID < 5",
          "UPDATE T SET NAME = 'six' WHERE ID = 6", "COMMIT"}},
        {"an INSERT ... SELECT whose second row clashes",
         {"BEGIN", "DELETE FROM T WHERE ID = 9", "INSERT INTO T (ID, NAME) SELECT ID + 100, 'copy' FROM T",
          "INSERT INTO T (ID, NAME) VALUES (60, 'sixty')", "COMMIT"}},
        {"a DELETE, and an UPDATE of the primary key whose second row clashes",
         {"BEGIN", "DELETE FROM T WHERE ID > 8", "UPDATE T SET ID = ID + 100, NAME = 'moved' WHERE ID < 4",
          "UPDATE T SET NAME = 'two' WHERE ID = 2", "COMMIT"}},
        {"an UPDATE after a successful one, failing at its second row",
         {"BEGIN", "UPDATE T SET NAME = 'x' || NAME WHERE ID < 10", "UPDATE T SET NAME = 'last' WHERE ID < 5",
          "COMMIT"}},
    };
}

// Holds the same table twice, as Tarn files in Folder and in an sqlite3 database, and applies the
// same statements to both.
class TarnAtomicCommitSavePoint : public ::testing::Test {
protected:
    void SetUp() override
    {
        TDatabase db(Folder.Path());
        TTableDefinition definition =
            MakeDefinition({{"ID", TEngineDataType::edtInteger}, {"NAME", TEngineDataType::edtString, 20}}, {1});
        // The unique index on NAME matches the UNIQUE of the sqlite3 table below; the scripts'
        // clashes depend on both.
        AddIndex(definition, "UNAME", {2}, true);
        db.Create("T", definition);
        // An in-memory database lives only as long as its connection, so this one handle serves
        // the whole test until TearDown.
        ASSERT_EQ(sqlite3_open(":memory:", &Sqlite), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(Sqlite, "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT UNIQUE)", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
        for (int id = 1; id <= 12; ++id) {
            const std::string insert =
                "INSERT INTO T (ID, NAME) VALUES (" + std::to_string(id) + ", 'row " + std::to_string(id) + "')";
            RunTarn(db, insert);
            ASSERT_EQ(sqlite3_exec(Sqlite, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
    }
    void TearDown() override { sqlite3_close(Sqlite); }

    // True when the statement ran.
    static bool RunTarn(TDatabase& db, const std::string& sql)
    {
        // Turns an exception into false, because a failing statement is an expected result here
        // and the script has to go on to its next one.
        try {
            TLocalQueryStatement statement(db.Directory);
            statement.Prepare(sql == "BEGIN" ? "START TRANSACTION" : sql);
            statement.Execute();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    // Opens the table through a fresh TDatabase, after the script's own has closed, so it gives
    // what was committed and not the state of the session that wrote it.
    TNames TarnRows()
    {
        TDatabase db(Folder.Path());
        auto cursor = db.Open("T");
        TNames rows;
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        cursor->SetToBegin();
        while (cursor->GetNextRecord(record.data()) == 0) {
            int32_t id = 0;
            // NAME is declared with 20 characters; the extra byte holds the terminating zero.
            char name[21] = {};
            bool isNull = false;
            cursor->GetFieldValue(1, record.data(), isNull, &id);
            cursor->GetFieldValue(2, record.data(), isNull, name);
            rows[id] = name;
        }
        return rows;
    }

    // Needs no ORDER BY, since the map sorts by ID just as TarnRows does. The text pointer is
    // valid only until the next step, and the assignment copies it into a string before that.
    TNames SqliteRows()
    {
        TNames rows;
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(Sqlite, "SELECT ID, NAME FROM T", -1, &select, nullptr);
        while (sqlite3_step(select) == SQLITE_ROW)
            rows[sqlite3_column_int(select, 0)] = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
        sqlite3_finalize(select);
        return rows;
    }

    TTablesFolder Folder;
    sqlite3* Sqlite = nullptr;
};

TEST_F(TarnAtomicCommitSavePoint, AFailedStatementInATransactionUndoesItsOwnRowsAsSqliteDoes)
{
    for (const TScript& script : Scripts()) {
        SCOPED_TRACE(script.Label);
        std::vector<bool> tarnRan, sqliteRan;
        {
            // One TDatabase spans the whole script because the transaction belongs to its
            // Directory, while RunTarn makes a new statement object for each text. The block
            // closes it before the table is read back and inspected.
            TDatabase db(Folder.Path());
            for (const std::string& sql : script.Statements)
                tarnRan.push_back(RunTarn(db, sql));
            // The COMMIT must have ended the transaction even though a statement failed inside it.
            EXPECT_FALSE(db.Directory.InTransaction());
        }
        for (const std::string& sql : script.Statements)
            sqliteRan.push_back(sqlite3_exec(Sqlite, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK);
        // Compared statement by statement: for the second script both lists should be true, true,
        // false, true, true. Equal final rows alone would not show that the same statement failed.
        EXPECT_EQ(tarnRan, sqliteRan);
        // Some statement of each script fails.
        EXPECT_NE(std::count(sqliteRan.begin(), sqliteRan.end(), false), 0);
        EXPECT_EQ(TarnRows(), SqliteRows());
        const TCommandResult inspected = InspectTable(Folder, "T");
        EXPECT_EQ(inspected.ExitCode, 0) << inspected.Output;
    }
}

} // namespace
} // namespace tarn::test
