// Engine start-up: the process-wide state of the engine, that is whether it
// runs, the global default session, and the pseudo-random generator that
// spreads reader locks. StartEngine and StopEngine bracket all engine use.
#pragma once

#include <cstdint>

namespace tarn {

class TDataSession;

// The first call starts the base library and creates the global default
// session; later calls do nothing.
void StartEngine();
// Frees the default session, clears the global one and shuts the base
// library down; nothing when the engine is not running.
void StopEngine();
bool EngineStarted();

// The current global session; raises TARN_NOTINITIALIZED before StartEngine.
TDataSession* GetGlobalSession();
// Makes a session the current global one for a while (a session component
// that works with its own); the engine keeps owning its default session.
void SetGlobalSession(TDataSession* session);

TDataSession* CreateEngineSession(bool serverMode);
// Frees the session (nullptr is allowed) and clears the pointer.
void FreeEngineSession(TDataSession*& session);

// A number in 0 .. range - 1 (0 for a range of 0) from the process's
// generator, seeded from the clock when the engine is loaded.
uint32_t EngineRandom(uint32_t range);

} // namespace tarn
