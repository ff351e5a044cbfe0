// The compiled evaluator against the tree walker, over a table with a column
// of every type the SQL has: rows at each type's limits, zeros, NULLs and
// texts with letters, wildcards and blanks. Every expression form (columns,
// constants, signs, NOT, NULL tests, arithmetic with wrap and overflow,
// concatenation, comparisons of every type pair the checker admits, BETWEEN,
// LIKE, IN lists, AND and OR, the functions, CAST, EXTRACT, IF, COALESCE)
// is compiled once and run over every row in turn, forwards and backwards,
// and must give the walker's value (type, size, NULL flag and bytes) or its
// error. Texts are compared in every language the engine knows.
#include "isam/tarn_tables/TablesTestSupport.h"

#include "isam/base/CompiledExpression.h"
#include "isam/base/CursorServices.h"
#include "isam/base/ETarnEngineError.h"
#include "isam/base/Evaluator.h"
#include "isam/base/ExpParser.h"
#include "isam/base/LocaleTable.h"
#include "isam/base/PatternMatch.h"
#include "isam/base/TextResultLimit.h"
#include "isam/base/TypeChecker.h"
#include "isam/engine/StoredColumns.h"
#include "isam/sql/QueryStatement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <typeinfo>
#include <vector>

namespace tarn::test {
namespace {

const char* const kRows[] = {
    "INSERT INTO V (S, W, I, L, F, BC, M, D, T, TS, BO, C, C2, P) VALUES (-32768, 0, -2147483647, -9223372036854775807, -1.7976931348623157e308, -12345678.99, "
    "-99999999.9999, '0001-01-01', '00:00:00', '0001-01-01 00:00:00', FALSE, '', '', '%')",
    "INSERT INTO V (S, W, I, L, F, BC, M, D, T, TS, BO, C, C2, P) VALUES (32767, 65535, 2147483647, 9223372036854775807, 1.7976931348623157e308, 12345678.99, "
    "99999999.9999, '9999-12-31', '23:59:59.999', '9999-12-31 23:59:59.999', TRUE, 'zzzzzzzzzzzzzzzzzzzz', "
    "'zz', '_')",
    "INSERT INTO V (S, W, I, L, F, BC, M, D, T, TS, BO, C, C2, P) VALUES (0, 0, 0, 0, 0, 0, 0, '1899-12-30', '12:00', '1899-12-30 12:00', FALSE, 'a', 'a', 'a')",
    "INSERT INTO V (S, W, I, L, F, BC, M, D, T, TS, BO, C, C2, P) VALUES (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
    "INSERT INTO V (S, W, I, L, F, BC, M, D, T, TS, BO, C, C2, P) VALUES (-1, 1, -1, -1, -0.5, -0.01, 0.0001, '2004-02-29', '10:30', '2004-02-29 10:30', TRUE, "
    "'Smith', 'smith ', 'a%b_c')",
    "INSERT INTO V (S, W, I, L, F, BC, M, D, T, TS, BO, C, C2, P) VALUES (7, 3, 46341, 3037000500, 2.5e-308, 2.5, 12.5, '2024-12-31', '00:00:01', "
    "'2024-12-31 23:59', FALSE, 'a_b%c\\d', 'A_B%C', '\\%')",
    "INSERT INTO V (S, W, I, L, F, BC, M, D, T, TS, BO, C, C2, P) VALUES (-7, 65534, 65536, 4294967296, 1e15, 0.5, -12.5, '1970-01-01', '23:00', "
    "'1970-01-01 00:00', TRUE, 'Straße', 'STRASSE', 'ß')",
    "INSERT INTO V (S, W, I, L, F, BC, M, D, T, TS, BO, C, C2, P) VALUES (2, 2, 2, 2, 2, 2, 2, '2000-01-01', '01:00', "
    "'2000-01-01 01:00', TRUE, '  xAx9  ', 'ÿµ9éÉ', ' ')",
};

// Every form, over every column type; a few raise errors on some rows.
const char* const kExpressions[] = {
    // Columns and constants.
    "S", "W", "I", "L", "F", "BC", "M", "D", "T", "TS", "BO", "C", "C2", "P", "ID", "5", "'x'", "NULL",
    // Signs, NOT, NULL tests.
    "-S", "-I", "-L", "-F", "-BC", "-M", "+I", "-D", "-T", "NOT BO", "NOT (I > 0)", "S IS NULL",
    "C IS NOT NULL", "D IS NULL", "BO IS NOT NULL",
    // Arithmetic: wrap, overflow, division by zero, mixed types.
    "S + S", "S * S", "W + W", "W - 2", "I + I", "I * I", "I - 1", "L + L", "L * 2", "L - 1", "I + L", "S + I",
    "I / 2", "I / 0", "F / 0", "L / 0", "BC / 0", "F * F", "F + I", "F - F", "BC + BC", "BC * BC", "BC - M",
    "M * 3", "BC / 3", "I * BC", "F + BC", "S - W", "D + 1", "D - 1", "D - D", "TS + 1", "TS - TS", "T + 1000",
    "C + C2", "C + 'x'", "C + NULL", "I * NULL", "0 - W",
    // Whole-number arithmetic worked out on the stored bytes in one step:
    // every whole type at its limits on either side, two columns, nested
    // forms, constants alone and a NULL operand; each wraps as the walker.
    "S * 3 - W", "W * W", "W + 65535", "-32768 - S", "I + 2147483647", "I * -1", "2147483647 * I", "L * L",
    "L + 9223372036854775807", "L - I * 3", "I * 3 - S * 2 + W", "(I + 1) * (L - 1)", "S + W + I + L",
    "(I + S) * 46341", "2 * 3 + I", "7 - 3", "ID + I", "I + I > 0", "L * 2 = L + L", "W - W * 2",
    "(S - 1) * (W + 1) BETWEEN -1 AND 1", "ABS(I) + I * 2", "S + 1 + F", "D + (S + 1)",
    // Comparisons of every type with a constant, NULLs and other columns.
    "S = 0", "S <> 0", "S < -1", "S > 7", "S <= 32767", "S >= -32768", "W = 65535", "W > 1", "I = 0",
    "I <> 2147483647", "I < 46341", "I >= 0", "L = 9223372036854775807", "L < 0", "L > 4294967295", "ID = 3",
    "ID > 2", "F = 0", "F < 0", "F > 1e300", "BC = 2.5", "BC > 0", "M <= 12.5", "BC = F", "F < BC", "I = F",
    "S = I", "W > S", "L >= I", "D = '2004-02-29'", "D > '2000-01-01'", "D < TS", "TS >= '2004-02-29 10:30'",
    "T < '12:00'", "T = '00:00:01'", "BO = TRUE", "BO <> FALSE", "BO = BO", "C = 'Smith'", "C <> 'smith'",
    "C < 'b'", "C > 'S'", "C <= ''", "C >= 'a'", "C = C2", "C < C2", "C2 > C", "C = NULL", "I = NULL",
    "I <> NULL", "I < NULL", "C = 'straße'", "C > 'Strasse'", "C = P", "UPPER(C) = C2",
    // = and <> NULL (the NULL tests' own form) on each whole, date and time
    // column, alone and under AND, OR and NOT.
    "S = NULL", "W <> NULL", "L = NULL", "L <> NULL", "ID = NULL", "D = NULL", "T <> NULL", "TS = NULL",
    "S = NULL OR I > 0", "NOT (D <> NULL) AND W = 0",
    // A whole column against a constant at its type's limits, beyond them,
    // and with the constant on the left.
    "0 < I", "7 >= S", "65535 = W", "-1 <> L", "W <= 0", "W < 0", "S > 32767", "S < -32768", "S <> -32768",
    "I > 2147483647", "I <= -2147483647", "L > 9223372036854775807", "L >= 9223372036854775807",
    "L < -9223372036854775807", "L <= -9223372036854775807", "ID <= 3", "I < 3000000000", "S > -100000",
    // BETWEEN, LIKE, IN.
    "I BETWEEN 0 AND 46341", "I NOT BETWEEN -1 AND 1", "S BETWEEN -7 AND 7", "L BETWEEN 0 AND 4294967296",
    "F BETWEEN -1 AND 1", "BC BETWEEN 0 AND 12345678.99", "D BETWEEN '1970-01-01' AND '2004-12-31'",
    "TS NOT BETWEEN '1970-01-01' AND '2024-12-31'", "C BETWEEN 'a' AND 'z'", "C BETWEEN C2 AND 'zz'",
    "I BETWEEN S AND L", "S BETWEEN 7 AND -7", "W NOT BETWEEN 1 AND 3", "L NOT BETWEEN 0 AND 9223372036854775807",
    "ID BETWEEN 2 AND 4", "C LIKE 'S%'", "C LIKE '%a%'", "C LIKE 'a_b%'", "C LIKE 'a\\_%'", "C LIKE '%\\%'",
    "C NOT LIKE '%c%'", "C LIKE ''", "C LIKE P", "C2 LIKE '%S%'", "C LIKE 'str%e'", "C LIKE C2",
    "I IN (0, 1, 46341)", "I NOT IN (0, -1)", "C IN ('a', 'Smith', '')", "C NOT IN ('a', NULL)",
    "D IN ('2004-02-29', '1970-01-01')", "BC IN (2.5, 0.5)", "S IN (I, W, 7)",
    // AND and OR, with NULL operands and in both orders.
    "I > 0 AND S < 0", "I > 0 OR S < 0", "C = 'a' OR I = 0", "BO AND I > 0", "BO OR C IS NULL",
    "(I BETWEEN 0 AND 10 OR C LIKE 'S%') AND NOT (S = 7)", "I = 0 AND C = 'a' AND D IS NOT NULL",
    "S IS NULL OR (W > 2 AND L < 0) OR C2 = 'zz'", "NOT (BO OR I < 0) AND (F > 0 OR BC < 0)",
    // Functions.
    "UPPER(C)", "LOWER(C2)", "SUBSTRING(C FROM 2 FOR 3)", "SUBSTRING(C FROM 1)", "SUBSTRING(C2 FROM I FOR 2)",
    "TRIM(BOTH ' ' FROM C2)", "TRIM(LEADING 'a' FROM C)", "TRIM(TRAILING 'z' FROM C)", "LENGTH(C)",
    "LENGTH(C2) > 2", "POS('a' IN C)", "OCCURS('z' IN C)", "REPLACE('a' WITH 'bb' IN C)", "ABS(S)", "ABS(I)",
    "ABS(L)", "ABS(F)", "ABS(BC)", "ROUND(F TO 2)", "ROUND(BC TO 1)", "ROUND(M)", "CAST(I AS CHAR(12))",
    "CAST(C AS CHAR(2))", "CAST(S AS INTEGER)", "CAST(I AS SMALLINT)", "CAST(L AS INTEGER)", "CAST(F AS INTEGER)",
    "CAST(BC AS FLOAT)", "CAST(D AS TIMESTAMP)", "CAST(TS AS DATE)", "CAST(TS AS TIME)", "CAST(C AS DATE)",
    "CAST(BO AS CHAR(5))", "EXTRACT(YEAR FROM D)", "EXTRACT(MONTH FROM TS)", "EXTRACT(WEEK FROM D)",
    "EXTRACT(DAYOFWEEK FROM D)", "EXTRACT(DAYOFYEAR FROM TS)", "EXTRACT(HOUR FROM T)", "EXTRACT(SECOND FROM TS)",
    "IF(BO THEN I ELSE S)", "IF(I > 0 THEN 'pos' ELSE C)", "COALESCE(C, C2, 'none')", "COALESCE(I, S, 0)",
    "IFNULL(D, CAST('2000-01-01' AS DATE), D)", "IF(C LIKE 'S%' THEN UPPER(C2) ELSE LOWER(C)) = 'STRASSE'",
    "LENGTH(TRIM(BOTH ' ' FROM C2)) + I > 5", "UPPER(SUBSTRING(C FROM 1 FOR 1)) = 'S' OR ABS(S) = 7",
    // Dates and times against text constants read once as their type, on
    // either side, at the calendar's ends, as ranges and as lists.
    "'2004-02-29' <= D", "D <> '1970-01-01'", "D < '0001-01-02'", "D >= '9999-12-31'", "D > '9999-12-31'",
    "D NOT BETWEEN '1970-01-01' AND '2004-12-31'", "D BETWEEN '2004-12-31' AND '1970-01-01'",
    "D BETWEEN '0001-01-01' AND '9999-12-31'", "T > '12:00'", "'10:30' = T", "T <= '23:59:59.999'",
    "T BETWEEN '00:00:01' AND '12:00'", "T NOT BETWEEN '10:00' AND '23:00'", "T IN ('10:30', '23:00')",
    "D NOT IN ('2004-02-29', NULL)", "D IN ('0001-01-01', '9999-12-31') OR T = '12:00'",
    // LIKE with "%" and "_" at the start, the end, both and inside, a
    // literal between two "%", backslashes and wildcards in the texts.
    "C LIKE '%S%'", "C LIKE '%mit%'", "C NOT LIKE '%a%'", "C LIKE '%\\%'", "C LIKE '%_%'", "C LIKE '_%'",
    "C LIKE '%%'", "C LIKE '%'", "C LIKE '%b%c%'", "C LIKE 'Smith'", "C LIKE '%\\d%'", "C2 LIKE '%s%'",
    "C LIKE '%ß%'", "P LIKE '%\\%%'", "C LIKE '%_b%'", "C LIKE '%zzzzzzzzzzzzzzzzzzzzz%'", "C LIKE '_'",
    "C LIKE '%h'", "C NOT LIKE 'a%'", "C LIKE '%%a%%'", "C2 NOT LIKE '%S%' AND C LIKE '%a%'",
    // IF as jumps: branches of every type, NULL branches and conditions,
    // nested, and a branch converted to the IF's type.
    "IF(I > 0 THEN L ELSE S)", "IF(S > 0 THEN I ELSE I * 2)", "IF(C IS NULL THEN F ELSE F * 2)",
    "IF(I = 0 THEN S ELSE I)", "IF(D > '2000-01-01' THEN D ELSE D + 1)", "IF(BO THEN L ELSE L - 1)",
    "IF(T < '12:00' THEN T ELSE T + 1000)", "IF(BO THEN BC ELSE M)", "IF(I > 0 THEN C ELSE C2)",
    "IF(IF(BO THEN I ELSE S) > 0 THEN W ELSE W + 1)", "IF(W > 1 THEN W ELSE 0)", "IF(BO THEN TS ELSE TS + 1)",
    "IF(C LIKE '%a%' THEN I ELSE 0) + 1", "IF(BO THEN C2 ELSE C)", "IF(S = 7 THEN S ELSE S - 1) > 0",
    // IF whose condition is decided on the bytes and whose branches are
    // columns of its own type: every width, NULL conditions and columns,
    // a branch of another type or a constant beside a column.
    "IF(S > 0 THEN S ELSE S)", "IF(W IN (0, 3) THEN W ELSE W)", "IF(I BETWEEN -1 AND 2 THEN I ELSE ID)",
    "IF(L < 0 THEN L ELSE L)", "IF(C LIKE 'S%' THEN D ELSE D)", "IF(C2 > 'b' THEN T ELSE T)",
    "IF(C = 'a' THEN I ELSE I)", "IF(I = NULL THEN I ELSE I)", "IF(D > '2000-01-01' THEN I ELSE S)",
    "IF(S <> 7 THEN L ELSE 0)", "IF(T NOT BETWEEN '10:00' AND '23:00' THEN 5 ELSE I)",
    "IF(I > 0 THEN I ELSE I) + IF(S < 0 THEN S ELSE S)", "IF(IF(S > 0 THEN I ELSE I) > 1 THEN L ELSE L)",
    // Whole-number arithmetic compared with arithmetic, a column or a
    // constant: wrapped values, NULL operands, every comparison.
    "I + S * 2 > W * 3", "(I + 1) * (L - 1) <= S - W", "S * S <> I", "2147483647 + I >= I", "W * W = 4294836225",
    "L * L < L", "I * I = I * I", "S - W >= 0 AND I * 2 < L", "0 > I + S", "ID * 2 <> ID + ID",
};

// The walker's or the program's outcome: the value with its typing, or the
// error it raised.
std::string Outcome(const TExpToken& value)
{
    std::string text = "type " + std::to_string(static_cast<int>(value.DataType)) + "/" +
                       std::to_string(static_cast<int>(value.SubType)) + " size " + std::to_string(value.Size) +
                       " scale " + std::to_string(value.Scale) + (value.IsNull ? " NULL" : "") + " bytes";
    const size_t count = std::min(value.Value.size(), static_cast<size_t>(std::max(value.Size, 0)));
    for (size_t i = 0; i < count; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", value.Value[i]);
        text += hex;
    }
    return text;
}

template <typename Action>
std::string Guarded(Action action)
{
    try {
        return action();
    } catch (const ETarnEngineError& error) {
        return "engine error " + std::to_string(error.ErrorCode) + ": " + error.what() + " / " + error.ErrorExtra;
    } catch (const std::exception& error) {
        return std::string("error ") + typeid(error).name() + ": " + error.what();
    }
}

class TarnSqlEvaluatorDifferential : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Folder = new TTablesFolder;
        Db = new TDatabase(Folder->Path());
        Run("CREATE TABLE V (S SMALLINT, W WORD, I INTEGER, L LARGEINT, F FLOAT, BC DECIMAL(10, 2), M MONEY, "
            "D DATE, T TIME, TS TIMESTAMP, BO BOOLEAN, C CHAR(20), C2 CHAR(8), P CHAR(6), ID AUTOINC)");
        for (const char* row : kRows)
            Run(row);
        Cursor = Db->Open("V").release();
        for (uint16_t f = 1; f <= Cursor->FieldCount; ++f) {
            uint8_t descriptor[FieldDescriptorSize];
            Cursor->GetFieldDescriptor(f, descriptor);
            Fields.push_back(TFieldDescriptor::FromBytes(descriptor));
        }
        std::vector<uint8_t> record(Cursor->RecordBufferSize);
        Cursor->SetToBegin();
        while (Cursor->GetNextRecord(record.data()) == 0)
            Records.push_back(record);
    }
    static void TearDownTestSuite()
    {
        delete Cursor;
        delete Db;
        delete Folder;
        Fields.clear();
        Records.clear();
    }
    static void Run(const std::string& sql)
    {
        TLocalQueryStatement statement(Db->Directory);
        statement.Prepare(sql);
        statement.Execute();
    }

