/*
 * Handles SIGINT, SIGTERM and SIGHUP for the writing thread. A signal caught on any other thread
 * is passed on to that thread with pthread_kill. On the writing thread the noted file is removed,
 * the default action is restored, and the signal is raised again, so the process ends as it would
 * have.
 */
#include "ending_signals.hpp"

#include <pthread.h>
#include <signal.h>

namespace {

// The process-wide state of the handler, set once before it is installed.
oxv::hidden_file_note* noted_file = nullptr;
pthread_t writing_thread;

extern "C" void end_without_noted_file(int signal) {
    if (!pthread_equal(pthread_self(), writing_thread)) {
        pthread_kill(writing_thread, signal);
        return;
    }
    noted_file->remove();
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigaction(signal, &default_action, nullptr);
    raise(signal);  // delivered as the handler returns
}

}  // namespace

void remove_noted_file_on_ending_signals(oxv::hidden_file_note& note) {
    noted_file = &note;
    writing_thread = pthread_self();
    struct sigaction action {};
    action.sa_handler = end_without_noted_file;
    action.sa_flags = SA_RESTART;
    // All three signals are blocked while the handler runs, so a second one cannot interrupt the
    // removal.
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
