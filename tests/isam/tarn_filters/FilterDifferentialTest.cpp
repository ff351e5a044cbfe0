// Filters served by indexes against the same filters decided record by
// record, and against sqlite3's WHERE over the same rows where the two
// dialects agree: generated filters over indexed (ascending, descending,
// descending first field, case-insensitive) and unindexed columns, before and
// after random appends, changes and deletes made with the filters active.
#include "isam/tarn_filters/FilterTestSupport.h"

#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace tarn::test {
namespace {

using enum TEngineDataType;

// ID, A (index), B (none), C (index, descending field), E (descending
// index), P (float, index), S (text, index), U (text, case-insensitive
// index), T (text, none but the text index).
TTableDefinition MixedTable()
{
    // Column numbers in the key lists count from 1 in the order given here, so {1} keys the table
    // on ID and {2} means A.
    TTableDefinition definition =
        MakeDefinition({{"ID", edtInteger}, {"A", edtInteger}, {"B", edtInteger}, {"C", edtInteger},
                        {"E", edtInteger}, {"P", edtFloat}, {"S", edtString, 8}, {"U", edtString, 8},
                        {"T", edtString, 8}},
                       {1});
    AddIndex(definition, "BYA", {2});
    AddIndex(definition, "BYC", {4});
    // AddIndex leaves IndexCount at the index it has just added, so this flag must be set before
    // the next AddIndex or it lands on another index. Only the first key field runs downwards
    // here, whereas BYE below is descending as a whole.
    definition.Indexes[definition.IndexCount].FieldDescending[0] = 1;
    AddIndex(definition, "BYE", {5});
    definition.Indexes[definition.IndexCount].Descending = 1;
    AddIndex(definition, "BYP", {6});
    AddIndex(definition, "BYS", {7});
    AddIndex(definition, "BYU", {8});
    definition.Indexes[definition.IndexCount].CaseInsensitive = 1;
    // The text index has a slot of its own outside the AddIndex sequence; column 9 is T, which no
    // ordinary index covers.
    definition.Indexes[TextIndexSlot].KeyFieldNumbers[0] = 9;
    return definition;
}

// One condition written in both dialects. The generator fills the first three fields by position
// in brace lists, so their order matters; Callback and CountOptimized keep their defaults until
// Next sets them on the finished filter.
struct TGeneratedFilter {
    std::string Tarn;
    std::string Sqlite;
    bool Comparable = true; // both dialects give the same rows
    bool Callback = false;  // a callback filter (ID mod 3 <> 0) follows it
    bool CountOptimized = true;
};

class TFilterGenerator {
public:
    // The same seed gives the same run of draws. Adding or removing a draw anywhere shifts
    // everything generated after it.
    explicit TFilterGenerator(uint32_t seed) : random_(seed) {}

    TGeneratedFilter Next()
    {
        TGeneratedFilter filter = Expression(0);
        // Set only on the whole filter, about one in five, because a callback works beside an
        // expression and cannot be nested in one.
        filter.Callback = Pick(5) == 0;
        filter.CountOptimized = Pick(2) == 0;
        return filter;
    }

    // Answers 0 to n - 1; n must not be zero.
    uint32_t Pick(uint32_t n) { return random_() % n; }
    std::string Word()
    {
        // Two letters in two cases make words that often differ only by case, which is what
        // separates the case-insensitive index on U from the one on S. Words are 1 to 3 letters
        // long, fit the 8-character columns and hold no quote, so they can be pasted into either
        // dialect unescaped.
        static const char letters[] = "abAB";
        std::string word(1 + Pick(3), 'a');
        for (char& c : word)
            c = letters[Pick(4)];
        return word;
    }

private:
    std::mt19937 random_;