    // The checked tree of an SQL condition or value over the table's columns.
    static TExpTreePtr Checked(const std::string& text)
    {
        TExpressionParser parser;
        parser.ErrorCode = 11949;
        parser.ContextName = "WHERE clause";
        parser.SetText(text);
        parser.NextToken();
        TExpTreePtr tree(parser.ParseExpression(pxPredicates | pxAllColumns));
        const TCheckContext context{11949, "Test", "V", "WHERE clause"};
        CheckExpressionTypes(context, tree.get(), nullptr, Cursor, CursorBindFilterColumn, false, true);
        return tree;
    }

    // The checked tree of a form the table must take; null, after a failure
    // naming the form, when checking it raises.
    static TExpTreePtr Accepted(const char* text)
    {
        TExpTreePtr tree;
        EXPECT_EQ(Guarded([&] {
                      tree = Checked(text);
                      return std::string();
                  }),
                  "")
            << text;
        return tree;
    }

    // Runs the expression over the rows in the given order both ways; the
    // differences, one line each.
    // Without placed columns every column comes through the value provider,
    // as a select list's values do.
    static std::string Differences(const std::string& text, uint16_t language, uint16_t sort,
                                   const std::vector<size_t>& order, bool placeColumns = true)
    {
        TExpTreePtr tree;
        const std::string checkError = Guarded([&] {
            tree = Checked(text);
            return std::string();
        });
        if (!tree)
            return "";
        // The cap on text results, when one is set for the run alone: the
        // checker sizes joins by it as well, so it comes after the check.
        struct TCapBack {
            int32_t Cap;
            ~TCapBack() { SetMaxTextResultLength(Cap); }
        } capBack{MaxTextResultLength()};
        if (EvaluationCap >= 0)
            SetMaxTextResultLength(EvaluationCap);
        const TColumnLocator locate = placeColumns ? StoredColumnLocator(Fields) : TColumnLocator{};
        TCompiledExpression program(tree.get(), locate, language, sort);
        TCompiledExpression condition(tree.get(), locate, language, sort, TCompiledUse::Condition);
        std::string differences;
        for (const size_t row : order) {
            const uint8_t* record = Records[row].data();
            const std::string walked = Guarded([&] {
                TExpResultPtr value(EvaluateExpression(tree.get(), record, Cursor, CursorGetFilterColumnValue,
                                                       TLanguageId{language}, TSortId{sort}));
                const bool holds = EvaluateCondition(tree.get(), record, Cursor, CursorGetFilterColumnValue,
                                                     TLanguageId{language}, TSortId{sort});
                return Outcome(*value) + (holds ? " holds" : "");
            });
            const std::string compiled = Guarded([&] {
                const TExpToken* value = program.Evaluate(record, Cursor, CursorGetFilterColumnValue);
                const std::string outcome = Outcome(*value);
                return outcome + (program.Holds(record, Cursor, CursorGetFilterColumnValue) ? " holds" : "");
            });
            if (walked != compiled)
                differences += text + " (row " + std::to_string(row + 1) + ", language " + std::to_string(language) +
                               "): walker " + walked + "; compiled " + compiled + "\n";
            // The condition program: the truth and the value's NULL flag, or
            // the same error.
            const std::string walkedTest = Guarded([&] {
                const bool holds = EvaluateCondition(tree.get(), record, Cursor, CursorGetFilterColumnValue,
                                                     TLanguageId{language}, TSortId{sort});
                TExpResultPtr value(EvaluateExpression(tree.get(), record, Cursor, CursorGetFilterColumnValue,
                                                       TLanguageId{language}, TSortId{sort}));
                return std::string(holds ? "holds" : "fails") + (value->IsNull ? " null" : "");
            });
            const std::string compiledTest = Guarded([&] {
                bool isNull = false;
                const bool holds = condition.Holds(record, Cursor, CursorGetFilterColumnValue, &isNull);
                return std::string(holds ? "holds" : "fails") + (isNull ? " null" : "");
            });
            if (walkedTest != compiledTest)
                differences += text + " (row " + std::to_string(row + 1) + ", language " + std::to_string(language) +
                               "): walker's condition " + walkedTest + "; compiled condition " + compiledTest + "\n";
        }
        return differences;
    }

