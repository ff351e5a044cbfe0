// Datasource names that are connection strings ("Provider=...;PWD=...") carry
// their password with them; these routines take it out of every name that is
// stored, shown or used as a key, so the password travels only on its own.
#pragma once

#include <QString>

namespace tavix::app {

// The name without its "Password" and "PWD" keys (any letter case, around
// blanks ignored), whatever their value's quoting ("...", '...' or {...}),
// also inside a nested "Extended Properties" string.
// A name without '=' is no connection string and comes back unchanged.
// `password`, when given, receives the first removed value, unquoted.
QString StripPasswordKeys(const QString& name, QString* password = nullptr);

} // namespace tavix::app
