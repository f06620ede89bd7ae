// In-place helpers on texts ended by a 0 byte.
#pragma once

#include <cstddef>

// Copies until the source's terminator or until size - 1 characters, then
// writes a terminator.
void copy_bounded(char* destination, const char* source, std::size_t size);

// Length of the directory prefix of a path: the position just after the last
// '\', '/' or ':', or 0 when there is none.
std::size_t split_path(const char* path);

void uppercase_text(char* text);
void strip_high_bit(char* text);
void slashes_to_backslashes(char* text);
