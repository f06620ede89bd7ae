// The run's messages on its standard output: a library error's text, and the
// end of a run that cannot go on, the message between two newlines with exit
// status 1 for the caller to return.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "oxv/types.hpp"

constexpr int fatal_status = 1;

// The library's message for the error, its "%s" replaced by the name and
// its "%d" by the number.
std::string library_message(oxv::error code, std::string_view name, int number = 0);

// Writes a newline, the message and a newline to out and flushes it: the
// message shows whatever a spinner frame left on the line. Returns
// fatal_status.
int fatal(std::FILE* out, std::string_view message);
