// The only two ways a run gives up. fatal is a link-time seam: the program's
// version (fatal.cpp) prints and ends the process with status 1; the tests and
// fuzz targets link a version that prints and throws fatal_stop instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct run_context;

// Writes a newline, the message and a newline to the console. The format
// receives the argument text first and error_count (as long long) second.
[[noreturn]] void fatal(run_context& context, const char* format, const char* argument = "");

// The text of a fatal message, shared by both versions of fatal.
void print_fatal_message(run_context& context, const char* format, const char* argument);

// Thrown by the seam that tests and fuzz targets link instead of fatal.cpp.
struct fatal_stop {};

// A block of size bytes; the run ends with "Out of memory" when the heap is
// exhausted. The block is released when the pointer goes out of scope.
std::unique_ptr<std::uint8_t[]> checked_alloc(run_context& context, std::size_t size);
