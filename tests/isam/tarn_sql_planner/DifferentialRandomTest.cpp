// Randomly made statements of every kind the planner chooses a way for (a
// fixed seed, so every run asks the same ones), each given to the engine and,
// translated into its dialect, to sqlite3 over the same rows: IN and NOT IN
// with a sub-select in SELECT, UPDATE and DELETE; inner joins of three and
// four tables in every FROM order; LEFT and RIGHT joins kept to the rows
// without a partner; DISTINCT; GROUP BY with HAVING; aggregates of
// expressions; ORDER BY ... TOP; INSERT ... SELECT; DELETE and UPDATE of
// ranges. Each SELECT, UPDATE and DELETE runs also with NOJOINOPTIMIZE, so
// the written order is checked beside the order the planner picks.
//
// The translations follow the engine's rules where sqlite3's differ:
// NULL = NULL holds and NULL <> 5 holds (sqlite3's IS and IS NOT), also
// between the two sides of a join; IN with a sub-select is true when the
// sub-select holds a row equal to the value by those rules; a whole number
// divided gives a fraction; AVG of nothing or of NULLs is zero; each AVG's
// count stands hidden behind the selected columns. NOT is never put above a
// comparison that may meet a NULL: the engine's two-valued answer and
// sqlite3's unknown part there.
#include "isam/tarn_sql_planner/DifferentialSupport.h"

#include <gtest/gtest.h>

namespace tarn::test::sqlplanner {
namespace {

// What Predicate may ask of a column. Nullable adds the two IS NULL tests to the draw, and Text
// chooses letter patterns instead of numbers. Low and High are read for number columns alone,
// which is why the text columns carry 0 and 0.
struct TColumn {
    const char* Name;
    bool Nullable;
    bool Text;
    int Low; // constants compared with the column are drawn from Low..High
    int High;
};

// The alias of a table is handed to Predicate apart from this description, so one description
// serves several tables with the same columns: kD for D and DE, kF for F and FW. Columns must not
// be empty, as Pick needs something to choose from.
struct TTable {
    const char* Name;
    std::vector<TColumn> Columns;
};

// In this description A, G and S may be NULL and the other columns may not. The translations lean
// on that: a plain = in a link or an AVG without COALESCE gives the same answer in both dialects
// because the column concerned is not nullable.
const TTable kF{"F",
                {{"ID", false, false, 0, 620},
                 {"A", true, false, -6, 36},
                 {"B", false, false, 0, 20},
                 {"G", true, false, 0, 40},
                 {"V", false, false, -200, 800},
                 {"S", true, true, 0, 0},
                 {"C", false, true, 0, 0}}};
const TTable kD{"D", {{"ID", false, false, 0, 40}, {"CAT", false, false, 0, 6}, {"NAME", false, true, 0, 0}}};
const TTable kP{"P", {{"ID", false, false, 0, 10}, {"PW", false, false, 0, 50}}};
const TTable kH{"H",
                {{"ID", false, false, 0, 300},
                 {"FID", true, false, 0, 620},
                 {"PID", false, false, 0, 10},
                 {"W", true, false, 0, 60}}};

// Each maker method returns one statement as a pair of texts that must ask the same question, and
// builds both from the same draws. All draws come from the one generator, so an added, removed or
// moved draw changes every statement made after it. A failure seen under a seed can then no longer
// be found at the same place.
class TStatementMaker {
public:
    explicit TStatementMaker(uint32_t seed) : random_(seed) {}

    // Gives 0 to count - 1, each equally likely. The count must be at least 1: count - 1 is
    // unsigned, so 0 would wrap to the largest size_t and the result would be no valid index.
    size_t Pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(random_); }
    // Pick(100) gives 0 to 99, so Chance(40) holds for the 40 values 0 to 39; 0 percent can't hold
    // and 100 can't fail.
    bool Chance(int percent) { return static_cast<int>(Pick(100)) < percent; }
    // Both ends belong to the range: Between(-6, 36) picks one of 43 offsets, 0 to 42, and adds it
    // to -6. The high end must not lie below the low one.
    int Between(int low, int high) { return low + static_cast<int>(Pick(static_cast<size_t>(high - low + 1))); }

    // A condition on one column of a table (named as alias), in both dialects.
    std::pair<std::string, std::string> Predicate(const TTable& table, const std::string& alias)
    {
        const TColumn& column = table.Columns[Pick(table.Columns.size())];
        const std::string name = alias + "." + column.Name;
        if (column.Text) {
            // One of the letters a to f, used as the start of the text, as a part of it or as the
            // whole of it, depending on the case drawn next.
            const std::string letter(1, static_cast<char>('a' + Pick(6)));
            // The NULL tests stand last so that the size of the draw can shut them out: with 4
            // choices the cases 0 to 3 are reachable, with 6 also IS NULL and, through default, IS
            // NOT NULL. A new test for every column has to go before them and raise both numbers.
            switch (Pick(column.Nullable ? 6 : 4)) {
            case 0: return Same(name + " LIKE '" + letter + "%'");
            case 1: return Same(name + " LIKE '%" + letter + "%'");
            case 2: return Same(name + " LIKE '%" + std::to_string(Pick(10)) + "'");
            case 3: return Same(name + " = '" + letter + "'");
            case 4: return Same(name + " IS NULL");
            default: return Same(name + " IS NOT NULL");
            }
        }
        // Drawn before the case is known, so the NULL tests and BETWEEN use up this draw as well
        // without showing the value.
        const std::string value = std::to_string(Between(column.Low, column.High));
        // The same arrangement as for texts: 7 choices end at case 6, and 9 add the two NULL tests
        // of a nullable column.
        switch (Pick(column.Nullable ? 9 : 7)) {
        case 0: return Same(name + " = " + value);
        // The one comparison here whose translation differs. For a row with A NULL, the engine
        // takes A <> 5 as true, while <> in sqlite3 would give unknown and drop the row; IS NOT
        // keeps it.
        case 1: return {name + " <> " + value, name + " IS NOT " + value};
        case 2: return Same(name + " < " + value);
        case 3: return Same(name + " >= " + value);
        // The upper end is the lower one plus up to a third of the column's span, so the range is
        // not reversed. For F.ID the span is 620 and the width at most 206; a low end of 600 may
        // thus reach 806, beyond High.
        case 4: {
            const int low = Between(column.Low, column.High);
            return Same(name + " BETWEEN " + std::to_string(low) + " AND " +
                        std::to_string(low + Between(0, (column.High - column.Low) / 3)));
        }
        // The three constants are drawn independently, so the list may name the same value twice;
        // a row must still come only once.
        case 5:
            return Same(name + " IN (" + value + ", " + std::to_string(Between(column.Low, column.High)) + ", " +
                        std::to_string(Between(column.Low, column.High)) + ")");
        case 6: return Same(name + " <= " + value);
        case 7: return Same(name + " IS NULL");
        default: return Same(name + " IS NOT NULL");
        }
    }