    TGeneratedFilter Expression(int depth)
    {
        // Draws 0 to 2 make AND, OR and NOT, the other seven an atom. From depth 2 on only atoms
        // are made, so recursion ends and a filter holds at most four of them, as in (a OR b) AND
        // (c OR d).
        const uint32_t kind = depth >= 2 ? 3 : Pick(10);
        if (kind == 0 || kind == 1) {
            TGeneratedFilter l = Expression(depth + 1), r = Expression(depth + 1);
            const char* op = kind == 0 ? " AND " : " OR ";
            // The parentheses keep the operands whole whatever precedence each dialect gives its
            // operators. One operand that the dialects read differently makes the whole filter
            // incomparable.
            return {"(" + l.Tarn + ")" + op + "(" + r.Tarn + ")", "(" + l.Sqlite + ")" + op + "(" + r.Sqlite + ")",
                    l.Comparable && r.Comparable};
        }
        if (kind == 2) {
            TGeneratedFilter operand = Expression(depth + 1);
            // For a null A, sqlite leaves NOT (A = 5) unknown and drops the row, so a negation is
            // never held against sqlite. It is still checked against the record-by-record result.
            return {"NOT (" + operand.Tarn + ")", "NOT (" + operand.Sqlite + ")", false};
        }
        return Atom();
    }

    TGeneratedFilter Same(const std::string& text, bool comparable = true) { return {text, text, comparable}; }

    TGeneratedFilter Atom()
    {
        static const char* numbers[] = {"A", "B", "C", "E"};
        static const char* texts[] = {"S", "U", "T"};
        static const char* ops[] = {"=", "<>", "<", "<=", ">", ">="};
        const std::string n = numbers[Pick(4)];
        const std::string t = texts[Pick(3)];
        // Values run from -1 to 10 while the integer columns hold 0 to 9, so bounds below and
        // above all rows occur too.
        const std::string value = std::to_string(static_cast<int>(Pick(12)) - 1);
        // Three of the seventeen draws go to the plain comparison; default is reached only by 16.
        switch (Pick(17)) {
        case 0:
        case 1:
        case 2: {
            const std::string op = ops[Pick(6)];
            // A null row fails <> in sqlite, while the engine keeps it, so only the other
            // operators are comparable.
            return Same(n + " " + op + " " + value, op != "<>");
        }
        case 3: {
            const std::string op = ops[Pick(6)];
            // The integer division gives 0 to 10 and the suffix may add a half, so constants reach
            // 10.5, just past the largest P of 10. Halves are exact in binary, which lets = match
            // in both engines.
            const std::string p = std::to_string(Pick(21) / 2) + (Pick(2) ? ".5" : "");
            return Same("P " + op + " " + p, op != "<>");
        }
        case 4: {
            // high is never below low and may equal it; it reaches 13, beyond the largest stored
            // value.
            const int low = static_cast<int>(Pick(10)), high = low + static_cast<int>(Pick(5));
            const bool negated = Pick(3) == 0;
            return Same(n + (negated ? " NOT" : "") + " BETWEEN " + std::to_string(low) + " AND " +
                            std::to_string(high),
                        !negated);
        }
        case 5: {
            const bool negated = Pick(3) == 0;
            // The three values are drawn independently, so a list may repeat a value or name one
            // that no row holds.
            return Same(n + (negated ? " NOT IN (" : " IN (") + value + ", " + std::to_string(Pick(10)) + ", " +
                            std::to_string(Pick(10)) + ")",
                        !negated);
        }
        case 6: {
            const std::string op = ops[Pick(6)];
            // Equality tells 'a' from 'A' in sqlite, so an answer taken from the case-insensitive
            // index on U must do so as well.
            const std::string w = "'" + Word() + "'";
            // Ordering comparisons read a null text as empty; sqlite as unknown.
            return Same(t + " " + op + " " + w, op == "=");
        }
        case 7: {
            const std::string w = Word();
            const bool negated = Pick(4) == 0;
            const bool prefix = Pick(2) == 0;
            // A pattern such as 'ab%' fixes the start of the key and can become an index range;
            // '%ab' leaves the start open and cannot.
            const std::string pattern = prefix ? w + "%" : "%" + w;
            return Same(t + (negated ? " NOT LIKE '" : " LIKE '") + pattern + "'", !negated);
        }
        case 8: {
            // A case-sensitive prefix.
            const std::string w = Word();
            // For w = "aB" this gives S = 'aB*' and substr(S, 1, 2) = 'aB'. LIKE would not do on
            // the sqlite side, because it ignores the case of ASCII letters.
            return {t + " = '" + w + "*'", "substr(" + t + ", 1, " + std::to_string(w.size()) + ") = '" + w + "'"};
        }
        case 9: {
            const bool negated = Pick(2) == 0;
            const std::string column = Pick(2) ? n : t;
            return Same(column + (negated ? " IS NOT NULL" : " IS NULL"));
        }
        case 10: {
            std::string w = Word();
            // The constant must be upper case too, or the comparison could never hold. The cast to
            // unsigned char is needed because toupper is undefined for negative values.
            for (char& c : w)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return Same("UPPER(" + t + ") = '" + w + "'");
        }
        // A fractional constant against an integer column, from 0.5 to 8.5.
        case 11: return Same(n + " > " + std::to_string(Pick(9)) + ".5");
        case 12: {
            const std::string condition = n + " > " + value;
            // A null column makes the condition unknown, which CASE sends to ELSE; no unknown
            // reaches the outer level, so the forms stay comparable.
            return {"IF(" + condition + ", TRUE, FALSE)", "(CASE WHEN " + condition + " THEN 1 ELSE 0 END)"};
        }
        // IDs are never null, so even <> gives the same rows in both dialects. Constants up to 399
        // go past the first 300 ids.
        case 13: return Same("ID " + std::string(ops[Pick(6)]) + " " + std::to_string(Pick(400)));
        case 14: {
            const std::string other = numbers[Pick(4)];
            // Both names may be the same column; sqlite then still drops the rows where it is
            // null.
            return Same(n + " = " + other, false);
        }
        case 15: {
            // T is text-indexed: whole words, prefixes and two words come from
            // the index ("a" is a stop word, decided record by record), the
            // other columns record by record; sqlite has no such predicate.
            const uint32_t form = Pick(3);
            const std::string words = form == 0 ? Word() : form == 1 ? Word() + "*" : Word() + " " + Word();
            return Same("TEXTSEARCH('" + words + "' IN " + t + ")", false);
        }
        // The two bounds are independent, so a range may be reversed and empty, as in A >= 9 AND A
        // <= 2.
        default: return Same("(" + n + " >= " + value + ") AND (" + n + " <= " + std::to_string(Pick(12)) + ")");
        }
    }
};

using TRowModel = std::map<int64_t, std::vector<TCell>>;

bool IdNotDivisibleByThree(void*, TDataCursor& cursor, const uint8_t* record, int32_t)
{
    int32_t id;
    // Descriptors count from 0, unlike the column numbers of an index, and the value starts one
    // byte after ValueOffset. memcpy reads it whatever its alignment. ID is never null in this
    // table, so nothing else is checked.
    std::memcpy(&id, record + cursor.Descriptors[0].ValueOffset + 1, 4);
    return id % 3 != 0;
}

// Keeps the table and an in-memory model of its rows side by side. sqlite is loaded from the
// model, so a write to the table that skips Rows shows up as a false difference. Folder is
// declared before Db because Db opens its path and must be destroyed first.
class TarnFiltersDifferential : public ::testing::Test {
protected:
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};
    TFilterGenerator Generator{20261213};
    TRowModel Rows;
    std::mt19937 Random{4242};

