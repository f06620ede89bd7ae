/*
 * Prints the shared fatal message, then ends the process with status 1.
 */
#include <cstdlib>

#include "common/run_context.hpp"
#include "front/fatal.hpp"

void fatal(run_context& context, const char* format, const char* argument) {
    print_fatal_message(context, format, argument);
    std::exit(1);
}
