// The command line, the usage text, and the walk over the archive's entries.
#pragma once

#include <cstdint>

#include "run_context.hpp"

void print_usage(run_context& context);

// Runs the program on its arguments and returns the exit status.
int run_command_line(run_context& context, int argc, char** argv);

// Completes an archive name: a trailing '.' is dropped; a file-name part
// without '.' gets ".oxv", or ".OXV" when only that file exists.
void complete_archive_name(run_context& context, const char* name);

// Walks the archive already opened in context.archive: every entry through
// the command's handler, then the closing lines and the error verdict.
// Returns the exit status.
int walk_open_archive(run_context& context);
