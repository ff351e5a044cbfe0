// The program's random generator, seeded at its first use.
#include "app/program/ProgramRandom.h"

namespace tavix::app {

std::mt19937& ProgramRandom()
{
    static std::mt19937 generator{std::random_device{}()};
    return generator;
}

void SeedProgramRandom(std::uint32_t seed)
{
    ProgramRandom().seed(seed);
}

std::int64_t Random(std::int64_t range)
{
    if (range <= 0)
        return 0;
    return std::uniform_int_distribution<std::int64_t>(0, range - 1)(ProgramRandom());
}

} // namespace tavix::app
