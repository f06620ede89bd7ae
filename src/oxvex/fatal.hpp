// The run's messages on its standard output: a library error's line, and the
// end of a run that cannot go on, the message between two newlines with exit
// status 1 for the caller to return.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "oxv/types.hpp"

constexpr int fatal_status = 1;

// The program's line for a library error: the name of the archive or output
// with cannot_open and not_an_archive, the number (version, method or file
// type) with unsupported_*, and a fixed text with the others.
std::string library_message(oxv::error code, std::string_view name, int number = 0);

// Writes a newline, the message and a newline to out and flushes it: the
// message shows whatever a spinner frame left on the line. Returns
// fatal_status.
int fatal(std::FILE* out, std::string_view message);