    std::vector<TCell> RandomCells(int64_t id)
    {
        // Turns about one cell in ten into an empty TCell, which stands for null.
        const auto nullable = [&](TCell cell) { return Random() % 10 == 0 ? TCell{} : cell; };
        const auto number = [&] { return nullable(int64_t(Random() % 10)); };
        // Words come from Generator, not Random, so the number of rows made beforehand also
        // decides which filters follow.
        const auto text = [&] { return nullable(Generator.Word()); };
        // The order is that of the table's columns, which both MakeRow and the sqlite INSERT rely
        // on.
        return {id, number(), number(), number(), number(), nullable(double(Random() % 21) / 2.0),
                text(), text(), text()};
    }

    static std::string SqliteValue(const TCell& cell)
    {
        if (std::holds_alternative<int64_t>(cell))
            return std::to_string(std::get<int64_t>(cell));
        if (std::holds_alternative<double>(cell)) {
            std::ostringstream out;
            // P holds halves from 0 to 10, which the stream's default precision prints exactly,
            // such as 2.5.
            out << std::get<double>(cell);
            return out.str();
        }
        if (std::holds_alternative<std::string>(cell))
            return "'" + std::get<std::string>(cell) + "'";
        return "NULL";
    }

    // sqlite3's ids for each comparable filter (by position).
    std::map<size_t, std::set<int32_t>> SqliteResults(const std::vector<TGeneratedFilter>& filters)
    {
        // One script loads the rows and asks for all comparable filters, so sqlite3 is started
        // once per check and not once per filter.
        std::ostringstream script;
        script << "CREATE TABLE t(ID INTEGER, A INT, B INT, C INT, E INT, P REAL, S TEXT, U TEXT, T TEXT);\n"
                  "BEGIN;\n";
        for (const auto& [id, cells] : Rows) {
            script << "INSERT INTO t VALUES(";
            for (size_t i = 0; i < cells.size(); ++i)
                script << (i ? "," : "") << SqliteValue(cells[i]);
            script << ");\n";
        }
        script << "COMMIT;\n";
        for (size_t i = 0; i < filters.size(); ++i) {
            if (!filters[i].Comparable)
                continue;
            std::string where = "(" + filters[i].Sqlite + ")";
            // The parentheses put round the filter above matter here: in a OR b AND c the
            // callback's condition would bind to b alone.
            if (filters[i].Callback)
                where += " AND (ID % 3 <> 0)";
            // Prints a line such as Q5:1 4 7. group_concat over no rows is null and would turn the
            // whole line null, so ifnull keeps an empty answer recognisable as Q5: with nothing
            // after it.
            script << "SELECT 'Q" << i << ":' || ifnull((SELECT group_concat(ID, ' ') FROM t WHERE " << where
                   << "), '');\n";
        }
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before sqlite3 reads it.
        std::ofstream(Folder.File("check.sql")) << script.str();
        const TCommandResult result = RunCommand("sqlite3 -batch :memory: < " + Quoted(Folder.File("check.sql")));
        EXPECT_EQ(result.ExitCode, 0) << result.Output.substr(0, 2000);
        std::map<size_t, std::set<int32_t>> answers;
        std::istringstream lines(result.Output);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.size() < 2 || line[0] != 'Q')
                continue;
            const size_t colon = line.find(':');
            // The entry is made even when no ids follow, so a filter without rows differs from one
            // that got no answer. In Q5:1 4 7 the colon is at 2 and the key is 5.
            std::set<int32_t>& ids = answers[std::stoul(line.substr(1, colon - 1))];
            std::istringstream values(line.substr(colon + 1));
            int32_t id;
            while (values >> id)
                ids.insert(id);
        }
        return answers;
    }

    TFilter* AddGenerated(TDataCursor& cursor, const TGeneratedFilter& generated, TFilter*& callback)
    {
        TFilter* filter = AddTextFilter(cursor, generated.Tarn, generated.CountOptimized);
        callback = generated.Callback ? cursor.AddFilter(true, "", nullptr, false, IdNotDivisibleByThree, nullptr,
                                                         true, true, true, false, false)
                                      : nullptr;
        // Activates all filters of the cursor, so any left from an earlier round would narrow this
        // one as well.
        cursor.ActivateFilter(nullptr);
        return filter;
    }

    // Every filter served by the cursor equals its record-by-record result
    // and, where comparable, sqlite3's; answers how many were index-served.
    int CheckAll(TDataCursor& cursor, const std::vector<TGeneratedFilter>& filters)
    {
        const auto answers = SqliteResults(filters);
        int served = 0;
        for (size_t i = 0; i < filters.size(); ++i) {
            SCOPED_TRACE(filters[i].Tarn + (filters[i].Callback ? " + callback" : ""));
            TFilter* callback = nullptr;
            TFilter* filter = AddGenerated(cursor, filters[i], callback);
            // A partly served filter counts as served too.
            served += filter->OptimizeLevel != TOptimizeLevel::olNone ? 1 : 0;
            const std::vector<int32_t> shown = ShownIds(cursor);
            const std::set<int32_t> shownSet(shown.begin(), shown.end());
            // The set drops repeats, so equal sizes mean that no record was shown twice.
            EXPECT_EQ(shownSet.size(), shown.size());
            EXPECT_EQ(cursor.GetRecordCount(), static_cast<int32_t>(shown.size()));
            const std::set<int32_t> evaluated = EvaluatedIds(cursor, filter->Expression, callback);
            EXPECT_EQ(shownSet, evaluated);
            if (filters[i].Comparable) {
                const auto answer = answers.find(i);
                EXPECT_TRUE(answer != answers.end());
                if (answer != answers.end()) {
                    // sqlite is compared with the evaluated rows, not the shown ones; a failure
                    // here therefore points at the evaluation, and one above at the index or the
                    // bitmaps.
                    EXPECT_EQ(evaluated, answer->second);
                }
            }
            cursor.DropFilter(nullptr);
        }
        return served;
    }

    // Appends, changes and deletes through the cursor while the filter is
    // active; the rows model follows.
    void RandomWrites(TDataCursor& cursor, int64_t& nextId)
    {
        for (int step = 0; step < 8; ++step) {
            const uint32_t what = Random() % 3;
            // With no visible record there is nothing to change or delete, and the modulo below
            // would divide by zero.
            if (what == 0 || cursor.GetRecordCount() == 0) {
                const int64_t id = nextId++;
                Rows[id] = RandomCells(id);
                auto row = MakeRow(cursor, Rows[id]);
                cursor.AppendRecord(row.data());
                continue;
            }
            cursor.SetToBegin();
            // skip is 0 to count - 1 and the loop takes skip + 1 steps, so a skip of 0 stops on
            // the first visible record.
            const uint32_t skip = Random() % static_cast<uint32_t>(cursor.GetRecordCount());
            for (uint32_t k = 0; k <= skip; ++k)
                ASSERT_EQ(cursor.GetNextRecord(), 0);
            // Read before the delete, since the model needs the id of the record that is about to
            // go.
            const int64_t id = CurrentId(cursor);
            if (what == 1) {
                cursor.DeleteRecord();
                Rows.erase(id);
            } else {
                // The id stays but the other cells are new, so the changed record may drop out of
                // the active filter.
                Rows[id] = RandomCells(id);
                auto row = MakeRow(cursor, Rows[id]);
                cursor.ModifyRecord(row.data());
            }
        }
    }
};