    // One or two conditions on the table, joined by AND or OR.
    std::pair<std::string, std::string> Condition(const TTable& table, const std::string& alias)
    {
        auto first = Predicate(table, alias);
        // In 60 of 100 cases the single predicate is returned without brackets. It holds no OR, so
        // callers may put AND or OR beside it as it is.
        if (Chance(60))
            return first;
        const auto second = Predicate(table, alias);
        const std::string op = Chance(50) ? " AND " : " OR ";
        // The brackets are needed because callers append this text to other conditions. Without
        // them, a OR b followed by AND c would be read as a OR (b AND c). Both dialects get the
        // same operator.
        return {"(" + first.first + op + second.first + ")", "(" + first.second + op + second.second + ")"};
    }

    // Makes a test of one F column against a sub-select, perhaps with a second condition on F, and
    // asks either for the rows or for their count and sum. The engine gets IN or NOT IN, sqlite3 a
    // correlated EXISTS.
    TDialects InSubSelect()
    {
        static const char* const outer[] = {"ID", "A", "B", "G"};
        struct TSub {
            const TTable* Table;
            const char* Name; // DE: D's columns, no rows
            const char* Column;
        };
        static const TSub subs[] = {{&kD, "D", "ID"},    {&kD, "D", "CAT"}, {&kD, "DE", "ID"}, {&kH, "H", "FID"},
                                    {&kH, "H", "W"},     {&kH, "H", "PID"}, {&kP, "P", "ID"}};
        const std::string x = std::string("F.") + outer[Pick(std::size(outer))];
        const TSub& sub = subs[Pick(std::size(subs))];
        const bool negated = Chance(40);
        const std::string column = std::string(sub.Name) + "." + sub.Column;
        std::pair<std::string, std::string> where{"", ""};
        if (Chance(60)) {
            // The two halves are shaped for different places. The engine's sub-select has a WHERE
            // only if there is a condition, whereas the EXISTS needs one in any case for the
            // correlation, so its condition goes in front of that and ends in AND.
            const auto condition = Condition(*sub.Table, sub.Name);
            where = {" WHERE " + condition.first, condition.second + " AND "};
        }
        const std::string tarnIn = x + (negated ? " NOT IN (SELECT " : " IN (SELECT ") + column + " FROM " +
                                   sub.Name + where.first + ")";
        // EXISTS is only true or false, so NOT above it is plain negation. With IS as the
        // comparison, a NULL in F.A finds a NULL in H.W, and a NULL among the rows of the
        // sub-select does not turn NOT EXISTS into unknown, as it would a NOT IN in sqlite3.
        const std::string sqliteIn = std::string(negated ? "NOT " : "") + "EXISTS (SELECT 1 FROM " + sub.Name +
                                     " WHERE " + where.second + column + " IS " + x + ")";
        std::string tarnWhere = tarnIn, sqliteWhere = sqliteIn;
        // With AND the extra condition narrows the rows of the sub-select test. With OR it lets in
        // rows that test refuses, so the planner can't find all rows through the sub-select alone.
        if (Chance(40)) {
            const auto more = Condition(kF, "F");
            const std::string op = Chance(70) ? " AND " : " OR ";
            tarnWhere = "(" + tarnIn + op + more.first + ")";
            sqliteWhere = "(" + sqliteIn + op + more.second + ")";
        }
        if (Chance(30))
            return {"SELECT COUNT(*) AS N, SUM(F.V) AS S FROM F WHERE " + tarnWhere,
                    "SELECT COUNT(*), SUM(F.V) FROM F WHERE " + sqliteWhere};
        return {"SELECT F.ID, F.V, F.S FROM F WHERE " + tarnWhere, "SELECT F.ID, F.V, F.S FROM F WHERE " + sqliteWhere};
    }

