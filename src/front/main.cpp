#include <unistd.h>

#include <cstdio>
#include <new>

#include "common/run_context.hpp"
#include "front/archive_walk.hpp"
#include "front/fatal.hpp"

namespace {

// Unbuffered on a terminal so that every spinner frame shows at once; fully
// buffered when redirected.
void set_console_buffering() {
    if (isatty(STDOUT_FILENO)) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    }
}

run_context context;  // the one run of this process

}  // namespace

int main(int argc, char** argv) {
    set_console_buffering();
    int status = 1;
    try {
        status = run_command_line(context, argc, argv);
    } catch (const std::bad_alloc&) {
        // Buffers of the run come from checked_alloc; this catches the few
        // strings and names that grow on their own.
        fatal(context, "Out of memory");
    }
    std::fflush(stdout);
    return status;
}
