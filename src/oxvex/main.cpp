#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <csignal>
#include <cstdio>
#include <new>

#include "command_line.hpp"
#include "console.hpp"
#include "fatal.hpp"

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

// The process-wide state of the signal handler: the hidden file being
// extracted to, where the file system holds no unnamed files, and the thread
// that writes it. Only the walk writes files, on the main thread; the
// decode-ahead workers decode into memory.
oxv::hidden_file_note pending_output;
pthread_t walk_thread;

// A signal that ends the run ends it without the hidden file it was writing:
// the walk removes it and ends the process as the signal's default action
// does. A worker that takes the signal hands it to the walk, which holds
// signals off while it notes a file or takes the note back.
extern "C" void end_without_pending_output(int signal) {
    if (!pthread_equal(pthread_self(), walk_thread)) {
        pthread_kill(walk_thread, signal);
        return;
    }
    pending_output.remove();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigaction(signal, &default_action, nullptr);
    raise(signal);  // delivered as the handler returns
}

// Signals ignored when the program starts (nohup, a background job) stay
// ignored.
void remove_pending_output_on_signals() {
    walk_thread = pthread_self();
    struct sigaction action {};
    action.sa_handler = end_without_pending_output;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    const int ending[] = {SIGINT, SIGTERM, SIGHUP};
    for (const int signal : ending) sigaddset(&action.sa_mask, signal);
    for (const int signal : ending) {
        struct sigaction previous {};
        if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            sigaction(signal, &action, nullptr);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    keep_freed_memory_for_the_next_entry();
    // A write beyond the file-size limit then fails like a full disk, with
    // its message, instead of killing the process silently.
    std::signal(SIGXFSZ, SIG_IGN);
    remove_pending_output_on_signals();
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
