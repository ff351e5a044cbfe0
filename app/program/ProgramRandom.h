// The program's one random generator. It is seeded once from the system's
// entropy source, so every run shows other tips and other test data; the tip
// window, the data fill-out and the scheme window all draw from it.
#pragma once

#include <cstdint>
#include <random>

namespace tavix::app {

std::mt19937& ProgramRandom();

// Restarts the generator from a fixed seed, so tests can repeat a sequence.
void SeedProgramRandom(std::uint32_t seed);

// A uniform draw from 0 to range - 1; 0 when range is not above 0.
std::int64_t Random(std::int64_t range);

} // namespace tavix::app
