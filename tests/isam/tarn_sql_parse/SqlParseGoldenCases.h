// Reading and writing the golden statement file of the SQL parser tests, so
// that the golden test and the mutation run share its statements.
#pragma once

#include <string>
#include <vector>

namespace tarn::test::sqlparse {

struct GoldenCase {
    std::string Comments; // the comment and blank lines before the record
    std::string Kind;     // "statement" or "error"
    std::string Sql;
    std::string Expected; // lines, each ending with "\n"
    int Line = 0;
};

std::string GoldenFilePath();
std::vector<GoldenCase> ReadGoldenFile(const std::string& path);
void WriteGoldenFile(const std::string& path, const std::vector<GoldenCase>& cases);

} // namespace tarn::test::sqlparse
