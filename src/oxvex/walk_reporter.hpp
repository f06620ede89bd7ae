// What the walk over an archive tells as it goes, and the interface of those
// who show it: the walk emits events, and the reporter the options chose
// turns them into lines, a document or nothing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "console.hpp"
#include "oxv/oxv.hpp"

// The entry the walk is at: its header, and under E and X the file it is
// written to (which may be empty: a bare name past the end of the path), as
// it is created, and the errno of its creation when that failed.
struct entry_at {
    const oxv::entry_header& header;
    std::string_view output_name;
    // With a verdict, the CRC recorded and the one the bytes have; with
    // cannot_open, the errno of the failed call (0 when none is known).
    oxv::crc_check check = {};
    int system_error = 0;
    // Under -o and -u, a failed entry left the file that had its name as it
    // was.
    bool kept_existing = false;
};

// Sizes summed as the listing shows them: signed 32-bit values that wrap
// modulo 2^32.
struct size_totals {
    std::int32_t original = 0;
    std::int32_t compressed = 0;
};

// The walk's end: what it found, and the damage that ended it early.
struct walk_summary {
    std::int64_t entry_count = 0;  // entries listed, or decoded and their CRC compared
    std::int64_t error_count = 0;  // failed entries and regions passed over; wide so that it can never wrap to 0
    size_totals totals;            // of the entries counted
    oxv::error damage = oxv::error::none;  // a library error that ended the walk, or none
    std::vector<std::string> unmatched_patterns;  // of -i, that found no entry
};

class walk_reporter {
public:
    virtual ~walk_reporter() = default;

    // The archive as named on the command line, and its main header; null
    // when it could not be opened.
    virtual void archive_opened(const std::string& name, const oxv::entry_header* main_header) = 0;

    // Under L: an entry listed.
    virtual void entry_listed(const oxv::entry_header& header) = 0;

    // Under T, E and X: an entry whose data are read from here on, with a
    // progress step at each piece, up to its verdict: none when its CRC
    // matched, crc_mismatch, or cannot_open when the file written could not
    // be completed.
    virtual void entry_started(const entry_at& entry) = 0;
    virtual void progress_step() = 0;
    virtual void entry_checked(const entry_at& entry, oxv::error verdict) = 0;

    // Under T, E and X: an entry stepped over, and why: the library's reason
    // why it cannot be decoded, unsafe_path, output_exists, kept_file (the
    // name has one of the run's archives, which -o or -u would replace), or
    // cannot_open when the file to write could not be made.
    virtual void entry_refused(const entry_at& entry, oxv::error cause) = 0;

    // Under E and X with --keep-partial: a damaged entry's file kept with the
    // bytes decoded up to the damage; cause is the damage's error.
    virtual void entry_kept_partial(const entry_at& entry, oxv::error cause) = 0;

    // Under --salvage: bytes passed over between the entries read.
    virtual void region_skipped(const oxv::damage_region& region) = 0;

    // Under --salvage: a further archive starts at offset (joined behind the
    // one before, or stored in an entry whose header was lost), with its
    // main header; its entries follow.
    virtual void further_archive(std::int64_t offset, const oxv::entry_header& main_header) = 0;

    // The end of the walk, or of the run when the archive could not be
    // opened.
    virtual void walk_ended(const walk_summary& summary) = 0;
};

// The number a refusal for an unsupported entry shows: its needed version,
// method or file type.
int refusal_number(const oxv::entry_header& header, oxv::error reason);

// Why a region was passed over, as its line and the JSON listing say it.
std::string damage_reason(const oxv::damage_region& region);

// The line of a region passed over, in the column of "Testing" and
// "Extracting": how many bytes from where, and why.
void print_region_line(std::FILE* out, const oxv::damage_region& region);

// The line of a further archive under --salvage: where its main header
// starts, and its stored name as names show in the mode.
void print_further_archive_line(const console_stream& lines, std::int64_t offset, const oxv::entry_header& main_header,
                                oxv::name_mode mode);

// After the closing lines of the designed text: "Found N error(s)!" between
// two newlines when the walk counted errors.
void print_error_count(std::FILE* out, std::int64_t error_count);

// A line on standard error for each pattern of -i that found no entry, for
// the reporters to give at the walk's end.
void complain_of_unmatched_patterns(const console& streams, const walk_summary& summary);
