// A table definition's password is wiped when the definition goes.
#include "isam/engine/TableDefinition.h"

#include "isam/engine/TablePassword.h"

namespace tarn {

TTableDefinition::~TTableDefinition() { WipeSecret(Password.data(), Password.size()); }

} // namespace tarn
