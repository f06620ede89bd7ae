// What both programs do on Windows when the console ends a run (Ctrl+C,
// Ctrl+Break, the window closed, logoff, shutdown): remove the hidden file
// being written, then end as the event's default handler does. Windows runs
// the handler on a thread of its own while the writing thread goes on; the
// note is taken by one of them only, so that a file is removed at most once
// and never after it was named.
#include <windows.h>

#include "ending_signals.hpp"

namespace {

// The process-wide state of the handler, set once before it is installed.
oxv::hidden_file_note* noted_file = nullptr;

BOOL WINAPI end_without_noted_file(DWORD) {
    noted_file->remove();
    return FALSE;  // on to the default handler, which ends the process
}

}  // namespace

void remove_noted_file_on_ending_signals(oxv::hidden_file_note& note) {
    noted_file = &note;
    SetConsoleCtrlHandler(end_without_noted_file, TRUE);
}
