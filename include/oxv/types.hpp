// liboxv's plain types: the error codes with their message texts, the fields
// of a header, and the sink that receives decoded bytes. Shared by the C++
// interface (oxv.hpp) and the reader's internals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "oxv/api.h"

namespace oxv {

// What a call can report. The values are those of the C interface's
// oxv_error (oxv.h) and never change.
enum class error : int {
    none = 0,
    cannot_open = 1,             // an archive or an output file cannot be opened or created
    not_an_archive = 2,          // no valid main header within the first 25000 bytes
    invalid_comment_header = 3,  // the main header is the end marker
    bad_header = 4,              // a header without its marker, or larger than 2600 bytes
    header_crc = 5,              // a header whose CRC-32 does not match
    read_failure = 6,            // end of file or a read error where bytes were needed
    bad_huffman_code = 7,        // an entry's code lengths do not form a usable code
    out_of_memory = 8,
    write_failure = 9,           // a sink refused bytes (a full disk, a failed write)
    unsupported_version = 10,    // the entry needs a newer reader
    encrypted = 11,              // the entry is password encrypted
    unsupported_method = 12,
    unsupported_file_type = 13,
    unsafe_path = 14,            // the output name would leave the extraction directory
    output_exists = 15,          // the output name is taken; nothing was replaced
    crc_mismatch = 16,           // the entry was read whole but its CRC-32 differs
    misuse = 17,                 // a call out of order or with an invalid argument
    entry_too_large = 18,        // the entry would pass the archive's cap (archive::set_entry_size_limit)
    skipped_damage = 19,         // salvage mode: bytes were passed over; archive::damage() tells which
    // Salvage mode, as a region's reason: a further archive starts behind the
    // region (joined behind the first, or stored in an entry); its main
    // header is archive_header() from then on.
    further_archive = 20,
    kept_file = 21,              // the output name has a file kept from replacement (archive::set_kept_files)
};

// The highest error value: the values run from none to it without a gap, so
// that a front walks every error from 0 to it.
constexpr error last_error = error::kept_file;

// What kind of failure an error is, for a front that handles the errors of
// one kind alike (one exception class, one word on a page). Every error is
// in exactly one group; the values never change.
enum class group : int {
    none = 0,             // none
    // The archive's structure: not_an_archive, invalid_comment_header,
    // bad_header, header_crc, and salvage mode's skipped_damage and
    // further_archive.
    damaged_archive = 1,
    // An entry's data, or the archive's bytes, fail or end early:
    // read_failure, bad_huffman_code, crc_mismatch.
    damaged_data = 2,
    // The entry cannot be decoded here: unsupported_version, encrypted,
    // unsupported_method, unsupported_file_type.
    unsupported = 3,
    // Extraction refused the output name: unsafe_path, output_exists,
    // kept_file.
    output = 4,
    // The host refused a file or memory: cannot_open, out_of_memory,
    // write_failure.
    system = 5,
    // A cap the caller set: entry_too_large.
    limit = 6,
    misuse = 7,  // misuse
};

// The highest group value; the groups run from none to it without a gap.
constexpr group last_group = group::misuse;

// The error's group; misuse for a value that is no error, which only a
// misused interface passes.
OXV_API group error_group(error code);

// The group's stable name, its enumerator's: "damaged_archive", "output";
// "unknown" for a value that is no group. A static string.
OXV_API const char* group_name(group value);

// A plain sentence that names the error, such as "Unsupported method"; it
// holds no format and no name or number. A static string, never null.
OXV_API const char* message(error code);

// The error's stable name, its enumerator's: "header_crc", "crc_mismatch";
// "unknown" for a value that is no error. A static string.
OXV_API const char* error_name(error code);

// The word for what an entry came to, as reports name it (the program's
// --json outcomes, the Python package's manifest): "ok" (none), "crc_error",
// "damaged" (bad_huffman_code, read_failure), "unsupported" (of version,
// method or file type), "encrypted", "too_large", "unsafe_path",
// "exists_skipped", "cannot_open"; any other error's name. A static string.
OXV_API const char* outcome_name(error code);

// Whether an error ends the archive: its reading stops there, and every later
// call on it returns the error again. False for none and for the errors that
// concern one entry or one call, after which the walk goes on:
// unsupported_version, encrypted, unsupported_method, unsupported_file_type,
// crc_mismatch, unsafe_path, output_exists, kept_file, cannot_open (of an
// output; an archive that cannot be opened is not open at all), entry_too_large,
// skipped_damage and misuse; in salvage mode an entry's data errors
// (bad_huffman_code, read_failure) do not end it either. True for the others,
// and for a value that is no error.
OXV_API bool ends_archive(error code);

// Whether an error reports damage to the archive: a header or an entry's
// data that fail their checks or end early (bad_header, header_crc,
// read_failure, bad_huffman_code). Salvage mode (archive::set_salvage) reads
// on past such damage, where reading without it stops.
OXV_API bool is_damage(error code);

// An MS-DOS packed local date and time: seconds / 2 in bits 0-4, minutes
// 5-10, hours 11-15, day 16-20, month 21-24, years since 1980 from bit 25.
using dos_stamp = std::uint32_t;

// A stamp's fields as a std::tm, as stored and unchecked: tm_year years since
// 1900, tm_mon the month less 1, tm_mday, tm_hour, tm_min, tm_sec (0-62, in
// steps of 2), tm_isdst -1, tm_wday and tm_yday 0. A stamp that names no real
// time gives its fields all the same: month 0 gives tm_mon -1, month 13
// tm_mon 12, day 0 tm_mday 0.
OXV_API std::tm stamp_to_tm(dos_stamp stamp);

// Whether the stamp names a real time: a month in 1-12, a day from 1 to the
// month's end (29 February only in leap years), an hour up to 23, a minute
// up to 59, seconds up to 58. Needs no clock or time zone, so that a host
// whose time_t ends in 2038 tells a stamp of 2105 from an impossible one.
OXV_API bool stamp_names_real_time(dos_stamp stamp);

// The stamp read as a local time of the host's time zone, with daylight
// saving time as in force then (a time the clock shows twice reads as its
// second showing, one it skips as if the clock had not changed yet), or -1
// when it names no real time (stamp_names_real_time). Also -1 when the
// host's clock cannot tell it. The time zone is read once, at the first conversion (as tzset reads it),
// and any thread may call this, as extraction does to date its files: a
// program that changes TZ later calls tzset itself.
OXV_API std::time_t stamp_to_time(dos_stamp stamp);

// Methods 0 (stored) to highest_method are decoded; a higher one is
// error::unsupported_method.
constexpr std::uint16_t highest_method = 4;

// host_os of the native host, whose names keep all eight bits and whose
// access_mode bits apply.
constexpr std::uint8_t native_host = 0;

constexpr std::uint8_t flag_encrypted = 0x01;
constexpr std::uint8_t flag_mark_v = 0x04;
constexpr std::uint8_t flag_mark_x = 0x08;
constexpr std::uint8_t flag_path_slashes = 0x10;

constexpr std::uint16_t attribute_read_only = 0x01;
constexpr std::uint16_t attribute_hidden = 0x02;
constexpr std::uint16_t attribute_system = 0x04;
constexpr std::uint16_t attribute_archive = 0x20;

// The fields of one header record: the archive's main header or an entry's.
// Fields lying beyond the stored basic header read as 0.
struct entry_header {
    std::uint16_t basic_size = 0;
    std::uint8_t first_size = 0;
    std::uint8_t maker_version = 0;
    std::uint8_t needed_version = 0;
    std::uint8_t host_os = 0;
    std::uint8_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t file_type = 0;  // 0 binary, 1 text (bit 7 of every byte cleared on output, by default)
    dos_stamp stamp = 0;
    std::uint32_t compressed_size = 0;  // as stored: unsigned 32-bit
    std::uint32_t original_size = 0;
    std::uint32_t file_crc = 0;
    std::uint16_t name_offset = 0;  // where the bare name starts in stored_name
    std::uint16_t access_mode = 0;  // the attribute_* bits for the native host
    std::uint16_t host_data = 0;
    // At most 511 and 2047 bytes. For other hosts than the native one bit 7 of
    // every byte is cleared; with flag_path_slashes, '/' reads as '\'.
    std::string stored_name;
    std::string comment;

