// What the Windows part of the library shares: names as the wide API takes
// them, handles behind the C library's descriptors, files opened relative to
// a directory's handle (as openat does on POSIX), and Windows' errors as
// errno values, which the library reports on every host.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "oxv/oxv.hpp"

namespace oxv::detail {

// A name as UTF-16: UTF-8 as it is, and any other bytes as code page 437
// (the stored bytes of a name kept as it is), never the ANSI code page.
std::wstring wide_name(std::string_view name);

// A path for the wide API: absolute, with the "\\?\" prefix that lifts the
// length limit of MAX_PATH.
std::wstring long_path(std::string_view path);

// The handle behind a descriptor of the C library; INVALID_HANDLE_VALUE for
// one that is not open.
HANDLE handle_of(int descriptor);

// A descriptor of the C library that owns the handle from now on (closing it
// closes the handle); -1, with the handle closed, when none can be made.
int descriptor_of(HANDLE handle, int flags);

// The errno value of a Windows error, as the library reports causes.
int errno_of(DWORD windows_error);

// What an open relative to a directory's handle asks for.
struct relative_open {
    ACCESS_MASK access;
    ULONG disposition;  // FILE_OPEN, FILE_CREATE, FILE_OPEN_IF
    ULONG options;      // FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE...
    ULONG attributes = FILE_ATTRIBUTE_NORMAL;
    ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
};

// Opens the single component name in the directory, never following a
// reparse point at it (FILE_OPEN_REPARSE_POINT): the handle, or null with
// the Windows error in *failure.
HANDLE open_relative(HANDLE directory, const std::wstring& name, const relative_open& how, DWORD* failure);

// The attributes of what the handle has open; 0 when they cannot be read.
DWORD attributes_of(HANDLE handle);

// The attributes of what has the name in the directory, as its listing
// shows them (never following a reparse point): wine shows a host's
// symbolic link as a reparse point this way only. 0 when they cannot be
// read.
DWORD attributes_by_name(HANDLE directory, const std::wstring& name);

// The identity of what the handle has open: its volume and file index.
bool identity_of_handle(HANDLE handle, file_identity& identity);

// Sets or clears the handle's delete disposition: a file marked goes when its
// last handle closes, however the process ends.
bool mark_for_deletion(HANDLE handle, bool deleted);

}  // namespace oxv::detail

namespace oxv::detail {

// Deletes the file that has the name in the directory, unless it is a
// directory; false when it cannot.
bool delete_relative(HANDLE directory, std::wstring_view name);

}  // namespace oxv::detail
