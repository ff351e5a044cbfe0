// Texts from outside (exception messages, captions, arguments) on their way
// into the log file and the error dialog: control characters made visible,
// and messages cut to what a dialog can show.
#pragma once

#include <string>

namespace tavix::app {

// Control characters (C0, DEL, C1) written as visible escapes ("\n", "\r",
// "\t", "\x1B", "\u009B"), so that `cat` of the log shows a message as text:
// it can neither drive the terminal nor forge a line of the record layout.
std::string VisibleControlCharacters(const std::string& text);

// The most a dialog shows of a message.
inline constexpr std::size_t MaxShownMessage = 64 * 1024;

// The text, or its first MaxShownMessage bytes (whole characters) followed by
// a line saying that it was cut and how long it was.
std::string CutForDialog(const std::string& text);

} // namespace tavix::app
