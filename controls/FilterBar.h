// The filter bar's text folding: the filter values and the field texts are
// compared with case and the acute accents of Latin-1 folded away.
#pragma once

#include <QString>

namespace tavix::controls {

// a-z to A-Z; Á/á, É/é, Í/í, Ó/ó, Ú/ú to their plain capitals; ñ to Ñ;
// every other character as it is. Works on characters, never on bytes.
QString FoldFilterText(const QString& text);

} // namespace tavix::controls
