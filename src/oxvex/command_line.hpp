// The command line: the options, the usage text, the command letter and the
// archive's name, then the run on the archive it names.
#pragma once

#include <string>

#include "archive_walk.hpp"
#include "console.hpp"
#include "oxv/oxv.hpp"

// Runs the program on its arguments and returns the exit status; an
// extraction notes the hidden file it writes in pending_output.
int run_command_line(console& streams, oxv::hidden_file_note* pending_output, int argc, char** argv);

// The archive name that stands for standard input.
constexpr const char* standard_input_name = "-";

// Completes an archive name: a trailing '.' is dropped; a file-name part
// without '.' gets ".oxv", or ".OXV" when only that file exists, or stays as
// it is when neither exists but the name does (and is no directory), as a
// file carved out of a disc image, a FIFO or /dev/fd/N may be named.
std::string complete_archive_name(const char* name);

// The name as typed on the command line completed, or standard_input_name.
std::string archive_name_used(const char* typed);

// Runs the request on the archive named as typed on the command line.
int run_on_named_archive(run_request request, const char* typed_name, console& streams);

// Opens the archive of that name: a file (read forward only when it cannot
// seek: a pipe, a FIFO, a terminal), or standard input for
// standard_input_name.
oxv::error open_archive(oxv::archive& archive, const std::string& name);
