// The settings file: TTavixOptions read from and written to its sections
// "SQLEditor", "Grid", "GridTitle", "PrintData", "ReOpen" and "Filters".
#pragma once

#include "app/settings/Options.h"

namespace tavix::sys {
class IniFile;
}

namespace tavix::app {

// Named after the executable with the extension ".INI", in the program folder.
QString DefaultSettingsFileName();

// How many recent entries and filter texts the file gives the program at
// most, whatever its "Count" says: a damaged or hostile file must not make
// start-up run for hours or the menus grow without end.
inline constexpr int MaxRecentEntries = 100;
inline constexpr int MaxFilterHistory = 100;
// The ranges the preferences dialog offers; values outside them are brought
// into them when read.
inline constexpr int MinFontSize = 1;
inline constexpr int MaxFontSize = 1638;
inline constexpr int MaxPrintRecNo = 2;

// Reads every section into options, which hold their defaults on entry (a
// missing key keeps the current value). Recent entries are entered through
// AddRecent from the last to the first, so duplicates collapse. Only entries
// whose keys exist are read, at most the limits above. A password left in an
// old file's "RPW" key, or in a connection string given as the name, comes
// back in the entry's Password field for the caller to move to the secret
// store; it is never written back.
void ReadSettings(const sys::IniFile& ini, TTavixOptions& options);

// Writes the whole options object in one rewrite of the file; "RPW" keys are
// written empty and names are written without password keys. An entry that
// the file could not hold is left out; one that fails does not stop the
// others, and the first failure is raised once the rest is written.
void WriteSettings(sys::IniFile& ini, const TTavixOptions& options);

// The scrambled form of user names: each byte of the UTF-8 text, last first,
// through a fixed bit permutation, as decimal numbers each followed by a blank.
QString ScrambleText(const QString& text);
// The inverse; a value that is not such a list of numbers reads as empty.
QString UnscrambleText(const QString& value);

} // namespace tavix::app
