// Record values no reader can take: a BCD beyond the currency range and a
// text byte with no character in the table's code page (1252: 0x81). Each is
// made in a sound table; the cursor, SQL and tarnctl sql refuse it with the
// engine's error for damaged record data, naming the table, the field and
// the record, and tarnctl sql keeps the results of the statements before.
#include "isam/tarn_atomic_commit/AtomicCommitSupport.h"
#include "isam/tarn_sql_select/SqlSelectSupport.h"

#include "isam/base/ErrorCodes.h"
#include "isam/engine/DataFileHeader.h"
#include "isam/sql/QueryStatement.h"

#include <fstream>

namespace tarn::test {
namespace {

class TarnAtomicCommitDamagedValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        TDatabase db(Folder.Path());
        for (const char* sql : {"CREATE TABLE T (ID INTEGER, NAME CHAR(20), AMOUNT DECIMAL(12, 2), PRIMARY KEY (ID))",
                                "INSERT INTO T VALUES (1, 'one', 10.5)", "INSERT INTO T VALUES (2, 'two', 20.25)",
                                "INSERT INTO T VALUES (3, 'three', 30)", "INSERT INTO T VALUES (4, 'four', 40)"})
            Run(db, sql);
        auto cursor = db.Open("T");
        RecordSize = cursor->GetRecordSize();
        Records = DataHeaderSize + int64_t{FieldDescriptorSize} * cursor->Table->DataFile().GetFieldCount();
        NameOffset = cursor->Descriptors[1].ValueOffset;
        AmountOffset = cursor->Descriptors[2].ValueOffset;
    }

    static void Run(TDatabase& db, const std::string& sql)
    {
        TLocalQueryStatement statement(db.Directory);
        statement.Prepare(sql);
        statement.Execute();
    }

    // Bytes over the stored value (after the flag byte) of a field of record n.
    void Patch(int32_t record, int32_t valueOffset, const std::string& bytes) const
    {
        std::fstream file(Folder.File("T.DAT"), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(Records + int64_t{RecordSize} * (record - 1) + valueOffset + 1);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Record 2's AMOUNT: 64 nines, far beyond any currency value.
    void DamageAmount() const
    {
        std::string bcd(34, '\0');
        bcd[0] = 64;
        std::fill(bcd.begin() + 2, bcd.end(), '\x99');
        Patch(2, AmountOffset, bcd);
    }

    // Record 3's NAME: a byte code page 1252 has no character for.
    void DamageName() const { Patch(3, NameOffset, "th\x81ree"); }

    static void ExpectNamesWhere(const std::string& message, const std::string& field, int32_t record)
    {
        EXPECT_NE(message.find("in the table 'T'"), std::string::npos) << message;
        EXPECT_NE(message.find("field '" + field + "'"), std::string::npos) << message;
        EXPECT_NE(message.find("record " + std::to_string(record)), std::string::npos) << message;
    }

    TTablesFolder Folder;
    int32_t RecordSize = 0;
    int64_t Records = 0;
    int32_t NameOffset = 0;
    int32_t AmountOffset = 0;
};

TEST_F(TarnAtomicCommitDamagedValues, ADamagedBcdIsAnEngineErrorNamingTableFieldAndRecord)
{
    DamageAmount();
    TDatabase db(Folder.Path());
    // Through the cursor: the record's other fields read, its BCD does not.
    {
        auto cursor = db.Open("T");
        ASSERT_TRUE(FindRow(*cursor, 2));
        std::vector<uint8_t> buffer(cursor->GetRecordSize());
        ASSERT_EQ(cursor->GetCurRecord(buffer.data(), false), 0);
        bool isNull = false;
        int32_t id = 0;
        cursor->GetFieldValue(1, buffer.data(), isNull, &id);
        EXPECT_EQ(id, 2);
        uint8_t value[64] = {};
        try {
            cursor->GetFieldValue(3, buffer.data(), isNull, value);
            ADD_FAILURE() << "the damaged value was read";
        } catch (const ETarnEngineError& error) {
            EXPECT_EQ(error.ErrorCode, TARN_FILECORRUPT);
            EXPECT_EQ(error.ErrorTable, "T");
            EXPECT_EQ(error.ErrorField, "AMOUNT");
            ExpectNamesWhere(error.what(), "AMOUNT", 2);
        }
    }
    // Through SQL, whichever way the statement reads the value.
    for (const char* sql : {"SELECT SUM(AMOUNT) FROM T", "SELECT ID, AMOUNT * 2 FROM T",
                            "SELECT ID FROM T WHERE AMOUNT > 15", "UPDATE T SET AMOUNT = AMOUNT + 1"}) {
        SCOPED_TRACE(sql);
        try {
            TLocalQueryStatement statement(db.Directory);
            statement.SetMaxRowCount(-1);
            statement.Prepare(sql);
            TDataCursor* result = statement.Execute();
            if (result) {
                std::vector<uint8_t> buffer(std::max<size_t>(result->GetRecordSize(), result->RecordBufferSize));
                result->SetToBegin();
                while (result->GetNextRecord(buffer.data()) == 0) {
                }
            }
            ADD_FAILURE() << "the statement ran";
        } catch (const ETarnEngineError& error) {
            EXPECT_EQ(error.ErrorCode, TARN_FILECORRUPT) << error.what();
            ExpectNamesWhere(error.what(), "AMOUNT", 2);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "not an engine error: " << error.what();
        }
    }
}

TEST_F(TarnAtomicCommitDamagedValues, TarnctlSqlPrintsEachResultAsItGoesAndNamesTheDamagedValue)
{
    DamageAmount();
    DamageName();
    TTablesFolder scratch;
    const std::string script = scratch.File("read.sql");
    sqlselect::WriteText(script, "SELECT ID FROM T WHERE ID = 1;\n"
                                 "SELECT ID, AMOUNT FROM T;\n"
                                 "SELECT ID, NAME FROM T WHERE ID = 3;\n"
                                 "SELECT COUNT(*) FROM T;\n");
    const TCommandResult run =
        RunCommand(Quoted(TarnCtlPath()) + " sql " + Quoted(Folder.Path()) + " " + Quoted(script) + " </dev/null");
    const std::string& out = run.Output;
    EXPECT_EQ(run.ExitCode, 0) << out;
    // The first statement's result, the two errors, the last result.
    const size_t first = out.find("ID\n1\n");
    const size_t amount = out.find("ERROR\t" + std::to_string(TARN_FILECORRUPT) + "\t");
    const size_t name = amount == std::string::npos
                            ? std::string::npos
                            : out.find("ERROR\t" + std::to_string(TARN_FILECORRUPT) + "\t", amount + 1);
    const size_t count = out.find("\n4\n");
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(amount, std::string::npos) << out;
    ASSERT_NE(name, std::string::npos) << out;
    ASSERT_NE(count, std::string::npos) << out;
    EXPECT_TRUE(first < amount && amount < name && name < count) << out;
    const std::string amountLine = out.substr(amount, out.find('\n', amount) - amount);
    const std::string nameLine = out.substr(name, out.find('\n', name) - name);
    ExpectNamesWhere(amountLine, "AMOUNT", 2);
    // The statement's result table holds the text as the table did; the
    // byte is met where the result is read.
    EXPECT_NE(nameLine.find("in the table '"), std::string::npos) << nameLine;
    EXPECT_NE(nameLine.find("field 'NAME'"), std::string::npos) << nameLine;
    EXPECT_NE(nameLine.find("record "), std::string::npos) << nameLine;
}

} // namespace
} // namespace tarn::test
