// tarnctl's scripted mode: commands read one per line from standard input,
// each answered by one line on standard output (a dump by its rows and then
// "end"), so that tests can drive several processes on one table step by step.
#pragma once

#include <string>

namespace tarn {
class TDataSession;
}

namespace tarnctl {

// Runs commands on the table until "exit" or the end of the input; answers
// the process's exit code.
int RunCommands(tarn::TDataSession& session, const std::string& folder, const std::string& table);

} // namespace tarnctl