    // UPDATE or DELETE of FW through IN or NOT IN with a sub-select. Not of
    // FW itself: the engine's sub-select reads the table as the statement
    // changes it, row by row, where sqlite3's reads it as it was.
    TDialects ChangeBySubSelect()
    {
        static const char* const outer[] = {"ID", "A", "B", "G"};
        struct TSub {
            const TTable* Table;
            const char* Name;
            const char* Column;
        };
        // F may be read here because the statement changes FW, a table of its own. The sub-select
        // therefore reads rows that stand still while the statement runs.
        static const TSub subs[] = {{&kD, "D", "ID"}, {&kD, "DE", "ID"}, {&kH, "H", "FID"}, {&kH, "H", "W"},
                                    {&kF, "F", "A"},  {&kF, "F", "B"}};
        // The tested column is one of ID, A, B and G, while the UPDATE below sets V and C. A
        // changed row thus keeps the value by which the sub-select chose it.
        const std::string x = std::string("FW.") + outer[Pick(std::size(outer))];
        const TSub& sub = subs[Pick(std::size(subs))];
        const bool negated = Chance(40);
        const std::string column = std::string(sub.Name) + "." + sub.Column;
        std::pair<std::string, std::string> where{"", ""};
        if (Chance(70)) {
            const auto condition = Condition(*sub.Table, sub.Name);
            where = {" WHERE " + condition.first, condition.second + " AND "};
        }
        const std::string tarnIn = x + (negated ? " NOT IN (SELECT " : " IN (SELECT ") + column + " FROM " +
                                   sub.Name + where.first + ")";
        // The same translation as in InSubSelect: the condition first, then the correlation by IS,
        // with NOT above the two-valued EXISTS.
        const std::string sqliteIn = std::string(negated ? "NOT " : "") + "EXISTS (SELECT 1 FROM " + sub.Name +
                                     " WHERE " + where.second + column + " IS " + x + ")";
        if (Chance(50))
            return {"DELETE FROM FW WHERE " + tarnIn, "DELETE FROM FW WHERE " + sqliteIn};
        return {"UPDATE FW SET V = V + 7, C = 'u' WHERE " + tarnIn,
                "UPDATE FW SET V = V + 7, C = 'u' WHERE " + sqliteIn};
    }

    // The sets of tables the joins read: three and four tables.
    static const std::vector<std::vector<const char*>>& JoinSets()
    {
        // Every set holds F and H, and D or P or both. JoinInOrder depends on it: its select lists
        // name F and H without asking, and it groups by P.ID when D is absent. A new set must keep
        // to this.
        static const std::vector<std::vector<const char*>> sets = {
            {"D", "F", "H"}, {"F", "H", "P"}, {"D", "F", "H", "P"}};
        return sets;
    }

    // Three or four tables joined on their keys, written in any order, as a
    // list with WHERE or as JOIN ... ON.
    TDialects InnerJoin()
    {
        // A copy, since the shuffle below would otherwise reorder the shared sets.
        std::vector<const char*> order = JoinSets()[Pick(JoinSets().size())];
        std::shuffle(order.begin(), order.end(), random_);
        return JoinInOrder(order, Chance(50), Pick(4));
    }

    // The join of the tables in the order given; select picks the select
    // list: groups, aggregates, DISTINCT or plain columns.
    TDialects JoinInOrder(const std::vector<const char*>& order, bool onForm, size_t select)
    {
        // An equality between two tables. Left and Right name the tables the text mentions, so the
        // code can tell whether both are at hand without parsing it.
        struct TLink {
            const char* Left;
            const char* Right;
            const char* Text;
        };
        // The links form a chain D - F - H - P. Each has a side that is not nullable (D.ID, F.ID,
        // and both in the last), so a NULL on the other side matches nothing in either dialect and
        // the same = serves both.
        static const TLink links[] = {{"F", "D", "F.G = D.ID"}, {"H", "F", "H.FID = F.ID"}, {"H", "P", "H.PID = P.ID"}};
        // Looks at the first count tables only. With order.size() it asks whether the join has the
        // table at all, with a smaller count whether the table is already written to the left.
        const auto in = [&](const char* name, size_t count) {
            for (size_t i = 0; i < count; ++i)
                if (std::string(order[i]) == name)
                    return true;
            return false;
        };
        // Turns the sides round in half the cases, so neither side is tied to a table. In "F.G =
        // D.ID" the sign is found at 3; the text from 6 on, D.ID, comes first and the 3 characters
        // before it, F.G, last.
        const auto mirrored = [&](const TLink& link) {
            if (Chance(50))
                return std::string(link.Text);
            const std::string text = link.Text;
            const size_t eq = text.find(" = ");
            return text.substr(eq + 3) + " = " + text.substr(0, eq);
        };
        // The links go here as one text for both dialects; the filters below are pairs, since
        // their translations may differ. In the JOIN form this list stays empty because the links
        // stand in ON.
        std::vector<std::string> conditions;
        std::vector<std::pair<std::string, std::string>> filters;
        for (const char* name : order)
            if (Chance(35)) {
                // The first letter is enough to tell the four tables of the join sets apart; every
                // other letter falls through to kP.
                const TTable& table = name[0] == 'F' ? kF : name[0] == 'D' ? kD : name[0] == 'H' ? kH : kP;
                filters.push_back(Condition(table, name));
            }
        // A second link of F and H whose two sides both hold NULLs: NULL
        // finds NULL.
        if (in("F", order.size()) && in("H", order.size()) && Chance(25))
            filters.push_back({"F.A = H.W", "F.A IS H.W"});

        // JOIN ... ON where every table after the first links to one before
        // it; otherwise the list form.
        std::string tarnFrom = std::string(" FROM ") + order[0], sqliteFrom = tarnFrom;
        // Each table after the first takes its links to tables before it. For D, H, F the second
        // table H has no link to D, so onForm is cleared, the loop ends after this pass and the
        // half-made text is replaced by the list form below.
        if (onForm) {
            for (size_t i = 1; i < order.size() && onForm; ++i) {
                std::string on;
                for (const TLink& link : links)
                    if ((link.Left == std::string(order[i]) && in(link.Right, i)) ||
                        (link.Right == std::string(order[i]) && in(link.Left, i)))
                        on += (on.empty() ? "" : " AND ") + mirrored(link);
                if (on.empty())
                    onForm = false;
                tarnFrom += std::string(" JOIN ") + order[i] + " ON " + on;
            }
            sqliteFrom = tarnFrom;
        }
        // Tests onForm again rather than being an else, because the loop above may have given up
        // the JOIN form. Both FROM texts start afresh, and every link between two tables of the
        // join moves to WHERE in a random sequence.
        if (!onForm) {
            tarnFrom = sqliteFrom = " FROM ";
            for (size_t i = 0; i < order.size(); ++i)
                tarnFrom += (i ? ", " : "") + std::string(order[i]);
            sqliteFrom = tarnFrom;
            for (const TLink& link : links)
                if (in(link.Left, order.size()) && in(link.Right, order.size()))
                    conditions.push_back(mirrored(link));
            std::shuffle(conditions.begin(), conditions.end(), random_);
        }
        std::string tarnWhere, sqliteWhere;
        for (const std::string& condition : conditions) {
            tarnWhere += (tarnWhere.empty() ? " WHERE " : " AND ") + condition;
            sqliteWhere += (sqliteWhere.empty() ? " WHERE " : " AND ") + condition;
        }
        // The filters follow the links in WHERE in both forms. The first condition written, link
        // or filter, brings WHERE with it and the later ones AND.
        for (const auto& filter : filters) {
            tarnWhere += (tarnWhere.empty() ? " WHERE " : " AND ") + filter.first;
            sqliteWhere += (sqliteWhere.empty() ? " WHERE " : " AND ") + filter.second;
        }
        const bool hasD = in("D", order.size()), hasP = in("P", order.size());
        // D.CAT where D takes part, else P.ID; the join sets leave no case without either.
        const std::string group = hasD ? "D.CAT" : "P.ID";
        // The callers pass 0 to 3. Another shape needs its own case before default and a larger
        // range both in InnerJoin and in the test that runs through all orders.
        switch (select) {
        case 0:
            return {"SELECT " + group + ", COUNT(*) AS N, SUM(H.W) AS SW, MAX(F.V) AS MV" + tarnFrom + tarnWhere +
                        " GROUP BY " + group,
                    "SELECT " + group + ", COUNT(*), SUM(H.W), MAX(F.V)" + sqliteFrom + sqliteWhere + " GROUP BY " +
                        group};
        case 1:
            // No COUNT: what a joined COUNT(*) without any row gives is a
            // question of its own, not of the way the rows were found.
            return {"SELECT SUM(F.V) AS S, MIN(H.ID) AS M, MAX(F.B - H.PID) AS X" + tarnFrom + tarnWhere,
                    "SELECT SUM(F.V), MIN(H.ID), MAX(F.B - H.PID)" + sqliteFrom + sqliteWhere};
        case 2:
            return {"SELECT DISTINCT F.B, " + std::string(hasD ? "D.NAME" : "H.PID") + tarnFrom + tarnWhere,
                    "SELECT DISTINCT F.B, " + std::string(hasD ? "D.NAME" : "H.PID") + sqliteFrom + sqliteWhere};
        // The columns follow the tables present: F and H give four, D and P one more each.
        default: {
            const std::string columns =
                "F.ID, F.V, H.ID, H.W" + std::string(hasD ? ", D.NAME" : "") + (hasP ? ", P.PW" : "");
            return {"SELECT " + columns + tarnFrom + tarnWhere, "SELECT " + columns + sqliteFrom + sqliteWhere};
        }
        }
    }

