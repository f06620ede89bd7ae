// Runs the built oxvex in a scratch directory and captures what it prints.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct cli_result {
    std::string output;  // standard output, byte for byte
    std::string errors;  // standard error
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

struct run_options {
    std::uint64_t file_size_limit = 0;  // set as RLIMIT_FSIZE when not 0
    bool unprivileged = false;          // run as user and group 65534 when the tests run as root
    int file_mode_mask = -1;            // the umask, when not -1
    // Where standard output goes: a pipe the test reads, a pseudo-terminal
    // (raw: no newline mapping), /dev/full, or nowhere (closed).
    enum class output { pipe, terminal, full_device, closed } standard_output = output::pipe;
    // Standard input: these bytes through a pipe, when given; else the test's own.
    std::optional<std::vector<std::uint8_t>> piped_input = std::nullopt;
    // The locale (LC_ALL) the program runs in, whatever the tests run in.
    std::string locale = "C";
    // The options of OXVEX_OPTS, when given; else the program runs without
    // the variable, whatever the tests run with.
    std::optional<std::string> default_options = std::nullopt;
};

// Runs oxvex (the binary named by OXVEX_BINARY) with the arguments in the
// directory.
cli_result run_oxvex(const std::string& directory, const std::vector<std::string>& arguments,
                     const run_options& options = {});

// Runs the shell script with sh -c in the directory, the oxvex binary as its
// $0, and captures what it prints.
cli_result run_shell(const std::string& directory, const std::string& script);

// The path of the oxvex binary.
const char* oxvex_binary();

// Starts the binary with the arguments in the directory, its output thrown
// away and SIGINT, SIGTERM and SIGHUP at their default action; the caller
// waits for it.
pid_t start_program(const std::string& directory, const std::string& binary,
                    const std::vector<std::string>& arguments);

// Waits until the process has a file open below the directory (the one it
// writes), and stops it there (SIGSTOP) with the file still open: true. False
// when the process ended first; it is reaped then.
bool stop_while_writing_below(pid_t process, const std::string& directory);

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_file(const std::string& path);

// A spinner frame sequence as written to a file: "(|)\b\b\b(/)\b\b\b..."
// starting at the given position.
std::string spinner_frames(int first_position, int count);
