// Critical sections map onto recursive mutexes: the engine re-enters a file's
// lock when a handler's BeginAccess brackets calls that lock the file again.
#include "isam/base/CriticalSection.h"

namespace tarn {

TCriticalSection* NewCriticalSection() { return new TCriticalSection(); }

void InitSection(TCriticalSection&) {}

void DeleteSection(TCriticalSection&) {}

namespace {
thread_local uint64_t sectionsEntered = 0;
}

void EnterSection(TCriticalSection& section)
{
    section.Mutex.lock();
    ++sectionsEntered;
}

uint64_t SectionsEntered() { return sectionsEntered; }

void LeaveSection(TCriticalSection& section) { section.Mutex.unlock(); }

void DisposeSection(TCriticalSection*& section)
{
    delete section;
    section = nullptr;
}

} // namespace tarn
