// The golden statement file's reader and writer.
#include "SqlParseGoldenCases.h"
#include "support/BuildPaths.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarn::test::sqlparse {

std::string GoldenFilePath()
{
    return tavix::test::SourcePath("/tests/data/isam/sql/parse_golden.txt");
}

std::vector<GoldenCase> ReadGoldenFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::vector<GoldenCase> cases;
    std::string line, comments;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Any line other than these two exact words, blank ones included, is kept as comment text
        // of the next record, so that WriteGoldenFile can put it back.
        if (line != "statement" && line != "error") {
            comments += line + "\n";
            continue;
        }
        GoldenCase golden;
        golden.Comments = comments;
        comments.clear();
        golden.Kind = line;
        golden.Line = number;
        bool inExpected = false;
        while (std::getline(in, line)) {
            ++number;
            // Blank lines before the separator belong to the SQL; after it the first blank line
            // ends the record, so an expected text can't contain one.
            if (!inExpected && line == "----") {
                inExpected = true;
            } else if (!inExpected) {
                golden.Sql += (golden.Sql.empty() ? "" : "\n") + line;
            } else if (line.empty()) {
                break;
            } else {
                golden.Expected += line + "\n";
            }
        }
        // Also reached when the file ends inside a record, so the last one needs no closing blank
        // line.
        cases.push_back(golden);
    }
    return cases;
}

// Replaces the whole file. Expected must end with its own line end, since only the blank line that
// closes the record is added after it.
void WriteGoldenFile(const std::string& path, const std::vector<GoldenCase>& cases)
{
    std::ofstream out(path, std::ios::trunc);
    for (size_t i = 0; i < cases.size(); ++i) {
        const GoldenCase& golden = cases[i];
        out << golden.Comments << golden.Kind << "\n" << golden.Sql << "\n----\n" << golden.Expected;
        out << "\n";
    }
}

} // namespace tarn::test::sqlparse
