// The state of one run of oxvex: the command, the archive being read, the
// console, the counters and the spinner.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "options.hpp"
#include "oxv/oxv.hpp"
#include "selection.hpp"

struct run_context {
    char command = 'L';  // 'E', 'L', 'T' or 'X'
    command_options options;
    entry_selection selection{{}};
    std::string archive_name;  // never cut: any path the host accepts fits
    oxv::archive archive;
    oxv::extraction_directory directory;  // where E and X write: the current directory
    std::FILE* console = stdout;          // every message of the run goes here
    bool terminal = false;                // the console is a terminal
    std::chrono::steady_clock::time_point last_flush;  // of a redirected console
    std::int64_t error_count = 0;         // failed entries; wide so it can never wrap to 0
    int spinner_position = 0;             // 0 to 3
    std::int32_t total_original = 0;      // listing totals, wrapping modulo 2^32
    std::int32_t total_compressed = 0;
};
