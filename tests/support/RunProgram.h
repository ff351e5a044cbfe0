// Runs an outside program for a test (an oracle such as python3, sqlite3 or
// iconv, or a script under test) with an argument vector, never through a
// shell, and hands back its exit status and what it wrote.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tavix::test {

struct ProgramRun {
    // The exit code; 128 + the signal for a program killed by one; 127 when
    // the program could not be started.
    int ExitStatus = 127;
    std::string Output;       // standard output (and standard error when merged)
    std::string ErrorOutput;  // standard error when not merged
    bool Succeeded() const { return ExitStatus == 0; }
};

struct ProgramOptions {
    std::string Input;             // written to the program's standard input
    bool MergeErrorOutput = false; // standard error joins Output, else ErrorOutput
    std::string WorkingFolder;     // empty: the test's own
    // Variables set (or, with an empty value, removed) for the program only.
    std::map<std::string, std::string> Environment;
};

// `program` is looked up on PATH unless it holds a '/'.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const ProgramOptions& options = {});

// Debian's own python3, whose modules the oracles need (another python may
// come first on PATH).
ProgramRun RunPython(const std::vector<std::string>& arguments, const ProgramOptions& options = {});

// Whether a program can be found on PATH (or, holding a '/', is executable).
bool ProgramAvailable(const std::string& program);

} // namespace tavix::test
