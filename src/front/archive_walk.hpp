// The command line, the usage text, and the walk over the archive's headers.
#pragma once

#include <cstdint>

#include "common/run_context.hpp"

void print_usage(run_context& context);

// Runs the program on its arguments and returns the exit status; fatal errors
// end the process through fatal.
int run_command_line(run_context& context, int argc, char** argv);

// Completes an archive name: a trailing '.' is dropped; a file-name part
// without '.' gets ".oxv", or ".OXV" when only that file exists.
void complete_archive_name(run_context& context, const char* name);

// Ends the run through fatal when CRC errors were counted.
void report_errors(run_context& context);

// Prepares the run-wide state for a new run.
void start_run(run_context& context);

// Opens archive_name and walks it.
void walk_archive(run_context& context);

// The steps of the walk, also used on their own by the fuzz targets.
// read_main_header finds and reads the main header and returns the archive's
// date; process_entry hands the entry just read to the command's handler and
// tells whether it counts.
dos_stamp read_main_header(run_context& context);
bool process_entry(run_context& context);
void print_closing_lines(run_context& context, std::int64_t entry_count, dos_stamp archive_stamp);

// Walks the already opened archive_stream: main header, every entry through
// the command's handler, the closing lines. Closes the stream at the end.
void walk_open_archive(run_context& context);
