// The program's registry of hand-offs to other subsystems.
#include "app/handoffs/Handoffs.h"

namespace tavix::app {

THandoffs& Handoffs()
{
    static THandoffs handoffs;
    return handoffs;
}

} // namespace tavix::app
