// Runs tests/data/import/expr_oracle.py once and keeps its key/value lines.
#include "ExprOracle.h"
#include "support/BuildPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

namespace importtest {

namespace {

const std::map<std::string, double>& Answers()
{
    // The script runs on the first look-up, and the map then serves the rest of the process. If
    // popen fails, the empty map stays too, so each later look-up reports a missing key.
    static const std::map<std::string, double> answers = [] {
        std::map<std::string, double> read;
        const std::string command = "/usr/bin/python3 " + tavix::test::SourcePath("/tests/data/import/expr_oracle.py");
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return read;
        std::string out;
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        pclose(pipe);
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            // Splits at the last tab, so the key in front may hold tabs itself; a line without a
            // tab is skipped.
            const size_t tab = line.rfind('\t');
            if (tab == std::string::npos) continue;
            read[line.substr(0, tab)] = std::stod(line.substr(tab + 1));
        }
        return read;
    }();
    return answers;
}

} // namespace

double Expected(const std::string& key)
{
    const auto found = Answers().find(key);
    if (found == Answers().end()) {
        // Marks the test as failed without stopping it, so a value still has to be returned.
        ADD_FAILURE() << "the oracle script printed nothing for " << key;
        return 0;
    }
    return found->second;
}

std::string DateKey(const std::string& text, const std::string& pattern, char dateSep, char timeSep)
{
    // DateKey("10.15", "HH.NN", '.', '.') gives "PDT|10.15|HH.NN|.|."; the script has to print the
    // same bytes as its key.
    return "PDT|" + text + "|" + pattern + "|" + std::string(1, dateSep) + "|" + std::string(1, timeSep);
}

} // namespace importtest