    // Outer joins, most keeping only the rows without a partner.
    TDialects OuterJoin()
    {
        // In one of five cases the partner table is DE, which has no rows, so every F row of a
        // LEFT JOIN to it stays without a partner.
        const bool empty = Chance(20);
        const std::string d = empty ? "DE" : "D";
        const std::string on = Chance(50) ? "F.G = " + d + ".ID" : d + ".ID = F.G";
        // 65 percent keep the rows without a partner; the other 35 are split evenly between those
        // with one and no test at all. D.ID is not nullable, so a NULL in it after the join can
        // only mean that no partner was found.
        const std::string keep = Chance(65) ? d + ".ID IS NULL" : Chance(50) ? d + ".ID IS NOT NULL" : "";
        // A condition on the inner table alone in ON narrows the partners
        // before the join, beside a WHERE test of the joined rows.
        std::string onMore;
        if (Chance(25))
            onMore = " AND " + d + ".CAT " + (Chance(50) ? "< " : "= ") + std::to_string(Pick(6));
        std::pair<std::string, std::string> fact{"", ""};
        if (Chance(40))
            fact = Condition(kF, "F");
        // Joins the partner test and the condition on F, either of which may be empty. With
        // neither, both texts stay empty and no WHERE is written; with the second alone, the
        // result is for instance " WHERE F.B = 3". The parameter hides the outer keep, as two
        // shapes test H.ID instead.
        const auto where = [&](const std::string& keep) {
            std::pair<std::string, std::string> text{keep, keep};
            if (!fact.first.empty()) {
                text.first += (text.first.empty() ? "" : " AND ") + fact.first;
                text.second += (text.second.empty() ? "" : " AND ") + fact.second;
            }
            if (!text.first.empty()) {
                text.first = " WHERE " + text.first;
                text.second = " WHERE " + text.second;
            }
            return text;
        };
        switch (Pick(6)) {
        case 0: {
            const auto w = where(keep);
            const std::string head = "SELECT F.ID, F.V, " + d + ".NAME FROM F LEFT JOIN " + d + " ON " + on + onMore;
            return {head + w.first, head + w.second};
        }
        // The same question as the case above with the tables exchanged: F stands on the right and
        // still keeps all its rows.
        case 1: {
            const auto w = where(keep);
            const std::string head = "SELECT F.ID, F.V, " + d + ".NAME FROM " + d + " RIGHT JOIN F ON " + on + onMore;
            return {head + w.first, head + w.second};
        }
        case 2: {
            const auto w = where(Chance(70) ? "H.ID IS NULL" : "");
            const std::string head = std::string("SELECT F.ID, H.ID, H.W FROM F LEFT JOIN H ON ") +
                                     (Chance(50) ? "F.ID = H.FID" : "H.FID = F.ID");
            return {head + w.first, head + w.second};
        }
        case 3: {
            // Dimension rows no fact row refers to.
            std::string text = "SELECT " + d + ".ID, " + d + ".NAME, F.ID FROM " + d + " LEFT JOIN F ON " + d +
                               ".ID = F.G" + (Chance(60) ? " WHERE F.ID IS NULL" : "");
            return {text, text};
        }
        // An inner join first, then an outer one: the F rows without a partner in the first table
        // are gone before H is looked up. With DE nothing is left to look up.
        case 4: {
            const auto w = where(Chance(70) ? "H.ID IS NULL" : "");
            const std::string head = "SELECT F.ID, " + d + ".CAT, H.ID FROM F JOIN " + d + " ON " + on +
                                     " LEFT JOIN H ON F.ID = H.FID";
            return {head + w.first, head + w.second};
        }
        default: {
            const auto w = where(keep);
            const std::string head = " FROM F LEFT JOIN " + d + " ON " + on + onMore;
            return {"SELECT SUM(F.V) AS S, MAX(F.ID) AS M" + head + w.first,
                    "SELECT SUM(F.V), MAX(F.ID)" + head + w.second};
        }
        }
    }

