// Anchors the exception classes' type information in the run-time library.
#include "platform/sys/Exception.h"
