// UPDATE's SET values and the one row walk behind UPDATE and DELETE. Each
// SET form over whole-number columns (every whole type at its limits, NULLs,
// wrap past the result's width, a value converted into a narrower column)
// leaves in every record what the tree walker gives for the record as it
// was, or fails with the walker's error; the walk reports its progress,
// stops where the report asks it to, and keeps the rows changed until then.
#include "isam/tarn_tables/TablesTestSupport.h"

#include "isam/base/CursorServices.h"
#include "isam/base/ETarnEngineError.h"
#include "isam/base/Evaluator.h"
#include "isam/base/ExpParser.h"
#include "isam/base/TypeChecker.h"
#include "isam/base/ValueConversion.h"
#include "isam/sql/QueryStatement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn::test {
namespace {

const char* const kRows[] = {
    "(-32768, 0, -2147483647, -9223372036854775807)", "(32767, 65535, 2147483647, 9223372036854775807)",
    "(0, 0, 0, 0)", "(NULL, NULL, NULL, NULL)", "(-1, 1, -1, -1)", "(7, 3, 46341, 3037000500)",
    "(NULL, 2, 5, NULL)",
};

struct TSetCase {
    const char* Column; // the column set
    const char* Value;  // its SET value
};

// Results of every width, wrapping, NULL operands and conversions into the
// column's own type (a SMALLINT or WORD that cannot hold the result fails).
const TSetCase kCases[] = {
    {"I", "I + 1"},      {"I", "I * 3 - S"},      {"I", "I + W"},  {"I", "S * S + W * W"}, {"L", "L * 2 + I"},
    {"L", "L + L"},      {"L", "I * I"},          {"L", "L - 1"},  {"I", "L + 1"},         {"S", "S + 1"},
    {"S", "S - S"},      {"W", "W * 1"},          {"W", "W + 1"},  {"I", "2147483647 + I"}, {"L", "(I + 1) * (L - 1)"},
    {"I", "7 * 6"},      {"S", "W - W"},
};

class TarnSqlEvaluatorUpdate : public ::testing::Test {
protected:
    TTablesFolder Folder;

    void Run(TDatabase& db, const std::string& sql)
    {
        TLocalQueryStatement statement(db.Directory);
        statement.Prepare(sql);
        statement.Execute();
    }

    void MakeTable(TDatabase& db)
    {
        Run(db, "CREATE TABLE V (S SMALLINT, W WORD, I INTEGER, L LARGEINT)");
        for (const char* row : kRows)
            Run(db, std::string("INSERT INTO V (S, W, I, L) VALUES ") + row);
    }

    static std::vector<std::vector<uint8_t>> Records(TDataCursor& cursor)
    {
        std::vector<std::vector<uint8_t>> records;
        std::vector<uint8_t> record(cursor.RecordBufferSize);
        cursor.SetToBegin();
        while (cursor.GetNextRecord(record.data()) == 0)
            records.push_back(record);
        return records;
    }

    // The column's stored value as text, or NULL.
    static std::string Stored(TDataCursor& cursor, uint16_t field, const uint8_t* record)
    {
        int64_t value = 0;
        bool isNull = false;
        uint8_t bytes[8] = {};
        cursor.GetFieldValue(field, record, isNull, bytes);
        if (isNull)
            return "NULL";
        switch (cursor.TableField(field).DataType) {
        case TEngineDataType::edtSmallInt: value = ReadStored<int16_t>(bytes, 8); break;
        case TEngineDataType::edtWord: value = ReadStored<uint16_t>(bytes, 8); break;
        case TEngineDataType::edtInteger: value = ReadStored<int32_t>(bytes, 8); break;
        default: value = ReadStored<int64_t>(bytes, 8); break;
        }
        return std::to_string(value);
    }

