// The walk over an archive's entries, and a run of a command on one archive:
// the reporter its options choose, where E and X write, the walk and its end.
#pragma once

#include <string>
#include <vector>

#include "console.hpp"
#include "entry_commands.hpp"
#include "options.hpp"
#include "oxv/oxv.hpp"
#include "selection.hpp"
#include "walk_reporter.hpp"

// What a run does, as its command line says.
struct run_request {
    char command = 'L';  // 'E', 'L', 'T' or 'X'
    command_options options;
    std::string archive_name;  // never cut: any path the host accepts fits
    // Where extraction notes the hidden file it writes, for a signal handler
    // to remove; none when nobody is to be told.
    oxv::hidden_file_note* pending_output = nullptr;
    // Where the patterns of -i that matched no entry of the archive go when
    // the caller tells them once for several archives; none when the run
    // tells them itself and fails for them.
    std::vector<std::string>* unmatched_patterns = nullptr;
    // The files of the run's archives, which E and X never replace; none when
    // the run writes no files.
    const std::vector<oxv::file_identity>* archive_files = nullptr;
};

// Whether the request writes files below a directory: E and X without -O.
bool extracts_files(const run_request& request);

// Where the lines of the designed output go: standard output, or standard
// error when standard output carries the entries' bytes (-O).
console_stream designed_lines(const command_options& options, const console& streams);

// Takes every entry of the open archive that the selection takes through the
// command, and tells the reporter each
// progress step. Standard output is flushed in time at each progress step
// and at the end of each entry; the walk stops early at damage, or once a
// write to standard output has failed.
walk_summary walk_entries(oxv::archive& archive, entry_selection& selection, const entry_command& command,
                          walk_reporter& reporter, console& streams);

// Runs the request on the archive, whose opening gave opened. Returns the
// exit status.
int run_on_archive(const run_request& request, oxv::archive& archive, oxv::error opened, console& streams);

// Ends the run on an archive that could not be opened (opened) as the
// reporter the options choose tells it; cause, when given, goes to standard
// error after it, naming the archive. Returns the exit status.
int run_on_unopened_archive(const run_request& request, oxv::error opened, const std::string& cause, console& streams);
