#include <csignal>
#include <cstdio>
#include <new>
// After a standard header, which tells whether the C library is glibc.
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "command_line.hpp"
#include "console.hpp"
#include "ending_signals.hpp"
#include "fatal.hpp"
#include "host_text.hpp"

namespace {

// Each entry's decode allocates and frees a few hundred kilobytes: its
// window, its input buffer and, ahead of the walk, its tables. By default the
// allocator maps blocks from 128 KiB on afresh and hands freed memory back to
// the system as soon as some hundreds of kilobytes are free, so that every
// entry would fault the same pages in again. Here blocks up to 1 MiB come from
// the heap, and the heap keeps up to 4 MiB free for the next entry. The
// manual (POSIX BEHAVIOUR) says so, with what the benchmarks showed of it.
void keep_freed_memory_for_the_next_entry() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
#endif
}

// The hidden file being extracted to, where the file system holds no unnamed
// files, for the handler of a signal that ends the run. Only the walk writes
// files, on the main thread; the decode-ahead workers decode into memory.
oxv::hidden_file_note pending_output;

}  // namespace

int main(int argc, char** argv) {
    keep_freed_memory_for_the_next_entry();
    take_utf8_arguments(argc, argv);
#if !defined(_WIN32)
    // A write beyond the file-size limit then fails like a full disk, with
    // its message, instead of killing the process silently.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    remove_noted_file_on_ending_signals(pending_output);
    console streams = console::standard();
    int status = fatal_status;
    try {
        status = run_command_line(streams, &pending_output, argc, argv);
    } catch (const std::bad_alloc&) {
        // The library reports its own exhausted memory; this catches the few
        // names of the front that grow on their own.
        status = fatal(streams.out().file, library_message(oxv::error::out_of_memory, ""));
    }
    if (!streams.out_took_everything()) status = fatal_status;
    return status;
}
