// The engine exception built from the saved error context.
#include "isam/sql/EngineException.h"

#include "isam/sql/ETarnEngineError.h"

namespace tarn {

void RaiseEngineException(uint16_t code) { throw ETarnEngineError(code); }

} // namespace tarn
