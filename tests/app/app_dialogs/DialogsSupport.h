// Shared helper of the dialog tests: the program's hand-off registry, restored
// after each test that fills it.
#pragma once

#include "app/handoffs/Handoffs.h"

#include <gtest/gtest.h>

namespace tavix::app::testing {

// Keeps the program's hand-offs as they were before the test.
class HandoffsGuard {
public:
    HandoffsGuard() : FSaved(Handoffs()) {}
    ~HandoffsGuard() { Handoffs() = FSaved; }
    HandoffsGuard(const HandoffsGuard&) = delete;
    HandoffsGuard& operator=(const HandoffsGuard&) = delete;

private:
    THandoffs FSaved;
};

} // namespace tavix::app::testing
