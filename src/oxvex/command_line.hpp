// The command line: the options, the usage text, the command letter and the
// archive's name, then the run on the archive it names.
#pragma once

#include "console.hpp"
#include "oxv/oxv.hpp"

// Runs the program on its arguments and returns the exit status; an
// extraction notes the hidden file it writes in pending_output.
int run_command_line(console& streams, oxv::hidden_file_note* pending_output, int argc, char** argv);
