// The host file system as extraction needs it: safe output names below an
// extraction directory, existence, creation that never follows or replaces
// anything, and the entry's date, time and attributes. Every function takes
// the extraction directory as a descriptor (AT_FDCWD for the current one) and
// names relative to it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "oxv/types.hpp"

namespace oxv::detail {

// The host path of a stored name: '\' becomes '/', a drive prefix and leading
// separators are removed.
std::string host_output_name(std::string_view stored);

// False when the name is empty, has a ".." component, or passes through a
// directory that exists as a symbolic link.
bool is_safe_output_name(int directory, const std::string& name);

// True when any directory entry of that name exists, a dangling link included.
bool path_exists(int directory, const std::string& name);

// Creates the file for writing, never following a link nor replacing anything;
// returns the descriptor or -1.
int create_output_file(int directory, const std::string& name);

// Sets the file's modification time from the stamp (local time; out-of-range
// stamps set nothing) and, for the native host, removes its write permission
// when the read-only bit is set. Silent; returns 0 or -1.
int restore_file_metadata(int directory, const std::string& name, dos_stamp stamp, std::uint16_t mode,
                          std::uint8_t host);

}  // namespace oxv::detail
