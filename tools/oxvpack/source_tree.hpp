// The files to pack, found from the paths on the command line: a file is taken
// as it is, a directory with everything below it, each directory's names in
// byte order so that the same tree always gives the same archive. Stored
// names are relative, with '\' between the components.
#pragma once

#include <functional>
#include <string>

#include "pack_host.hpp"

struct source_file {
    std::string shown;        // the path as it is reached from the current directory
    std::string stored_name;  // the name it gets in the archive
    int descriptor = -1;      // open for reading
    file_status status;
};

// Packs one file; false after a failure it has reported.
using file_handler = std::function<bool(const source_file&)>;

// The stored name that a path on the command line gives its file or, for a
// directory, the prefix of everything below it ("" for "." and "/"): its
// components without "." and empty ones, so without a leading '/'; false with
// the reason when the path holds a ".." component or a name the archive
// cannot carry.
bool stored_name_of(const std::string& path, std::string& stored, std::string& problem);

// Hands every file of the path to `handle`, in order. Symbolic links met below
// a directory are not followed: each is passed over with a warning, like
// anything else that is neither a file nor a directory. False after a failure,
// which is reported on standard error.
bool visit_path(const std::string& path, const std::string& stored, const file_handler& handle);

// Prints "oxvpack: NAME: TEXT" on standard error.
void report(const std::string& name, const std::string& text);
