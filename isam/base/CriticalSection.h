// Critical sections of the engine: re-entrant locks that the shared objects
// (files, the file registry, pools, caches, the error context) guard their
// state with. A thread that holds one may enter it again.
#pragma once

#include <cstdint>
#include <mutex>

namespace tarn {

struct TCriticalSection {
    std::recursive_mutex Mutex;
};

// A new section, ready for use; DisposeSection frees it.
TCriticalSection* NewCriticalSection();
// A section constructed in place is ready at once: these two exist for the
// callers that pair every section with an explicit start and end.
void InitSection(TCriticalSection& section);
void DeleteSection(TCriticalSection& section);
void EnterSection(TCriticalSection& section);
// How often this thread has entered a section: what an engine operation costs
// in locks is a property tests hold to a bound.
uint64_t SectionsEntered();
void LeaveSection(TCriticalSection& section);
// Frees the section and clears the pointer; a null pointer is allowed.
void DisposeSection(TCriticalSection*& section);

// Holds a section for one scope, also when an engine error unwinds it.
class TSectionGuard {
public:
    explicit TSectionGuard(TCriticalSection& section) : section_(section) { EnterSection(section_); }
    ~TSectionGuard() { LeaveSection(section_); }
    TSectionGuard(const TSectionGuard&) = delete;
    TSectionGuard& operator=(const TSectionGuard&) = delete;

private:
    TCriticalSection& section_;
};

} // namespace tarn
