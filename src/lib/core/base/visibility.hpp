// Marks the private types nested in the exported classes as the library's
// own. Without it they take the default visibility of the class around them,
// and the shared library exports their out-of-line members and the standard
// library's instances over them (shared_ptr's control blocks, for one).
#pragma once

#define OXV_LOCAL __attribute__((visibility("hidden")))
