// Runs the built oxvex in a scratch directory and captures what it prints.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct cli_result {
    std::string output;  // standard output, byte for byte
    int status = -1;     // exit status, or -1 when the process did not exit normally
};

// A fresh directory below the system's temporary directory, removed with all
// its contents when the value goes out of scope.
struct scratch_directory {
    std::string path;
    scratch_directory();
    ~scratch_directory();
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;
};

// Runs oxvex (the binary named by OXVEX_BINARY) with the arguments in the
// directory. file_size_limit, when not 0, is set as RLIMIT_FSIZE with SIGXFSZ
// ignored, so that writes beyond it fail.
cli_result run_oxvex(const std::string& directory, const std::vector<std::string>& arguments,
                     std::uint64_t file_size_limit = 0);

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_file(const std::string& path);

// A spinner frame sequence as written to a file: "(|)\b\b\b(/)\b\b\b..."
// starting at the given position.
std::string spinner_frames(int first_position, int count);
