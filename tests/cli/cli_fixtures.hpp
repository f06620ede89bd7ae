// Small builders for the end-to-end tests: entries and archives made with the
// project's own writer.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "archive_writer.hpp"
#include "support/cli_harness.hpp"


inline const std::uint32_t sample_stamp = make_dos_stamp(1995, 3, 12, 10, 20, 30);

// sample_stamp as a local time.
inline std::time_t sample_time() {
    std::tm local{};
    local.tm_year = 95;
    local.tm_mon = 2;
    local.tm_mday = 12;
    local.tm_hour = 10;
    local.tm_min = 20;
    local.tm_sec = 30;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

inline entry_spec stored_entry(const std::string& name, const std::string& data) {
    entry_spec entry;
    entry.name = name;
    entry.data = bytes_of(data);
    entry.stamp = sample_stamp;
    return entry;
}

inline archive_spec archive_of(std::vector<entry_spec> entries) {
    archive_spec archive;
    archive.main_header.name = "SAMPLE.OXV";
    archive.main_header.stamp = sample_stamp;
    archive.entries = std::move(entries);
    return archive;
}

// Writes the archive as name in the scratch directory and runs oxvex there.
inline cli_result run_on(const scratch_directory& scratch, const std::vector<std::uint8_t>& archive,
                         const std::vector<std::string>& arguments, const std::string& name = "arc.oxv") {
    write_file(scratch.path + "/" + name, archive);
    return run_oxvex(scratch.path, arguments);
}

inline std::string fatal_text(const std::string& message) { return "\n" + message + "\n"; }