    TDialects Distinct()
    {
        static const char* const columns[] = {"F.A", "F.B", "F.G", "F.S", "F.C", "F.B + F.G", "F.B * 2"};
        // The same column may be drawn twice. The list then repeats it, which must not change
        // which rows count as equal.
        std::vector<std::string> chosen;
        const size_t count = 1 + Pick(3);
        for (size_t i = 0; i < count; ++i)
            chosen.push_back(columns[Pick(std::size(columns))]);
        std::string list;
        for (const std::string& column : chosen)
            list += (list.empty() ? "" : ", ") + column;
        std::pair<std::string, std::string> where{"", ""};
        if (Chance(50)) {
            const auto condition = Condition(kF, "F");
            where = {" WHERE " + condition.first, " WHERE " + condition.second};
        }
        // The condition already begins with " WHERE ", which is 7 characters long. substr(7) cuts
        // it off so that the rest can follow AND behind the link. A condition with OR stands in
        // its own brackets and so can't escape the link.
        if (Chance(25))
            return {"SELECT DISTINCT " + list + ", D.CAT FROM F, D WHERE F.G = D.ID" +
                        (where.first.empty() ? "" : " AND " + where.first.substr(7)),
                    "SELECT DISTINCT " + list + ", D.CAT FROM F, D WHERE F.G = D.ID" +
                        (where.second.empty() ? "" : " AND " + where.second.substr(7))};
        return {"SELECT DISTINCT " + list + " FROM F" + where.first,
                "SELECT DISTINCT " + list + " FROM F" + where.second};
    }

    TDialects GroupBy()
    {
        static const char* const keys[] = {"F.B", "F.G", "F.A", "F.S", "F.C"};
        std::string key = keys[Pick(std::size(keys))];
        if (Chance(40)) {
            const std::string second = keys[Pick(std::size(keys))];
            // A second key equal to the first is dropped and the statement groups by one column.
            if (second != key)
                key += ", " + second;
        }
        std::pair<std::string, std::string> where{"", ""};
        if (Chance(40)) {
            const auto condition = Condition(kF, "F");
            where = {" WHERE " + condition.first, " WHERE " + condition.second};
        }
        std::string having;
        // One draw in five leaves out HAVING. COUNT(*) > 0, possible in the first case, holds for
        // every group and so must drop none.
        switch (Pick(5)) {
        case 0: having = " HAVING COUNT(*) > " + std::to_string(Pick(4)); break;
        case 1: having = " HAVING SUM(F.V) > " + std::to_string(Between(-200, 2000)); break;
        case 2: having = " HAVING MAX(F.V) < " + std::to_string(Between(0, 800)); break;
        case 3: having = " HAVING MIN(F.A) >= " + std::to_string(Between(-5, 30)); break;
        default: break;
        }
        return {"SELECT " + key + ", COUNT(*) AS N, SUM(F.V) AS SV, MIN(F.A) AS MA, MAX(F.V) AS XV FROM F" +
                    where.first + " GROUP BY " + key + having,
                "SELECT " + key + ", COUNT(*), SUM(F.V), MIN(F.A), MAX(F.V) FROM F" + where.second + " GROUP BY " +
                    key + having};
    }

