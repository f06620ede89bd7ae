// The state of one run of oxvex: the command, the archive being read, the
// console, the counters and the spinner.
#pragma once

#include <cstdint>
#include <string>

#include "console.hpp"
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
    console streams{stdout, stderr};      // every line of the run goes to its standard output
    std::int64_t error_count = 0;         // failed entries; wide so it can never wrap to 0
    int spinner_position = 0;             // 0 to 3
    std::int32_t total_original = 0;      // listing totals, wrapping modulo 2^32
    std::int32_t total_compressed = 0;
};
