// Fatal signals (SIGSEGV, SIGFPE, SIGBUS): while installed, each appends a
// short record to the exception log with async-signal-safe calls only, then
// ends the process with the same signal, so the system still sees the crash.
#pragma once

#include <string>

namespace tavix::app {

// Installs the handlers (once) and sets the file the record goes to; an
// empty name writes nothing. A relative name is taken from the current folder now.
void InstallFatalSignalLog(const std::string& logFile);
// Puts back the handlers that were there before.
void RemoveFatalSignalLog();

// The record written for a signal at a code offset, e.g.
// "Phys.addr: 00012AB0 \r\nMessage: Fatal signal SIGSEGV (segmentation fault).\r\n======\r\n?".
std::string FatalSignalRecord(int signal, unsigned offset);

} // namespace tavix::app
