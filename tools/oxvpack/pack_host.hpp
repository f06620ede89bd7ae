// What the packer asks of its host beyond standard C++: opening the files
// and directories of a tree, the facts of an open file, reading it by
// offset, writing to a descriptor, and whether one is a terminal. Each host
// has its own (posix/, windows/); files and directories are held as
// descriptors, of the C library on Windows.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "oxv/oxv.hpp"

struct file_status {
    bool regular = false;  // a file with data, not a directory, device or link
    bool directory = false;
    std::uint64_t size = 0;
    std::time_t modified = 0;
    long modified_nanoseconds = 0;
    bool owner_may_write = true;
    oxv::file_identity identity;
};

// The facts of the file open as descriptor; false with errno set.
bool status_of(int descriptor, file_status& status);

// Reads up to size bytes at offset: the count read (short only at the end),
// or -1 with errno set.
std::int64_t read_at(int descriptor, std::uint8_t* into, std::size_t size, std::uint64_t offset);

// Writes every byte; false with errno set.
bool write_all(int descriptor, std::span<const std::uint8_t> bytes);

bool is_terminal(int descriptor);

// What separates the components of a path on the command line: '/', and on
// Windows '\' too.
extern const char* const path_separators;

// The descriptor of standard output.
constexpr int standard_output = 1;

void close_file(int descriptor);

// What has a name in a directory, as its entry there says.
enum class name_kind { file, directory, link, other };

// Opens the path as it is named, following a link it is, for reading: -1
// with errno set.
int open_path(const std::string& path);

// What has the name in the directory, never following a link; false with
// errno set.
bool kind_in(int directory, const std::string& name, name_kind& kind);

// Opens the name in the directory for reading as a file or a directory,
// never following a link, even one swapped in since kind_in looked: -1 with
// errno set.
int open_in(int directory, const std::string& name, bool as_directory);

// The names in the directory but "." and "..", in no order, as UTF-8; false
// with errno set.
bool names_in(int directory, std::vector<std::string>& names);