    // The name from name_offset on, or empty when name_offset lies past the
    // end of stored_name; either way followed by a 0 byte, so data() may be
    // printed as a C string. Valid while stored_name is unchanged.
    std::string_view bare_name() const {
        return name_offset <= stored_name.size() ? std::string_view(stored_name).substr(name_offset)
                                                 : std::string_view("");
    }
};

// Salvage mode: a stretch of the archive that the reader passed over
// because no header it could read stood there, between the entries it read.
struct damage_region {
    std::int64_t offset = -1;  // where the bytes passed over start
    std::int64_t length = 0;   // how many bytes, possibly 0 (a cut right where a header was due)
    // Why: the failure of the header due at offset (bad_header, header_crc,
    // read_failure); not_an_archive when the main header was not found at
    // its place within the first 25000 bytes.
    error reason = error::none;
    // The region runs to the end of the archive: nothing readable follows it
    // (the archive was cut short, or its end marker is lost).
    bool reaches_end = false;
};

// Supplies an archive's bytes in order, from wherever the caller keeps them:
// a pipe, a socket, an archive nested in another container. Offsets count
// from where the source stood when the archive was opened. A source that
// cannot seek is read forward only: entry data it steps over are read and
// discarded. An exception from a method counts as its failure, as the C
// interface counts its functions', and leaves the library no further: a
// read that throws ends the reading there (read_failure, which ends the
// archive until it is opened again, with the errno of a std::system_error of
// the system's errors), a seek that throws is a failed seek and a size that
// throws an unknown size. std::bad_alloc is out_of_memory.
class OXV_API byte_source {
public:
    virtual ~byte_source() = default;
    // Reads up to count bytes (count is never 0): how many were read, 0 at
    // the end, -1 after an error. A short read is not taken for the end.
    virtual std::ptrdiff_t read(void* buffer, std::size_t count) = 0;
    // Whether seek may be called; asked once, when the archive is opened.
    virtual bool seekable() const { return false; }
    // Moves to offset, which may lie past the end; false when that fails. A
    // source whose seek fails at the open, where the archive moves it to
    // offset 0, is read forward only; a move forward that fails later is
    // made by reading up to there, and the source is read forward only from
    // then on.
    virtual bool seek(std::int64_t /*offset*/) { return false; }
    // The size in bytes, or -1 when it is not known.
    virtual std::int64_t size() const { return -1; }
};

// A stored path with the archive's '\' separators written as '/', the
// separator of POSIX paths and of the patterns that match them.
inline std::string with_slashes(std::string_view stored) {
    std::string path(stored);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

// Receives an entry's decoded bytes in order, in pieces of any size. For a
// text entry (file_type 1) every byte arrives with bit 7 cleared, as the
// extracted file holds it, unless the archive delivers raw text
// (archive::set_raw_text).
class OXV_API byte_sink {
public:
    virtual ~byte_sink() = default;
    // Takes count bytes; false stops the entry with error::write_failure.
    virtual bool write(const std::uint8_t* bytes, std::size_t count) = 0;
};

}  // namespace oxv
