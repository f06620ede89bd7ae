// The end of a run that cannot go on: the message between two newlines on the
// console, and exit status 1 for the caller to return.
#pragma once

#include "oxv/types.hpp"

struct run_context;

constexpr int fatal_status = 1;

// Writes a newline, the message and a newline to the console and flushes it.
// The format receives the argument text first and error_count (as long long)
// second. Returns fatal_status.
int fatal(run_context& context, const char* format, const char* argument = "");

// The message of a library error; cannot_open and not_an_archive name the
// archive.
int fatal(run_context& context, oxv::error code);
