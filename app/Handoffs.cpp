// The program's registry of hand-offs to other subsystems.
#include "app/Handoffs.h"

namespace tavix::app {

THandoffs& Handoffs()
{
    static THandoffs handoffs;
    return handoffs;
}

} // namespace tavix::app
