#include <unistd.h>

#include <cstdio>

#include "common/run_context.hpp"
#include "front/archive_walk.hpp"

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
    const int status = run_command_line(context, argc, argv);
    std::fflush(stdout);
    return status;
}
