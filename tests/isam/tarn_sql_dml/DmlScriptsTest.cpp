// Scripts of INSERT, UPDATE, DELETE and table definitions from
// dml_cases.tsv, run through tarnctl sql and, on the same CSV rows, through
// sqlite3: after every statement the rows it changed and the check query's
// rows must be equal.
#include "isam/tarn_sql_select/SqlSelectSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tarn::test::sqlselect {
namespace {

struct TDmlCase {
    std::string Id, TarnScript, SqliteScript, Check;
};

// gtest finds this overload by argument-dependent lookup and prints the case's Id instead of the
// struct's raw bytes.
void PrintTo(const TDmlCase& c, std::ostream* out) { *out << c.Id; }

std::vector<TDmlCase> LoadCases()
{
    std::vector<TDmlCase> cases;
    std::ifstream in(SqlDataPath() + "/dml_cases.tsv");
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t'))
            fields.push_back(field);
        // getline yields no field after a trailing tab, so a row may split into fewer than four.
        // Padding keeps the indexes below valid and leaves missing columns empty.
        fields.resize(4);
        // An empty third column means sqlite runs the same script as the engine.
        cases.push_back({fields[0], fields[1], fields[2].empty() ? fields[1] : fields[2], fields[3]});
    }
    return cases;
}

std::vector<std::string> Statements(const std::string& script)
{
    std::vector<std::string> pieces;
    std::stringstream split(script);
    std::string piece;
    // Cuts at every semicolon, quoted ones included, so a case's text constants cannot contain
    // one.
    while (std::getline(split, piece, ';'))
        pieces.push_back(piece);
    return pieces;
}

// Each statement followed by the check query.
std::string WithChecks(const std::vector<std::string>& statements, const std::string& check)
{
    std::string script;
    // Statements A and B with check Q become A; Q; B; Q; and an empty check adds nothing.
    for (const std::string& statement : statements)
        script += statement + ";\n" + (check.empty() ? "" : check + ";\n");
    return script;
}

TCommandResult SqliteScript(const TTablesFolder& scratch, const std::string& script)
{
    const std::string file = scratch.File("sqlite.sql");
    WriteText(file, script);
    const std::string dir = SqlDataPath() + "/shop";
    return RunCommand("/usr/bin/python3 " + Quoted(SqlDataPath() + "/sqlite_script.py") + " " +
                      Quoted(dir + "/schema.sql") + " " + Quoted(dir) + " " + Quoted(file));
}

class TarnSqlDmlScripts : public ::testing::TestWithParam<TDmlCase> {
protected:
    TTablesFolder Shop;
    TTablesFolder Scratch;
};

TEST_P(TarnSqlDmlScripts, TarnAndSqliteChangeTheSameRows)
{
    // MakeShop returns an empty string when it succeeds; otherwise the text is shown as the
    // failure.
    ASSERT_EQ(MakeShop(Shop), "");
    const TDmlCase& c = GetParam();
    const std::vector<std::string> tarn = Statements(c.TarnScript);
    const std::vector<std::string> sqlite = Statements(c.SqliteScript);
    ASSERT_EQ(tarn.size(), sqlite.size()) << "the two scripts must have the same statements";
    const TCommandResult ours = TarnSql(Scratch, Shop.Path(), WithChecks(tarn, c.Check));
    const TCommandResult theirs = SqliteScript(Scratch, WithChecks(sqlite, c.Check));
    // sqlite's output is the reference, so the test stops here if that run failed.
    ASSERT_EQ(theirs.ExitCode, 0) << theirs.Output;
    EXPECT_EQ(ours.ExitCode, 0) << ours.Output;
    // Compares the whole output as text, so row order and number formatting count as well as the
    // values.
    EXPECT_EQ(ours.Output, theirs.Output);
}

// The Id becomes part of the test name, so gtest needs it unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(TarnSqlDml, TarnSqlDmlScripts, ::testing::ValuesIn(LoadCases()),
                         [](const ::testing::TestParamInfo<TDmlCase>& info) { return info.param.Id; });

} // namespace
} // namespace tarn::test::sqlselect