    // Aggregates of arithmetic, under an equality filter or another.
    TDialects ExpressionAggregates()
    {
        // The second text differs where the dialects do. SUM(F.V / 4) needs 4.0 for sqlite3, which
        // divides whole numbers to a whole number: 7 / 4 would give 1 there, but 1.75 in the
        // engine. IF ... THEN ... ELSE becomes CASE.
        static const std::pair<const char*, const char*> expressions[] = {
            {"SUM(F.V * 2 + F.B)", "SUM(F.V * 2 + F.B)"},
            {"MIN(F.V - F.B)", "MIN(F.V - F.B)"},
            {"MAX(F.B * 3 - F.V)", "MAX(F.B * 3 - F.V)"},
            {"SUM(F.A + F.V)", "SUM(F.A + F.V)"},
            {"SUM(F.V / 4)", "SUM(F.V / 4.0)"},
            {"MAX(F.A * F.B)", "MAX(F.A * F.B)"},
            {"SUM(IF(F.B > 10 THEN F.V ELSE 0 - F.V))", "SUM(CASE WHEN F.B > 10 THEN F.V ELSE 0 - F.V END)"},
        };
        std::string tarn, sqlite;
        const size_t count = 1 + Pick(3);
        // An expression may come twice; the number in its alias, E0, E1 and so on, keeps the names
        // in the engine's list apart.
        for (size_t i = 0; i < count; ++i) {
            const auto& e = expressions[Pick(std::size(expressions))];
            tarn += (tarn.empty() ? "" : ", ") + std::string(e.first) + " AS E" + std::to_string(i);
            sqlite += (sqlite.empty() ? "" : ", ") + std::string(e.second);
        }
        // Pick(22) gives 0 to 21 and so goes one past the High of B. An equality that meets no row
        // is wanted too, for the aggregates of nothing.
        std::string where;
        switch (Pick(3)) {
        case 0: where = " WHERE F.B = " + std::to_string(Pick(22)); break;
        case 1: where = " WHERE F.G = " + std::to_string(Pick(40)); break;
        default: where = " WHERE F.A = " + std::to_string(Between(-6, 36)); break;
        }
        // The grouped form leaves out the filter just drawn. Its AVG needs no COALESCE: a group
        // has at least one row, and F.V is not nullable.
        if (Chance(35))
            return {"SELECT F.B, " + tarn + ", AVG(F.V) AS AV FROM F GROUP BY F.B",
                    "SELECT F.B, " + sqlite + ", AVG(F.V) FROM F GROUP BY F.B"};
        // Without a row the count is 0 (one table) and AVG 0.
        return {"SELECT COUNT(*) AS N, " + tarn + ", AVG(F.A) AS AV FROM F" + where,
                "SELECT COUNT(*), " + sqlite + ", COALESCE(AVG(F.A), 0) FROM F" + where};
    }

    TDialects OrderTop()
    {
        static const char* const keys[] = {"F.V", "F.B", "F.A", "F.G", "F.S", "F.C"};
        const std::string key = keys[Pick(std::size(keys))];
        const std::string direction = Chance(50) ? " DESC" : "";
        const std::string top = std::to_string(1 + Pick(40));
        std::pair<std::string, std::string> where{"", ""};
        if (Chance(40)) {
            const auto condition = Condition(kF, "F");
            where = {" WHERE " + condition.first, " WHERE " + condition.second};
        }
        // Only the first shape sets KeyColumns. The others add F.ID as a further sort key, which
        // settles the order of rows with the same first key as long as no ID repeats, so their
        // whole rows can be compared.
        TDialects statement;
        switch (Pick(4)) {
        case 0:
            // Ties at the cut: which of the tied rows come is not defined,
            // the keys in their order are.
            statement = {"SELECT " + key + ", F.ID FROM F" + where.first + " ORDER BY " + key + direction +
                             " TOP " + top,
                         "SELECT " + key + ", F.ID FROM F" + where.second + " ORDER BY " + key + direction + " LIMIT " +
                             top};
            statement.KeyColumns = 1;
            break;
        case 1:
            statement = {"SELECT F.ID, D.NAME, F.V FROM F, D WHERE F.G = D.ID ORDER BY D.NAME" + direction +
                             ", F.ID TOP " + top,
                         "SELECT F.ID, D.NAME, F.V FROM F, D WHERE F.G = D.ID ORDER BY D.NAME" + direction +
                             ", F.ID LIMIT " + top};
            break;
        case 2:
            statement = {"SELECT " + key + ", F.ID, F.S FROM F" + where.first + " ORDER BY " + key + direction +
                             ", F.ID",
                         "SELECT " + key + ", F.ID, F.S FROM F" + where.second + " ORDER BY " + key + direction +
                             ", F.ID"};
            break;
        default:
            statement = {"SELECT " + key + ", F.ID, F.V FROM F" + where.first + " ORDER BY " + key + direction +
                             ", F.ID DESC TOP " + top,
                         "SELECT " + key + ", F.ID, F.V FROM F" + where.second + " ORDER BY " + key + direction +
                             ", F.ID DESC LIMIT " + top};
        }
        // Set for all four shapes, after the switch, because each of them has an ORDER BY.
        statement.Ordered = true;
        return statement;
    }

    TDialects InsertSelect()
    {
        static const std::pair<const char*, const char*> numbers[] = {
            {"F.V * 3 - F.B", "F.V * 3 - F.B"}, {"F.A - F.B", "F.A - F.B"}, {"F.B * F.B + 1", "F.B * F.B + 1"}};
        // The engine joins texts with +, which in sqlite3 is arithmetic, hence the || there. C and
        // D.NAME are not nullable, so no text joined here meets a NULL.
        static const std::pair<const char*, const char*> texts[] = {
            {"UPPER(F.C) + '-' + SUBSTRING(F.C FROM 2 FOR 3)", "upper(F.C) || '-' || substr(F.C, 2, 3)"},
            {"LOWER(F.C) + F.C", "lower(F.C) || F.C"},
            {"SUBSTRING(F.C FROM 1 FOR 2) + 'x'", "substr(F.C, 1, 2) || 'x'"}};
        const auto& number = numbers[Pick(std::size(numbers))];
        const auto& text = texts[Pick(std::size(texts))];
        std::pair<std::string, std::string> where{"", ""};
        if (Chance(70)) {
            const auto condition = Condition(kF, "F");
            where = {" WHERE " + condition.first, " WHERE " + condition.second};
        }
        // Reads the new rows from a join, again cutting the 7 characters of " WHERE " so that the
        // condition can follow the link.
        if (Chance(25))
            return {"INSERT INTO X (ID, N, T) SELECT F.ID + 1000, " + std::string(number.first) +
                        ", D.NAME + F.C FROM F, D WHERE F.G = D.ID" +
                        (where.first.empty() ? "" : " AND " + where.first.substr(7)),
                    "INSERT INTO X (ID, N, T) SELECT F.ID + 1000, " + std::string(number.second) +
                        ", D.NAME || F.C FROM F, D WHERE F.G = D.ID" +
                        (where.second.empty() ? "" : " AND " + where.second.substr(7))};
        return {"INSERT INTO X (ID, N, T) SELECT F.ID + 1000, " + std::string(number.first) + ", " + text.first +
                    " FROM F" + where.first,
                "INSERT INTO X (ID, N, T) SELECT F.ID + 1000, " + std::string(number.second) + ", " + text.second +
                    " FROM F" + where.second};
    }

