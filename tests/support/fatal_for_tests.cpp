// The tests' fatal: prints the same message as the program, then throws
// fatal_stop so that a test can look at what happened and go on.
#include "common/run_context.hpp"
#include "front/fatal.hpp"

void fatal(run_context& context, const char* format, const char* argument) {
    print_fatal_message(context, format, argument);
    throw fatal_stop{};
}
