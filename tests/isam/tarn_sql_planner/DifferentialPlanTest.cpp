// tarnctl sql --plan beside the statements the differential tests compare:
// every plan line has its form, each block names the tables of its run once
// each, the first as the driving one and every other with the way it is
// reached, and ends with its row counts; with NOJOINOPTIMIZE the tables stand
// in the written order. Which way a link takes and which table drives
// otherwise is the planner's to choose and is not pinned here.
#include "isam/tarn_tables/TablesTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tarn::test {
namespace {

struct TPlanBlock {
    std::vector<std::string> Tables; // in the printed order
    std::vector<std::string> Links;
    long long Produced = -1;
};

struct TPlanRun {
    std::vector<TPlanBlock> Blocks;
    std::vector<std::string> Malformed;
    size_t ResultRows = 0; // lines of the answer after its header
    std::string Output;
};

// Splits tarnctl's output of one statement into its answer and its plan.
TPlanRun ReadPlan(const std::string& output)
{
    static const std::regex table(R"(^plan\ttable (\S+)\t([a-z][a-z -]*)\tfilters by index \d+, row by row \d+$)");
    static const std::regex step(R"(^plan\tstep \S.*$)");
    static const std::regex rows(R"(^plan\trows read (\d+), tested (\d+), produced (\d+)\t)"
                                 R"(setup [0-9.]+ ms, rows [0-9.]+ ms, finish [0-9.]+ ms$)");
    TPlanRun run;
    run.Output = output;
    std::istringstream lines(output);
    std::string line;
    TPlanBlock block;
    bool header = true;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (!line.starts_with("plan")) {
            if (!line.empty() && run.Blocks.empty() && block.Tables.empty()) {
                if (!header && !line.starts_with("OK"))
                    ++run.ResultRows;
                header = false;
            }
            continue;
        }
        if (std::regex_match(line, match, table)) {
            block.Tables.push_back(match[1]);
            block.Links.push_back(match[2]);
        } else if (std::regex_match(line, match, rows)) {
            block.Produced = std::stoll(match[3]);
            run.Blocks.push_back(block);
            block = {};
        } else if (!std::regex_match(line, step)) {
            run.Malformed.push_back(line);
        }
    }
    if (!block.Tables.empty())
        run.Malformed.push_back("a block without its row counts");
    return run;
}

struct TPlanCase {
    const char* Statement;
    // The tables of the statement's own block; in this order with
    // NOJOINOPTIMIZE.
    std::vector<const char*> Tables;
    // Tables of sub-selects, wherever the plan shows them.
    std::vector<const char*> Others;
    // The rows the statement's run produced (joined rows a group fold
    // took, rows changed) and the rows of its answer (-1: the same).
    long long Rows;
    long long Answer = -1;
};

class TarnSqlPlannerDifferentialPlan : public ::testing::Test {
protected:
    TTablesFolder Folder;

    std::string Run(const std::string& script, bool plan)
    {
        const std::string file = Folder.File("script.sql");
        std::ofstream(file, std::ios::binary) << script;
        return RunCommand(Quoted(TarnCtlPath()) + " sql " + (plan ? "--plan " : "") + Quoted(Folder.Path()) + " " +
                          Quoted(file) + " 2>&1 </dev/null")
            .Output;
    }
};

