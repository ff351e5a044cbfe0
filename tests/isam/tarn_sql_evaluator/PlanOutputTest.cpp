// tarnctl sql --plan prints after each statement the way its run took: the
// tables in driving order with their filters and links, the steps that
// gathered the rows, and the rows read, tested and produced.
#include "isam/tarn_tables/TablesTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace tarn::test {
namespace {

struct TPlanCase {
    const char* Statement;
    std::vector<const char*> Lines; // each must appear in the plan's output
};

class TarnSqlEvaluatorPlan : public ::testing::Test {
protected:
    TTablesFolder Folder;

    std::string Run(const std::string& script, bool plan = true)
    {
        const std::string file = Folder.File("script.sql");
        std::ofstream(file, std::ios::binary) << script;
        return RunCommand(Quoted(TarnCtlPath()) + " sql " + (plan ? "--plan " : "") + Quoted(Folder.Path()) + " " +
                          Quoted(file) + " 2>&1 </dev/null")
            .Output;
    }
};

TEST_F(TarnSqlEvaluatorPlan, EachStatementShowsItsTablesStepsAndRows)
{
    std::string setup = "CREATE TABLE T (ID INTEGER, K INTEGER, G INTEGER, S CHAR(8), PRIMARY KEY (ID));\n"
                        "CREATE INDEX BYK ON T (K);\n"
                        "CREATE TABLE J (ID INTEGER, W INTEGER, PRIMARY KEY (ID));\n";
    for (int i = 1; i <= 40; ++i)
        setup += "INSERT INTO T VALUES (" + std::to_string(i) + ", " + std::to_string(i % 10) + ", " +
                 std::to_string(i % 4) + ", 'n" + std::to_string(i % 7) + "');\n";
    for (int i = 1; i <= 5; ++i)
        setup += "INSERT INTO J VALUES (" + std::to_string(i) + ", " + std::to_string(i * 3) + ");\n";
    ASSERT_EQ(Run(setup, false).find("rror"), std::string::npos);

    const TPlanCase cases[] = {
        {"SELECT COUNT(*) FROM T WHERE K = 3", {"plan\ttable T\tdriving\t", "plan\tstep COUNT(*) counted by the index"}},
        {"SELECT ID FROM T WHERE K > 7",
         {"plan\ttable T\tdriving\tfilters by index 1, row by row 0", "plan\trows read 8, tested 0, produced 8"}},
        // The walk hands only the records its row conditions hold for.
        {"SELECT ID FROM T WHERE G = 1 AND S <> 'n1'",
         {"plan\tstep row conditions decided in the walk", "plan\trows read 8, tested 8, produced 8"}},
        {"SELECT G, COUNT(*) AS N FROM T GROUP BY G", {"plan\tstep hash groups", "produced 40"}},
        {"SELECT ID, G FROM T ORDER BY G DESC, ID TOP 3", {"plan\tstep top-n heap", "produced 40"}},
        {"SELECT DISTINCT G FROM T", {"plan\tstep hash groups"}},
        {"SELECT SUM(J.W), SUM(T.G) FROM T, J WHERE T.K = J.ID",
         {"plan\ttable J\tdriving\t", "plan\ttable T\thash\t", "plan\tstep aggregates folded in place"}},
        // Nothing of T read but the link's key: its rows are counted.
        {"SELECT SUM(J.W) FROM T, J WHERE T.K = J.ID", {"plan\ttable T\tindex count\t", "produced 20"}},
        {"UPDATE T SET G = G + 1 WHERE K < 2", {"plan\tstep rows updated", "produced 8"}},
        // A change of one table decides its row condition in the walk too.
        {"DELETE FROM T WHERE G = 2",
         {"plan\tstep row conditions decided in the walk", "plan\tstep rows deleted",
          "rows read 10, tested 10, produced 10"}},
    };
    for (const TPlanCase& c : cases) {
        const std::string output = Run(std::string(c.Statement) + ";\n");
        for (const char* line : c.Lines)
            EXPECT_NE(output.find(line), std::string::npos) << c.Statement << "\n" << output;
        EXPECT_NE(output.find("plan\trows read "), std::string::npos) << c.Statement << "\n" << output;
    }
    // Without the option the output is as it always was.
    EXPECT_EQ(Run("SELECT COUNT(*) FROM T WHERE K = 3;\n", false).find("plan"), std::string::npos);
}

} // namespace
} // namespace tarn::test
