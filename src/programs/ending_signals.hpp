// What both programs do when SIGINT, SIGTERM or SIGHUP ends a run (on
// Windows, an event of the console: ending_console_events.cpp): remove the
// hidden file being written (where the file system holds no unnamed files),
// then end as the signal's default action does.
#pragma once

#include "oxv/oxv.hpp"

// Installs the handler for the note, whose files the calling thread writes:
// another thread that takes the signal hands it on to this one, which holds
// signals off while it notes a file or takes the note back. Signals ignored
// when the program starts (nohup, a background job) stay ignored. Called
// once; the note lives as long as the process.
void remove_noted_file_on_ending_signals(oxv::hidden_file_note& note);
