// The settings file: TTavixOptions read from and written to its sections
// "SQLEditor", "Grid", "GridTitle", "PrintData", "ReOpen" and "Filters".
#pragma once

#include "app/Options.h"

namespace tavix::sys {
class IniFile;
}

namespace tavix::app {

// Named after the executable with the extension ".INI", in the program folder.
QString DefaultSettingsFileName();

// Reads every section into options, which hold their defaults on entry (a
// missing key keeps the current value). Recent entries are entered through
// AddRecent from the last to the first, so duplicates collapse. A password
// left in an old file's "RPW" key comes back in the entry's Password field for
// the caller to move to the secret store; it is never written back.
void ReadSettings(const sys::IniFile& ini, TTavixOptions& options);

// Writes the whole options object in one rewrite of the file; "RPW" keys are
// written empty.
void WriteSettings(sys::IniFile& ini, const TTavixOptions& options);

// The scrambled form of user names: each byte of the UTF-8 text, last first,
// through a fixed bit permutation, as decimal numbers each followed by a blank.
QString ScrambleText(const QString& text);
// The inverse; a value that is not such a list of numbers reads as empty.
QString UnscrambleText(const QString& value);

} // namespace tavix::app