    // What the walker's value of the SET expression stores into the column
    // for each record: the value converted as a store converts it, or
    // "fails" where the store refuses it.
    static std::vector<std::string> Expected(TDataCursor& cursor, const TSetCase& c)
    {
        TExpressionParser parser;
        parser.ErrorCode = 11949;
        parser.ContextName = "SET";
        parser.SetText(c.Value);
        parser.NextToken();
        TExpTreePtr tree(parser.ParseExpression(pxPredicates | pxAllColumns));
        CheckExpressionTypes({11949, "Test", "V", "SET"}, tree.get(), nullptr, &cursor, CursorBindFilterColumn, false,
                             true);
        const uint16_t target = cursor.GetTableFieldNumber(c.Column);
        const TFieldDescriptor& field = cursor.TableField(target);
        std::vector<std::string> expected;
        for (const auto& record : Records(cursor)) {
            TExpResultPtr value(EvaluateExpression(tree.get(), record.data(), &cursor, CursorGetFilterColumnValue,
                                                   TLanguageId{0}, TSortId{0}));
            if (value->IsNull) {
                expected.push_back("NULL");
                continue;
            }
            TValueBuffer buffer{};
            std::memcpy(buffer.data(), value->Value.data(), std::min(buffer.size(), value->Value.size()));
            if (value->DataType != field.DataType &&
                !ConvertFieldValue(value->DataType, static_cast<uint8_t>(value->Size), value->Scale, field.DataType,
                                   field.StoredSize, 0, buffer)) {
                expected.push_back("fails");
                continue;
            }
            std::vector<uint8_t> stored(record);
            cursor.SetFieldValue(target, stored.data(), false, false, buffer.data());
            expected.push_back(Stored(cursor, target, stored.data()));
        }
        return expected;
    }
};

TEST_F(TarnSqlEvaluatorUpdate, EverySetFormStoresTheWalkersValue)
{
    for (const TSetCase& c : kCases) {
        TTablesFolder folder;
        TDatabase db(folder.Path());
        MakeTable(db);
        std::vector<std::string> expected;
        {
            auto cursor = db.Open("V");
            expected = Expected(*cursor, c);
        }
        const bool fails = std::find(expected.begin(), expected.end(), "fails") != expected.end();
        const std::string sql = std::string("UPDATE V SET ") + c.Column + " = " + c.Value;
        bool failed = false;
        try {
            Run(db, sql);
        } catch (const ETarnEngineError&) {
            failed = true;
        }
        EXPECT_EQ(failed, fails) << sql;
        if (fails)
            continue;
        auto cursor = db.Open("V");
        const uint16_t target = cursor->GetTableFieldNumber(c.Column);
        std::vector<std::string> stored;
        for (const auto& record : Records(*cursor))
            stored.push_back(Stored(*cursor, target, record.data()));
        EXPECT_EQ(stored, expected) << sql;
    }
}

TEST_F(TarnSqlEvaluatorUpdate, TheWalkReportsProgressAndStopsWhereTheReportAsks)
{
    // 1,000 rows: the report at the 500th row stops the walk after that
    // row; the 500 rows changed stay.
    const char* const stops[] = {"UPDATE B SET V = V + ID", "UPDATE B SET V = 1 WHERE ID > 0", "DELETE FROM B",
                                 "DELETE FROM B WHERE V = 0"};
    for (const std::string stop : stops) {
        TTablesFolder folder;
        TDatabase db(folder.Path());
        Run(db, "CREATE TABLE B (ID INTEGER, V INTEGER, PRIMARY KEY (ID))");
        auto cursor = db.Open("B");
        std::vector<uint8_t> record(cursor->RecordBufferSize);
        for (int32_t id = 1; id <= 1000; ++id) {
            const int32_t zero = 0;
            cursor->InitNewRecord(record.data());
            cursor->SetFieldValue(1, record.data(), false, false, &id);
            cursor->SetFieldValue(2, record.data(), false, false, &zero);
            cursor->AppendRecord(record.data());
        }
        cursor->CloseCursor();
        db.Session.SetProgressSteps(10);
        std::vector<int32_t> reported;
        TLocalQueryStatement statement(db.Directory);
        statement.Prepare(stop);
        statement.ProgressHandler = [&](int32_t percent, bool& abort) {
            reported.push_back(percent);
            abort = percent == 50;
        };
        statement.Execute();
        EXPECT_EQ(statement.RowsAffected, 500) << stop;
        EXPECT_EQ(reported, (std::vector<int32_t>{10, 20, 30, 40, 50, 100})) << stop;
        EXPECT_FALSE(db.Directory.InTransaction());
        cursor = db.Open("B");
        int32_t rows = 0, changed = 0;
        for (const auto& left : Records(*cursor)) {
            int32_t v = 0;
            bool isNull = false;
            cursor->GetFieldValue(2, left.data(), isNull, &v);
            ++rows;
            changed += v != 0 ? 1 : 0;
        }
        EXPECT_EQ(stop.starts_with("DELETE") ? 1000 - rows : changed, 500) << stop;
    }
}

} // namespace
} // namespace tarn::test