    // DELETE and UPDATE of ranges of FW, some moving the indexed value the
    // range is read by.
    TDialects RangeChange()
    {
        const int low = Between(0, 600);
        // Starts at 0 to 600 and is at most 200 wide, so the farthest range is 600 AND 800 and one
        // near the end may hold few rows or none.
        const std::string range = std::to_string(low) + " AND " + std::to_string(low + Between(0, 200));
        std::pair<std::string, std::string> where;
        switch (Pick(5)) {
        case 0: where = Same("FW.ID BETWEEN " + range); break;
        case 1: where = Same("FW.ID > " + std::to_string(low) + " AND FW.ID <= " + std::to_string(low + 150)); break;
        // The two ends are drawn independently and may be reversed. BETWEEN 15 AND 4 holds for no
        // value, and the statement must then leave the table as it is.
        case 2: where = Same("FW.B BETWEEN " + std::to_string(Pick(20)) + " AND " + std::to_string(Pick(25))); break;
        case 3: where = Same("FW.A < " + std::to_string(Between(-6, 36))); break;
        default: {
            const auto condition = Condition(kF, "FW");
            where = condition;
        }
        }
        switch (Pick(6)) {
        case 0: return {"DELETE FROM FW WHERE " + where.first, "DELETE FROM FW WHERE " + where.second};
        case 1:
            return {"UPDATE FW SET V = V * 2 - 1 WHERE " + where.first,
                    "UPDATE FW SET V = V * 2 - 1 WHERE " + where.second};
        // Moves the column that the range may be read by. With B BETWEEN 4 AND 9, a row at 5 goes
        // to 8 and is still inside the range, yet it must be changed once, not again when it is
        // met at its new place.
        case 2:
            return {"UPDATE FW SET B = B + 3 WHERE " + where.first, "UPDATE FW SET B = B + 3 WHERE " + where.second};
        // Each row moves to the next ID, which in a run of consecutive IDs another row may still
        // hold at that moment. The sequence in which the rows are changed therefore matters here.
        case 3:
            return {"UPDATE FW SET ID = ID + 1 WHERE " + where.first,
                    "UPDATE FW SET ID = ID + 1 WHERE " + where.second};
        case 4:
            return {"UPDATE FW SET A = NULL, S = C + 'z' WHERE " + where.first,
                    "UPDATE FW SET A = NULL, S = C || 'z' WHERE " + where.second};
        default:
            return {"UPDATE FW SET A = B - 2 WHERE " + where.first, "UPDATE FW SET A = B - 2 WHERE " + where.second};
        }
    }

private:
    // For text that means the same in both dialects.
    static std::pair<std::string, std::string> Same(const std::string& text) { return {text, text}; }

