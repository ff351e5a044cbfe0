// Raising the engine's exception for a code: the exception takes its message
// and context texts from the context saved by the last engine error, so a
// code caught earlier can be raised again with the texts of its failure.
#pragma once

#include <cstdint>

namespace tarn {

[[noreturn]] void RaiseEngineException(uint16_t code);

} // namespace tarn