TEST_F(TarnSqlPlannerDifferentialPlan, EachRunShowsItsTablesInOrderWithTheirLinks)
{
    // F: 60 rows, G reaches D (10 rows) for the first 50; H: 20 rows, FID
    // reaches F for the even ones; P: 3 rows.
    std::string setup = "CREATE TABLE F (ID INTEGER, G INTEGER, V INTEGER, PRIMARY KEY (ID));\n"
                        "CREATE INDEX FG ON F (G);\n"
                        "CREATE TABLE D (ID INTEGER, CAT INTEGER, PRIMARY KEY (ID));\n"
                        "CREATE TABLE H (ID INTEGER, FID INTEGER, PID INTEGER, PRIMARY KEY (ID));\n"
                        "CREATE INDEX HFID ON H (FID);\n"
                        "CREATE TABLE P (ID INTEGER, PW INTEGER, PRIMARY KEY (ID));\n";
    for (int i = 1; i <= 60; ++i)
        setup += "INSERT INTO F VALUES (" + std::to_string(i) + ", " + std::to_string(i <= 50 ? 1 + i % 10 : 99) +
                 ", " + std::to_string(i * 3) + ");\n";
    for (int i = 1; i <= 10; ++i)
        setup += "INSERT INTO D VALUES (" + std::to_string(i) + ", " + std::to_string(i % 3) + ");\n";
    for (int i = 1; i <= 20; ++i)
        setup += "INSERT INTO H VALUES (" + std::to_string(i) + ", " + std::to_string(i % 2 ? 1000 + i : i) + ", " +
                 std::to_string(1 + i % 3) + ");\n";
    for (int i = 1; i <= 3; ++i)
        setup += "INSERT INTO P VALUES (" + std::to_string(i) + ", " + std::to_string(i * 7) + ");\n";
    ASSERT_EQ(Run(setup, false).find("rror"), std::string::npos);

    const TPlanCase cases[] = {
        {"SELECT F.ID, D.CAT, H.ID FROM H JOIN F ON H.FID = F.ID JOIN D ON F.G = D.ID", {"H", "F", "D"}, {}, 10},
        {"SELECT F.ID, D.CAT, H.ID FROM F, D, H WHERE H.FID = F.ID AND F.G = D.ID", {"F", "D", "H"}, {}, 10},
        {"SELECT F.ID, D.CAT, H.ID FROM D, H, F WHERE D.ID = F.G AND F.ID = H.FID", {"D", "F", "H"}, {}, 10},
        {"SELECT F.ID, D.CAT, H.ID, P.PW FROM P, H, F, D WHERE P.ID = H.PID AND H.FID = F.ID AND F.G = D.ID",
         {"P", "H", "F", "D"}, {}, 10},
        {"SELECT D.CAT, COUNT(*) AS N FROM H, F, D WHERE H.FID = F.ID AND F.G = D.ID GROUP BY D.CAT",
         {"H", "F", "D"}, {}, 10, 3},
        {"SELECT F.ID FROM F LEFT JOIN H ON F.ID = H.FID WHERE H.ID IS NULL", {"F", "H"}, {}, 50},
        {"SELECT F.ID FROM D RIGHT JOIN F ON D.ID = F.G WHERE D.ID IS NULL", {"F", "D"}, {}, 10},
        {"SELECT F.ID FROM F WHERE F.ID IN (SELECT H.FID FROM H)", {"F"}, {"H"}, 10},
        {"DELETE FROM F WHERE F.G NOT IN (SELECT D.ID FROM D)", {"F"}, {"D"}, 10},
        {"UPDATE F SET V = V + 1 WHERE F.ID IN (SELECT H.FID FROM H WHERE H.PID = 2)", {"F"}, {"H"}, 3},
    };
    for (const TPlanCase& c : cases)
        for (const bool written : {true, false}) {
            const std::string statement = std::string(c.Statement) + (written ? " NOJOINOPTIMIZE" : "");
            // Each run on the tables as set up: the changing statements run
            // in a transaction rolled back after.
            const bool changes = !statement.starts_with("SELECT");
            const TPlanRun run = ReadPlan(
                Run(changes ? "START TRANSACTION;\n" + statement + ";\nROLLBACK;\n" : statement + ";\n", true));
            SCOPED_TRACE(statement + "\n" + run.Output);
            EXPECT_TRUE(run.Malformed.empty()) << run.Malformed.front();
            ASSERT_FALSE(run.Blocks.empty());

            // The statement's own block: the one naming its first table as
            // written; with NOJOINOPTIMIZE in the written order.
            const auto own = std::find_if(run.Blocks.begin(), run.Blocks.end(), [&](const TPlanBlock& block) {
                return std::find(block.Tables.begin(), block.Tables.end(), c.Tables.front()) != block.Tables.end();
            });
            ASSERT_NE(own, run.Blocks.end());
            for (const TPlanBlock& block : run.Blocks) {
                if (block.Tables.empty())
                    continue;
                EXPECT_EQ(block.Links.front(), "driving");
                for (size_t i = 1; i < block.Links.size(); ++i)
                    EXPECT_NE(block.Links[i], "driving") << block.Tables[i];
                std::vector<std::string> sorted = block.Tables;
                std::sort(sorted.begin(), sorted.end());
                EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a table twice";
            }
            const std::vector<std::string> expected(c.Tables.begin(), c.Tables.end());
            if (written && c.Others.empty()) {
                EXPECT_EQ(own->Tables, expected);
            } else {
                // Every table of the statement, and a sub-select's where the
                // planner takes it into the same run.
                for (const std::string& name : expected)
                    EXPECT_NE(std::find(own->Tables.begin(), own->Tables.end(), name), own->Tables.end()) << name;
                for (const std::string& name : own->Tables)
                    EXPECT_TRUE(std::find(expected.begin(), expected.end(), name) != expected.end() ||
                                std::find(c.Others.begin(), c.Others.end(), name) != c.Others.end())
                        << name;
            }
            for (const char* other : c.Others)
                EXPECT_TRUE(std::any_of(run.Blocks.begin(), run.Blocks.end(), [&](const TPlanBlock& block) {
                    return std::find(block.Tables.begin(), block.Tables.end(), other) != block.Tables.end();
                })) << other;
            EXPECT_TRUE(std::any_of(run.Blocks.begin(), run.Blocks.end(),
                                    [&](const TPlanBlock& block) { return block.Produced == c.Rows; }))
                << "no block produced " << c.Rows;
            if (!changes) {
                EXPECT_EQ(static_cast<long long>(run.ResultRows), c.Answer < 0 ? c.Rows : c.Answer);
            }
        }
}

} // namespace
} // namespace tarn::test