    std::mt19937 random_;
};

struct TConstruct {
    const char* Name;
    // A pointer to a maker method without arguments, so that RunRandom can call every construct in
    // the same way on its one maker.
    TDialects (TStatementMaker::*Make)();
    // The statement changes FW or X: the answer is the table afterwards.
    const char* Changed;
};

// RunRandom works through the table from top to bottom with one generator. A construct added at
// the end leaves the statements before it as they were; one put in between changes all that
// follow.
const TConstruct kConstructs[] = {
    {"IN sub-select", &TStatementMaker::InSubSelect, nullptr},
    {"UPDATE/DELETE by sub-select", &TStatementMaker::ChangeBySubSelect, "FW"},
    {"inner join", &TStatementMaker::InnerJoin, nullptr},
    {"outer join", &TStatementMaker::OuterJoin, nullptr},
    {"DISTINCT", &TStatementMaker::Distinct, nullptr},
    {"GROUP BY", &TStatementMaker::GroupBy, nullptr},
    {"aggregates of expressions", &TStatementMaker::ExpressionAggregates, nullptr},
    {"ORDER BY", &TStatementMaker::OrderTop, nullptr},
    {"INSERT ... SELECT", &TStatementMaker::InsertSelect, "X"},
    {"range change", &TStatementMaker::RangeChange, "FW"},
};

// Runs a number of statements of every construct on tables of the shape and
// reports the statements whose answers differ.
void RunRandom(const TShape& shape, uint32_t seed, int perConstruct)
{
    TDifferentialDatabases databases;
    databases.Load(shape, seed);
    // The statements get a seed derived from that of the rows but different from it: 4711 for the
    // rows gives 32978 here.
    TStatementMaker maker(seed * 7 + 1);
    std::vector<std::string> failures;
    int answered = 0, total = 0;
    for (const TConstruct& construct : kConstructs)
        for (int i = 0; i < perConstruct; ++i) {
            const TDialects made = (maker.*construct.Make)();
            const bool insert = made.Tarn.starts_with("INSERT");
            // INSERT takes no NOJOINOPTIMIZE.
            std::vector<TDialects> runs{made};
            // Every statement but INSERT is run twice, as made and in its written order. Both runs
            // come from the same draws, so a mismatch in just one of them points to the planner's
            // choice.
            if (!insert)
                runs.push_back(WrittenOrder(made));
            for (const TDialects& statement : runs) {
                TRows tarn, sqlite;
                // A copy, because the two comparison settings are changed below for statements
                // that alter a table.
                TDialects compared = statement;
                if (construct.Changed) {
                    // Called before each run and not once per statement: otherwise the second run
                    // would start from the rows the first one has already changed.
                    databases.ResetWorkingCopies();
                    tarn = databases.Tarn(statement.Tarn);
                    sqlite = databases.Sqlite(statement.Sqlite);
                    // A failure on either side is the answer; else the table.
                    if (tarn.empty() && sqlite.empty()) {
                        // Reached when both sides gave nothing back for the change itself. The
                        // whole table is read, so a row changed by mistake shows up as well as one
                        // that was missed.
                        const std::string all = std::string("SELECT * FROM ") + construct.Changed;
                        tarn = databases.Tarn(all);
                        sqlite = databases.Sqlite(all);
                    }
                    // The SELECT * above has no ORDER BY, so the rows are compared without regard
                    // to their order and without key columns.
                    compared.Ordered = false;
                    compared.KeyColumns = 0;
                } else {
                    tarn = databases.Tarn(statement.Tarn);
                    sqlite = databases.Sqlite(statement.Sqlite);
                }
                ++total;
                // Counts by sqlite3's answer, which does not depend on the engine under test. For
                // a changing statement that answer is the table afterwards.
                answered += sqlite.empty() ? 0 : 1;
                // Keeps the first ten mismatches so that the message stays readable. The runs
                // after them are still made and counted.
                if (!SameAnswer(compared, tarn, sqlite) && failures.size() < 10)
                    failures.push_back(std::string(construct.Name) + ": " + statement.Tarn + "\n    sqlite3: " +
                                       statement.Sqlite + "\n    engine " + Shown(tarn) + "\n    sqlite3 " +
                                       Shown(sqlite));
            }
        }
    EXPECT_TRUE(failures.empty()) << [&] {
        std::string text;
        for (const std::string& failure : failures)
            text += failure + "\n";
        return text;
    }();
    // Most answers must hold rows, or the comparison proves little.
    if (shape.FactRows > 0) {
        // With 60 statements per construct there are 1140 runs, two for each of nine constructs
        // and one for INSERT, so more than 570 must hold rows. Without fact rows most answers are
        // rightly empty and the check is left out.
        EXPECT_GT(answered, total / 2);
    }
}

// Every FROM order of every set of joined tables, as a list and with JOIN ...
// ON, with each kind of select list.
TEST(TarnSqlPlannerDifferentialRandom, JoinsInEveryFromOrder)
{
    TDifferentialDatabases databases;
    databases.Load(TShape{}, 31);
    TStatementMaker maker(77);
    std::vector<std::string> failures;
    // Taken by value, since sorting and permuting must not touch the shared sets. Three tables
    // give 6 orders and four give 24, so the sets make 36 orders, each with 2 forms and 4 select
    // lists, or 288 statements.
    for (std::vector<const char*> order : TStatementMaker::JoinSets()) {
        // next_permutation ends at the last order in sequence, so it reaches all of them only from
        // the sorted one. The names are compared as strings because < on the pointers would
        // compare addresses; both calls need the same comparison.
        std::sort(order.begin(), order.end(), [](const char* a, const char* b) { return std::string(a) < b; });
        do {
            for (const bool onForm : {false, true})
                for (size_t select = 0; select < 4; ++select) {
                    // The order, form and select list are fixed here, but filters and mirrored
                    // links are still drawn. An order that can't be written with JOIN falls back
                    // to the list form and so tests that form again with other draws.
                    const TDialects made = maker.JoinInOrder(order, onForm, select);
                    for (const TDialects& statement : {made, WrittenOrder(made)}) {
                        const TRows tarn = databases.Tarn(statement.Tarn);
                        const TRows sqlite = databases.Sqlite(statement.Sqlite);
                        if (!SameAnswer(statement, tarn, sqlite) && failures.size() < 10)
                            failures.push_back(statement.Tarn + "\n    engine " + Shown(tarn) + "\n    sqlite3 " +
                                               Shown(sqlite));
                    }
                }
        } while (std::next_permutation(order.begin(), order.end(),
                                       [](const char* a, const char* b) { return std::string(a) < b; }));
    }
    EXPECT_TRUE(failures.empty()) << [&] {
        std::string text;
        for (const std::string& failure : failures)
            text += failure + "\n";
        return text;
    }();
}

TEST(TarnSqlPlannerDifferentialRandom, TablesWithNullsAndGaps)
{
    RunRandom(TShape{}, 20261215, 60);
}

TEST(TarnSqlPlannerDifferentialRandom, FewValuesManyDuplicates)
{
    // Few distinct values and 30 percent NULLs make large groups, many ties and joins with many
    // partners for a row.
    TShape shape;
    shape.FactRows = 250;
    shape.DimensionRows = 6;
    shape.SecondFactRows = 300;
    shape.PRows = 3;
    shape.NullPercent = 30;
    shape.BValues = 4;
    RunRandom(shape, 4711, 60);
}

TEST(TarnSqlPlannerDifferentialRandom, NoNulls)
{
    // No NULLs among the rows, though the statements still ask for them: IS NULL is drawn by the
    // column descriptions, not by the shape.
    TShape shape;
    shape.FactRows = 200;
    shape.DimensionRows = 40;
    shape.SecondFactRows = 150;
    shape.PRows = 10;
    shape.NullPercent = 0;
    shape.BValues = 50;
    RunRandom(shape, 99, 60);
}

TEST(TarnSqlPlannerDifferentialRandom, EmptyFactTables)
{
    // F and H are empty while D and P hold rows, so joins, aggregates and changes meet nothing on
    // the fact side and the partner side still has something to offer.
    TShape shape;
    shape.FactRows = 0;
    shape.SecondFactRows = 0;
    shape.DimensionRows = 5;
    shape.PRows = 2;
    RunRandom(shape, 5, 25);
}

} // namespace
} // namespace tarn::test::sqlplanner
