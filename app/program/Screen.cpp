// The one screen object of the program.
#include "app/program/Screen.h"

namespace tavix::app {

TScreen& Screen()
{
    static TScreen screen;
    return screen;
}

} // namespace tavix::app