    static std::vector<size_t> Forwards()
    {
        std::vector<size_t> order(Records.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        return order;
    }

    static inline int64_t EvaluationCap = -1;
    static TTablesFolder* Folder;
    static TDatabase* Db;
    static TDataCursor* Cursor;
    static std::vector<TFieldDescriptor> Fields;
    static std::vector<std::vector<uint8_t>> Records;
};

TTablesFolder* TarnSqlEvaluatorDifferential::Folder = nullptr;
TDatabase* TarnSqlEvaluatorDifferential::Db = nullptr;
TDataCursor* TarnSqlEvaluatorDifferential::Cursor = nullptr;
std::vector<TFieldDescriptor> TarnSqlEvaluatorDifferential::Fields;
std::vector<std::vector<uint8_t>> TarnSqlEvaluatorDifferential::Records;

TEST_F(TarnSqlEvaluatorDifferential, EveryFormAndTypeGivesTheWalkersValueOrError)
{
    ASSERT_EQ(Records.size(), std::size(kRows));
    std::vector<size_t> backwards = Forwards();
    std::reverse(backwards.begin(), backwards.end());
    std::string refused;
    for (const char* text : kExpressions) {
        const std::string error = Guarded([&] {
            Checked(text);
            return std::string();
        });
        if (!error.empty())
            refused += std::string(text) + ": " + error + "\n";
        EXPECT_EQ(Differences(text, 0, 0, Forwards()) + Differences(text, 0, 0, backwards), "");
    }
    // A form the checker refuses would test nothing.
    EXPECT_EQ(refused, "");
}

TEST_F(TarnSqlEvaluatorDifferential, TextFormsAgreeInEveryLanguage)
{
    const char* const texts[] = {"C = 'Smith'", "C < 'b'", "C >= C2", "C > 'Strasse'", "C = 'straße'",
                                 "C LIKE 'str%e'", "C LIKE '%a%'", "C BETWEEN 'a' AND 'z'", "UPPER(C) = C2",
                                 "C IN ('a', 'Smith')", "LOWER(C2)", "C2 = 'smith' OR C <= ''"};
    for (const TLocaleEntry& entry : LocaleEntries())
        for (const char* text : texts)
            EXPECT_EQ(Differences(text, entry.LanguageId, 0, Forwards()), "");
    for (const char* text : texts)
        EXPECT_EQ(Differences(text, 0x0407, SortIdGermanPhoneBook, Forwards()), "");
}

// A condition that reads only the record's bytes decides records laid one
// after another, as a file's buffer holds them, several in one call: each
// member keeps its bit where the condition holds for it alone, whatever
// members the call is given, and an error leaves the members before the
// failing one decided and the rest untouched, as record by record.
TEST_F(TarnSqlEvaluatorDifferential, RunsOfRecordsKeepTheMembersEachHolds)
{
    const size_t stride = Records.front().size();
    std::vector<uint8_t> run;
    for (const std::vector<uint8_t>& record : Records)
        run.insert(run.end(), record.begin(), record.end());
    const uint32_t every = (1u << Records.size()) - 1;
    size_t decided = 0;
    for (const uint16_t language : {uint16_t{0}, uint16_t{0x0407}})
        for (const char* text : kExpressions) {
            TExpTreePtr tree;
            Guarded([&] {
                tree = Checked(text);
                return std::string();
            });
            if (!tree || tree->DataType != TEngineDataType::edtBoolean)
                continue;
            TCompiledExpression condition(tree.get(), StoredColumnLocator(Fields), language, 0,
                                          TCompiledUse::Condition);
            if (!condition.ReadsRecordOnly())
                continue;
            ++decided;
            for (const uint32_t members : {every, every & 0x55u, every & 0xAAu, every & ~1u}) {
                // Record by record, in order, up to the first error.
                uint32_t expected = members;
                const std::string expectedError = Guarded([&] {
                    for (size_t i = 0; i < Records.size(); ++i)
                        if ((members >> i & 1u) != 0 && !condition.Holds(Records[i].data(), Cursor,
                                                                          CursorGetFilterColumnValue))
                            expected &= ~(1u << i);
                    return std::string();
                });
                uint32_t kept = members;
                const std::string error = Guarded([&] {
                    condition.KeepHolding(run.data(), stride, kept);
                    return std::string();
                });
                EXPECT_EQ(kept, expected) << text << " (language " << language << ", members " << members << ")";
                EXPECT_EQ(error, expectedError) << text;
            }
        }
    // Most conditions read nothing but the record: the comparisons,
    // patterns, lists, arithmetic, functions and IF, in both languages.
    EXPECT_GT(decided, std::size(kExpressions) / 2);
}

// The forms the steps take without handing a node to the tree walker.
class TarnSqlEvaluatorCompiledReach : public TarnSqlEvaluatorDifferential {};

TEST_F(TarnSqlEvaluatorCompiledReach, DatesTimesLikeAndIfNeedNoWalker)
{
    const char* const forms[] = {
        "D BETWEEN '1970-01-01' AND '2004-12-31'", "D > '2000-01-01'", "'2004-02-29' <= D", "T < '12:00'",
        "T NOT BETWEEN '10:00' AND '23:00'", "D IN ('2004-02-29', '1970-01-01')", "C LIKE '%a%'",
        "C NOT LIKE 'a\\_%'", "C LIKE '%S%' AND D < '2020-01-01'", "IF(S = 0 THEN I ELSE L)",
        "IF(BO THEN I ELSE S)", "IF(D > '2000-01-01' THEN I + 1 ELSE I * 2)", "IF(C LIKE '%a%' THEN I ELSE 0)",
        "I + S * 2 > W * 3", "L * L < L",
    };
    for (const char* text : forms) {
        TExpTreePtr tree = Checked(text);
        TCompiledExpression value(tree.get(), StoredColumnLocator(Fields), 0, 0);
        TCompiledExpression condition(tree.get(), StoredColumnLocator(Fields), 0, 0, TCompiledUse::Condition);
        EXPECT_EQ(value.WalkedNodes(), 0u) << text;
        EXPECT_EQ(condition.WalkedNodes(), 0u) << text;
    }
}

// An IF whose condition is decided on the record's bytes jumps on it,
// and a branch that is a column of the IF's typing is picked from the
// record's bytes: no Boolean or column value is written between.
TEST_F(TarnSqlEvaluatorCompiledReach, IfJumpsAndPicksOnTheRecordsBytes)
{
    const struct {
        const char* Text;
        size_t Jumps;
    } forms[] = {
        {"IF(S = 0 THEN I ELSE I)", 3}, {"IF(L > 0 THEN L ELSE L)", 3}, {"IF(W IN (1, 2) THEN W ELSE W)", 3},
        {"IF(C LIKE '%a%' THEN D ELSE D)", 3}, {"IF(C = 'a' THEN T ELSE T)", 3}, {"IF(BO THEN I ELSE I)", 2},
        {"IF(I > 0 THEN I ELSE 0)", 2}, {"IF(S > 0 THEN S ELSE I)", 2}, {"IF(I + S > 0 THEN L ELSE 0)", 1},
    };
    for (const auto& form : forms) {
        TExpTreePtr tree = Checked(form.Text);
        TCompiledExpression value(tree.get(), StoredColumnLocator(Fields), 0, 0);
        EXPECT_EQ(value.BytesJumps(), form.Jumps) << form.Text;
        EXPECT_EQ(Differences(form.Text, 0, 0, Forwards()), "");
    }
}

// A pattern read once gives IsLikeMatch's answer, its literal between two
// "%" searched for instead of walked, in every language.
TEST_F(TarnSqlEvaluatorCompiledReach, LikePatternsMatchAsTheWalkInEveryLanguage)
{
    const std::string texts[] = {"", "a", "A", "ab", "abc", "xabcx", "abab", "Straße", "STRASSE", "a%b_c",
                                 "a\\d", "99", "Key199", "key9", "9", "aaa", "ß"};
    const std::string patterns[] = {"%a%",  "%ab%",  "%AB%", "%99%", "%ß%",  "%ss%", "%%",  "%",   "%_%",
                                    "%a_%", "_%",    "%a",   "a%",   "a_c",  "%b%c", "%%a%%", "%\\%", "%abcx%",
                                    "",     "%aaaa%"};
    std::vector<uint16_t> languages{0};
    for (const TLocaleEntry& entry : LocaleEntries())
        languages.push_back(entry.LanguageId);
    for (const uint16_t language : languages)
        for (const std::string& pattern : patterns) {
            const TLikePattern compiled(language, 0, pattern);
            for (const std::string& text : texts)
                EXPECT_EQ(compiled.Matches(text.data(), text.size()), IsLikeMatch(language, 0, text, pattern))
                    << "'" << text << "' LIKE '" << pattern << "' in language " << language;
        }
}

// Every text function and form, CAST to and from text among them, at its
// edges: NULL and empty arguments, SUBSTRING's bounds before the start,
// past the end and with counts of zero and below, an empty search, every
// TRIM, joins reaching the column's length, and case in every language
// (ß and letters without a case pair). Each is compiled without the walker
// and gives its value or error.
const char* const kTextForms[] = {
    "UPPER(C)", "LOWER(C)", "UPPER(C2)", "LOWER(C2)", "UPPER(P)", "UPPER('')", "LOWER('ß')", "UPPER('ßÿµ')",
    "UPPER('straße') = C2", "LOWER(C) = LOWER(C2)", "UPPER(C + C2)",
    "SUBSTRING(C FROM 0 FOR 2)", "SUBSTRING(C FROM -5 FOR 7)", "SUBSTRING(C FROM 19)", "SUBSTRING(C FROM 20)",
    "SUBSTRING(C FROM 21)", "SUBSTRING(C FROM 50 FOR 2)", "SUBSTRING(C FROM 2 FOR 0)", "SUBSTRING(C FROM 2 FOR -1)",
    "SUBSTRING(C FROM I FOR I)", "SUBSTRING(C FROM I)", "SUBSTRING(C FROM 2 FOR -I)", "SUBSTRING('' FROM 1 FOR 2)",
    "SUBSTRING(C2 FROM 2 FOR 100)", "SUBSTRING(C FROM 1 FOR 3) + SUBSTRING(C FROM 4)",
    "POS('' IN C)", "POS(C2 IN C)", "POS(P IN C)", "POS('9' IN C) > 0", "POS('x' IN '')", "POS('zz' IN C)",
    "OCCURS('' IN C)", "OCCURS('z' IN C2)", "OCCURS(P IN C)", "OCCURS('zz' IN C)",
    "REPLACE('' WITH 'x' IN C)", "REPLACE('z' WITH '' IN C)", "REPLACE('z' WITH 'zz' IN C)",
    "REPLACE(P WITH C2 IN C)", "REPLACE('a' WITH 'a' IN C)", "REPLACE(C WITH C2 IN C)", "REPLACE('x' WITH 'y' IN '')",
    "TRIM(BOTH ' ' FROM C)", "TRIM(LEADING ' ' FROM C)", "TRIM(TRAILING ' ' FROM C)", "TRIM(BOTH 'z' FROM C)",
    "TRIM(LEADING 'z' FROM C2)", "TRIM(TRAILING 'S' FROM C2)", "TRIM(BOTH 'a' FROM P)",
    "LENGTH(C)", "LENGTH('')", "LENGTH(C + C2)", "LENGTH(UPPER(C))", "LENGTH(TRIM(BOTH ' ' FROM C)) > 2",
    "C + C2", "C2 + C", "C + C2 + P", "C + ''", "'' + C", "C + C + C", "UPPER(C) + '-' + LOWER(C2)",
    "CAST(C AS INTEGER)", "CAST(C AS DATE)", "CAST(C AS FLOAT)", "CAST(C2 AS CHAR(2))", "CAST(I AS CHAR(3))",
    "CAST(L AS CHAR(30))", "CAST(F AS CHAR(30))", "CAST(BC AS CHAR(20))", "CAST(D AS CHAR(10))",
    "CAST(TS AS CHAR(30))", "CAST(T AS CHAR(12))", "CAST('12' AS INTEGER)", "CAST('x' AS INTEGER)",
    "CAST(UPPER(C) AS CHAR(4))", "CAST(SUBSTRING(C FROM 2) AS INTEGER)", "CAST(BO AS CHAR(5))",
    "LOWER(SUBSTRING(C FROM 1 FOR 3)) + SUBSTRING(C FROM 4)", "UPPER(SUBSTRING(C FROM 4 FOR 2)) = '12'",
    "UPPER(SUBSTRING(C FROM 1 FOR 3)) + '-' + SUBSTRING(C FROM 4)", "ABS(S)", "ROUND(F TO 2)", "EXTRACT(YEAR FROM D)",
    // Texts at the column's width, joined and cut again, functions of
    // functions and of joins, whole numbers from texts as SUBSTRING's
    // bounds, and their values compared with constants.
    "SUBSTRING(C FROM 20 FOR 1)", "SUBSTRING(C + C2 FROM 19 FOR 4)", "C + C + C + C", "UPPER(C) + C2",
    "LOWER(C2 + C) + P", "TRIM(BOTH 'z' FROM C) + 'x'", "TRIM(BOTH ' ' FROM C2 + C)", "POS('' IN C2 + C)",
    "POS('zz' IN UPPER(C) + LOWER(C))", "OCCURS('z' IN C + C)", "LENGTH(C + C + C2)", "LENGTH(SUBSTRING(C FROM I))",
    "SUBSTRING(C FROM LENGTH(C2) FOR POS('a' IN C))", "SUBSTRING(C FROM I FOR LENGTH(C2))",
    "REPLACE(SUBSTRING(C FROM 1 FOR 1) WITH UPPER(C2) IN C + P)", "UPPER(LOWER(UPPER(C)))", "LOWER(C + '') = ''",
    "SUBSTRING(C FROM 2) + SUBSTRING(C FROM 1 FOR 1) = 'mithS'", "UPPER(C) + '-' = 'STRASSE-'",
    "LENGTH(UPPER(C) + C2) > 20", "'A' < UPPER(TRIM(LEADING ' ' FROM C2))", "OCCURS('a' IN LOWER(C)) = 1",
    "C + NULL",
};

TEST_F(TarnSqlEvaluatorCompiledReach, TextFunctionsNeedNoWalkerAndGiveItsValueInEveryLanguage)
{
    std::vector<std::pair<uint16_t, uint16_t>> languages{{0, 0}, {0x0407, SortIdGermanPhoneBook}};
    for (const TLocaleEntry& entry : LocaleEntries())
        languages.emplace_back(entry.LanguageId, 0);
    for (const char* text : kTextForms) {
        TExpTreePtr tree = Accepted(text);
        if (!tree)
            continue;
        TCompiledExpression value(tree.get(), StoredColumnLocator(Fields), 0, 0);
        TCompiledExpression condition(tree.get(), StoredColumnLocator(Fields), 0, 0, TCompiledUse::Condition);
        EXPECT_EQ(value.WalkedNodes(), 0u) << text;
        EXPECT_EQ(condition.WalkedNodes(), 0u) << text;
        for (const auto& [language, sort] : languages)
            EXPECT_EQ(Differences(text, language, sort, Forwards()), "");
        std::vector<size_t> backwards = Forwards();
        std::reverse(backwards.begin(), backwards.end());
        EXPECT_EQ(Differences(text, 0, 0, backwards), "");
        EXPECT_EQ(Differences(text, 0, 0, Forwards(), false), "");
    }
}

// Texts past the cap on text results: each join and function raises the
// walker's error (the same name and length) from the compiled steps, and
// the ones under it give its value.
TEST_F(TarnSqlEvaluatorCompiledReach, TextsPastTheResultLimitRaiseTheWalkersError)
{
    const char* const forms[] = {
        "C + C2", "C2 + C", "C + 'xxxxxxxx'", "UPPER(C + C2)", "LOWER(C) + C2", "REPLACE('z' WITH 'zz' IN C)",
        "REPLACE('z' WITH 'zzz' IN C) = 'x'", "SUBSTRING(C + C2 FROM 2)", "LENGTH(C + C2 + P)", "POS('a' IN C + C)",
        "C + P", "UPPER(C) = 'x' OR C + C2 = ''", "TRIM(BOTH ' ' FROM C + C2)", "UPPER(C)", "SUBSTRING(C FROM 2)",
    };
    for (const int64_t limit : {0, 5, 20, 22, 27, 28}) {
        EvaluationCap = limit;
        for (const char* text : forms) {
            EXPECT_EQ(Differences(text, 0, 0, Forwards()), "") << "cap " << limit;
            EXPECT_EQ(Differences(text, 0, 0, Forwards(), false), "") << "cap " << limit;
        }
    }
    EvaluationCap = -1;
}

// A condition comparing any value with a text or whole-number constant is
// decided on the value's slot: values of the constant's class and of
// every other (floats, BCD, dates, Booleans, texts against numbers), NULL
// values, the constant on either side, every comparison, values from
// functions, IF, a walked COALESCE and signs; in every language.
const char* const kConstantComparisons[] = {
    "UPPER(C) = 'SMITH'", "UPPER(C) <> 'SMITH'", "LOWER(C) < 'b'", "'b' > LOWER(C)", "'b' <= UPPER(C2)",
    "SUBSTRING(C FROM 2 FOR 3) >= 'mit'", "UPPER(C) = ''", "'' = LOWER(C)", "TRIM(BOTH ' ' FROM C2) > 'a'",
    "IF(BO THEN C ELSE C2) = 'Smith'", "COALESCE(C, 'x') = 'x'", "COALESCE(C2, C) < 'b'", "UPPER(C) = 'STRASSE'",
    "LOWER(C) = 'straße'", "UPPER(C) > 'Strasse'", "CAST(I AS CHAR(12)) = '2'", "CAST(D AS CHAR(10)) < '2000'",
    "LENGTH(C) >= 5", "5 <= LENGTH(C)", "LENGTH(C) = 0", "POS('a' IN C) > 0", "0 < POS('9' IN C)",
    "OCCURS('z' IN C) <> 20", "ABS(S) = 7", "ABS(S) <> 7", "ABS(I) < 46341", "ABS(L) > 9223372036854775806",
    "-I < 0", "-S >= 32767", "EXTRACT(YEAR FROM D) = 2004", "2004 > EXTRACT(YEAR FROM TS)",
    "IF(BO THEN I ELSE S) > 0", "IF(BO THEN L ELSE W) <= 2", "CAST(F AS INTEGER) = 2", "ROUND(F TO 0) = 2",
    "ABS(F) > 1", "ABS(BC) = 2", "ABS(M) < 13", "CAST(C AS INTEGER) = 0", "LENGTH(C2) = I",
    "IF(BO THEN D ELSE D + 1) > '2000-01-01'", "IF(BO THEN C ELSE NULL) = 'a'", "IF(BO THEN I ELSE I * NULL) > 0",
    "UPPER(C) = 'a' OR LENGTH(C) > 6", "POS('9' IN C) > 0 AND UPPER(C) <> 'X'",
};

TEST_F(TarnSqlEvaluatorCompiledReach, ValuesComparedWithAConstantGiveTheWalkersTruth)
{
    std::vector<std::pair<uint16_t, uint16_t>> languages{{0, 0}, {0x0407, SortIdGermanPhoneBook}};
    for (const TLocaleEntry& entry : LocaleEntries())
        languages.emplace_back(entry.LanguageId, 0);
    std::vector<size_t> backwards = Forwards();
    std::reverse(backwards.begin(), backwards.end());
    for (const char* text : kConstantComparisons) {
        TExpTreePtr tree = Accepted(text);
        if (!tree)
            continue;
        for (const auto& [language, sort] : languages)
            EXPECT_EQ(Differences(text, language, sort, Forwards()), "");
        EXPECT_EQ(Differences(text, 0, 0, backwards), "");
        EXPECT_EQ(Differences(text, 0, 0, Forwards(), false), "");
    }
}

// ABS, EXTRACT and IF worked out as whole numbers (dates and times as their
// stored numbers) apart from the tree's nodes: ABS of every whole type at
// its limits (the most negative value staying itself), every part of dates
// and times, IF with branches of each whole, date and time type, NULL
// conditions and branches, nesting, and their values as arguments, in
// arithmetic and compared with constants; with branches of another type
// beside them, which keep the node's conversion.
const char* const kWholeSlotForms[] = {
    "ABS(S)", "ABS(W)", "ABS(I)", "ABS(L)", "ABS(-S)", "ABS(S) + 1", "ABS(L) - 1", "ABS(ABS(I))", "ABS(ID)",
    "EXTRACT(YEAR FROM D)", "EXTRACT(MONTH FROM D)", "EXTRACT(DAY FROM D)", "EXTRACT(WEEK FROM D)",
    "EXTRACT(DAYOFWEEK FROM D)", "EXTRACT(DAYOFYEAR FROM D)", "EXTRACT(HOUR FROM D)", "EXTRACT(HOUR FROM T)",
    "EXTRACT(MINUTE FROM T)", "EXTRACT(SECOND FROM T)", "EXTRACT(YEAR FROM T)", "EXTRACT(DAY FROM T)",
    "IF(BO THEN S ELSE S)", "IF(BO THEN W ELSE W)", "IF(I > 0 THEN I ELSE I)", "IF(S < 0 THEN L ELSE L)",
    "IF(BO THEN D ELSE D)", "IF(BO THEN T ELSE T)", "IF(C IS NULL THEN I ELSE ID)", "IF(BO THEN I ELSE 0)",
    "IF(I = 0 THEN I ELSE ABS(I))", "IF(BO THEN IF(S > 0 THEN I ELSE I) ELSE ABS(I))", "IF(S > NULL THEN I ELSE ABS(I))",
    "IF(BO THEN S ELSE I)", "IF(BO THEN I ELSE L)", "IF(BO THEN D ELSE TS)", "IF(BO THEN L ELSE -L)",
    "EXTRACT(YEAR FROM IF(BO THEN D ELSE D))", "EXTRACT(HOUR FROM IF(S > 0 THEN T ELSE T))",
    "ABS(IF(BO THEN S ELSE S))", "ABS(IF(BO THEN I ELSE I)) = 2147483647", "IF(BO THEN I ELSE I) + 1",
    "SUBSTRING(C FROM ABS(I) FOR 2)", "SUBSTRING(C FROM IF(BO THEN I ELSE I) FOR 3)", "EXTRACT(DAY FROM D) > 28",
    "30 > EXTRACT(MINUTE FROM T)", "ABS(L) = 9223372036854775807", "ABS(W) <> 65535", "IF(BO THEN L ELSE L) < 0",
    "IF(I > 0 THEN D ELSE D) = '2004-02-29'", "IF(BO THEN S ELSE S) >= -7", "ABS(S) = 32767",
    "IF(ABS(S) > 1 THEN EXTRACT(MONTH FROM D) ELSE EXTRACT(DAY FROM D))",
};

TEST_F(TarnSqlEvaluatorCompiledReach, AbsExtractAndIfOnWholeSlotsGiveTheWalkersValue)
{
    std::vector<size_t> backwards = Forwards();
    std::reverse(backwards.begin(), backwards.end());
    for (const char* text : kWholeSlotForms) {
        TExpTreePtr tree = Accepted(text);
        if (!tree)
            continue;
        TCompiledExpression value(tree.get(), StoredColumnLocator(Fields), 0, 0);
        EXPECT_EQ(value.WalkedNodes(), 0u) << text;
        EXPECT_EQ(Differences(text, 0, 0, Forwards()) + Differences(text, 0, 0, backwards) +
                      Differences(text, 0x0407, SortIdGermanPhoneBook, Forwards()) +
                      Differences(text, 0, 0, Forwards(), false),
                  "");
    }
}

// The SQL's row filters place dates, times and texts in the row as well:
// each form counts the rows the walker finds it holds for.
TEST_F(TarnSqlEvaluatorCompiledReach, QueryRowsCountAsTheWalkerHolds)
{
    const char* const forms[] = {
        "D BETWEEN '1970-01-01' AND '2004-12-31'", "D NOT BETWEEN '1970-01-01' AND '2004-12-31'",
        "T >= '10:30'", "'2004-02-29' = D", "C LIKE '%a%'", "C NOT LIKE '%a%'", "C2 LIKE '%S%'",
        "IF(S > 0 THEN I ELSE L) > 0", "IF(C LIKE '%a%' THEN D ELSE D + 1) > '2000-01-01'",
        "T IN ('10:30', '23:00') OR C = 'a'", "I + S * 2 > W * 3", "UPPER(SUBSTRING(C FROM 1 FOR 2)) = 'SM'",
        "POS('a' IN C) > 0", "ABS(F) > 1", "'b' > LOWER(C)",
    };
    for (const char* text : forms) {
        TExpTreePtr tree = Checked(text);
        int32_t expected = 0;
        for (const std::vector<uint8_t>& record : Records)
            if (EvaluateCondition(tree.get(), record.data(), Cursor, CursorGetFilterColumnValue, TLanguageId{0},
                                  TSortId{0}))
                ++expected;
        TLocalQueryStatement statement(Db->Directory);
        statement.Prepare(std::string("SELECT COUNT(*) FROM V WHERE ") + text);
        TDataCursor* result = statement.Execute();
        ASSERT_NE(result, nullptr) << text;
        std::vector<uint8_t> row(result->RecordBufferSize);
        result->SetToBegin();
        ASSERT_EQ(result->GetNextRecord(row.data()), 0) << text;
        bool isNull = false;
        int32_t count = -1;
        result->GetFieldValue(1, row.data(), isNull, &count);
        EXPECT_EQ(count, expected) << text;
    }
}

} // namespace
} // namespace tarn::test
