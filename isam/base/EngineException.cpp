// The engine exception built from the saved error context.
#include "isam/base/EngineException.h"

#include "isam/base/ETarnEngineError.h"

namespace tarn {

void RaiseEngineException(uint16_t code) { throw ETarnEngineError(code); }

} // namespace tarn
