// The engine's process-wide state. The default session is owned here apart
// from the global pointer, so stopping the engine frees the session the
// engine made even while a component's session stands in as the global one.
#include "isam/engine/Engine.h"

#include "isam/base/EngineErrors.h"
#include "isam/base/LibraryStartup.h"
#include "isam/engine/DataSession.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>

namespace tarn {

namespace {

std::mutex startLock;
bool started = false;
std::unique_ptr<TDataSession> defaultSession;
std::atomic<TDataSession*> globalSession{nullptr};

std::mutex randomLock;
std::minstd_rand randomGenerator(static_cast<std::minstd_rand::result_type>(
    std::chrono::steady_clock::now().time_since_epoch().count()));

} // namespace

void StartEngine()
{
    std::lock_guard guard(startLock);
    if (started)
        return;
    started = true;
    InitBaseLibrary();
    defaultSession = std::make_unique<TDataSession>(false);
    globalSession = defaultSession.get();
}

void StopEngine()
{
    std::lock_guard guard(startLock);
    if (!started)
        return;
    globalSession = nullptr;
    defaultSession.reset();
    DoneBaseLibrary();
    started = false;
}

bool EngineStarted()
{
    std::lock_guard guard(startLock);
    return started;
}

TDataSession* GetGlobalSession()
{
    TDataSession* session = globalSession;
    if (session == nullptr)
        RaiseEngineError(TARN_NOTINITIALIZED);
    return session;
}

void SetGlobalSession(TDataSession* session) { globalSession = session; }

TDataSession* CreateEngineSession(bool serverMode) { return new TDataSession(serverMode); }

void FreeEngineSession(TDataSession*& session)
{
    delete session;
    session = nullptr;
}

uint32_t EngineRandom(uint32_t range)
{
    if (range == 0)
        return 0;
    std::lock_guard guard(randomLock);
    return std::uniform_int_distribution<uint32_t>(0, range - 1)(randomGenerator);
}

} // namespace tarn
