// The module's code is oxv_core's C interface (CMakeLists.txt names the
// functions it exports); a module for JavaScript has no main of its own.
#include "oxv/oxv.h"
