#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "archive_walk.hpp"
#include "fatal.hpp"
#include "run_context.hpp"

namespace {

// Unbuffered on a terminal so that every spinner frame shows at once; fully
// buffered when redirected (and flushed after every entry). Returns whether
// it is a terminal.
bool set_console_buffering() {
    if (isatty(STDOUT_FILENO)) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
        return true;
    }
    std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    return false;
}

// Whether standard output took everything; when it did not (a full disk, a
// closed descriptor), the cause goes to standard error.
bool console_took_everything() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    int cause = errno;
    std::clearerr(stdout);
    if (std::fflush(stdout) != 0) cause = errno;  // what is left fails again, with its own cause
    std::fprintf(stderr, "oxvex: can't write to standard output: %s\n", std::strerror(cause));
    return false;
}

// Each entry's decode allocates and frees a few hundred kilobytes: its
// window, its input buffer and, ahead of the walk, its tables. By default the
// allocator maps blocks from 128 KiB on afresh and hands freed memory back to
// the system as soon as some hundreds of kilobytes are free, so that every
// entry would fault the same pages in again. Here blocks up to 1 MiB come from
// the heap, and the heap keeps up to 4 MiB free for the next entry.
void keep_freed_memory_for_the_next_entry() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    keep_freed_memory_for_the_next_entry();
    // A write beyond the file-size limit then fails like a full disk, with
    // its message, instead of killing the process silently.
    std::signal(SIGXFSZ, SIG_IGN);
    const auto context = std::make_unique<run_context>();  // the one run of this process
    context->terminal = set_console_buffering();
    int status = fatal_status;
    try {
        status = run_command_line(*context, argc, argv);
    } catch (const std::bad_alloc&) {
        // The library reports its own exhausted memory; this catches the few
        // names of the front that grow on their own.
        status = fatal(*context, oxv::error::out_of_memory);
    }
    if (!console_took_everything()) status = fatal_status;
    return status;
}