TEST_F(TarnFiltersDifferential, IndexServedFiltersEqualRecordByRecordAndSqliteBeforeAndAfterWrites)
{
    Db.Create("MIXED", MixedTable());
    auto cursor = Db.Open("MIXED", true);
    int64_t nextId = 1;
    for (; nextId <= 300; ++nextId) {
        Rows[nextId] = RandomCells(nextId);
        auto row = MakeRow(*cursor, Rows[nextId]);
        cursor->AppendRecord(row.data());
    }
    std::vector<TGeneratedFilter> filters;
    for (int i = 0; i < 220; ++i)
        filters.push_back(Generator.Next());
    const int comparable = static_cast<int>(
        std::count_if(filters.begin(), filters.end(), [](const auto& f) { return f.Comparable; }));
    // Guards against a generator change that leaves sqlite little to check; the count of served
    // filters below is held up in the same way.
    EXPECT_GT(comparable, 100);

    const int served = CheckAll(*cursor, filters);
    EXPECT_GT(served, 80);

    // Writes with filters active keep their bitmaps current.
    for (size_t i = 0; i < filters.size(); i += 5) {
        // Every fifth of the 220 filters gives 44 rounds of eight writes, each round on the rows
        // the last one left.
        SCOPED_TRACE("writes under " + filters[i].Tarn);
        TFilter* callback = nullptr;
        TFilter* filter = AddGenerated(*cursor, filters[i], callback);
        RandomWrites(*cursor, nextId);
        // The filter is not activated again after the writes, so what is shown depends on the
        // bitmaps having followed each of them.
        const std::vector<int32_t> shown = ShownIds(*cursor);
        EXPECT_EQ(std::set<int32_t>(shown.begin(), shown.end()), EvaluatedIds(*cursor, filter->Expression, callback));
        EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(shown.size()));
        cursor->DropFilter(nullptr);
    }
    // At least one slot stays deleted for the checks that follow, whatever
    // the appends reused.
    cursor->SetToBegin();
    ASSERT_EQ(cursor->GetNextRecord(), 0);
    // The id comes from the current record, so the model is updated before the delete.
    Rows.erase(CurrentId(*cursor));
    cursor->DeleteRecord();
    // The physical count includes deleted slots, so it must now be the larger one.
    EXPECT_LT(cursor->GetRecordCount(), cursor->GetPhysicalRecordCount());
    EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(Rows.size()));

    CheckAll(*cursor, filters);
    // And on a cursor opened afresh, in record-number order.
    cursor.reset();
    auto reopened = Db.Open("MIXED");
    // Without an index the walk follows record numbers, so the same filters are shown in another
    // order.
    reopened->SetIndexNumber(RecordOrderIndex);
    CheckAll(*reopened, filters);
}

} // namespace
} // namespace tarn::test
