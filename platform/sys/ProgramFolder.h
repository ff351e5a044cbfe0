// "The folder of the executable" where settings, templates, specifications,
// the registry store and default output names live. Linux programs are often
// installed read-only, so a per-user data folder stands in when needed.
#pragma once

#include <string>

namespace tavix::sys {

// The folder, with a trailing '/', created when missing (mode 0700):
// 1. the folder set with SetProgramFolder, when one is set;
// 2. else $TAVIX_PROGRAM_FOLDER, when set and not empty;
// 3. else the folder of the running executable (/proc/self/exe), when it is
//    writable;
// 4. else $XDG_DATA_HOME/tavix, with ~/.local/share when XDG_DATA_HOME is
//    unset or not absolute.
// Raises Exception when the chosen folder cannot be created.
std::string ProgramFolder();

// The per-user folder for what the program writes about its own runs (the
// event log): $XDG_STATE_HOME/tavix, with ~/.local/state when XDG_STATE_HOME
// is unset or not absolute; with a trailing '/', created when missing (mode
// 0700). Raises Exception when it cannot be created.
std::string UserStateFolder();

// The user's documents folder, with a trailing '/', where a relative output
// name goes: XDG_DOCUMENTS_DIR (from the environment, else from the user's
// user-dirs.dirs) when it names an existing folder, else the home folder.
// Never the program's own folder, which an installed program cannot write.
std::string UserDocumentsFolder();

// Tests point the program folder at a folder of their own, so nothing is ever
// written beside the test executable; an empty text removes the setting.
void SetProgramFolder(const std::string& folder);

} // namespace tavix::sys
