// The host file system as extraction needs it: safe output names below the
// current directory, existence, creation that never follows or replaces
// anything, and the entry's date, time and attributes.
#pragma once

#include <cstdint>
#include <string>

#include "common/run_context.hpp"

// The host path of a stored name: '\' becomes '/', a drive prefix and leading
// separators are removed.
std::string host_output_name(const char* stored);

// False when the name is empty, has a ".." component, or passes through a
// directory that exists as a symbolic link.
bool is_safe_output_name(const std::string& name);

// True when any directory entry of that name exists, a dangling link included.
bool path_exists(const std::string& name);

// Creates the file for writing, never following a link nor replacing anything;
// returns the descriptor or -1.
int create_output_file(const std::string& name);

// Sets the file's modification time from the stamp (local time; out-of-range
// stamps set nothing) and, for host_os 0, its read-only bit. Silent; returns 0
// or -1.
int restore_file_metadata(const std::string& name, dos_stamp stamp, std::uint16_t mode, std::uint16_t host);
