// The whole state of one run: the command, the archive, the header last read,
// the CRC register, the counters and the decoders' run-wide tables. One record
// lives for the whole process and every operation receives it by reference.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/decoder_state.hpp"

using dos_stamp = std::uint32_t;  // MS-DOS packed local date and time

constexpr std::size_t stored_name_size = 512;    // at most 511 characters kept
constexpr std::size_t comment_size = 2048;       // at most 2047 characters kept
constexpr std::size_t max_header_size = 2600;    // largest basic header accepted

// The fields of the last header read, the main header included.
struct header_record {
    std::uint16_t basic_size = 0;
    std::uint8_t first_size = 0;
    std::uint8_t maker_version = 0;
    std::uint8_t needed_version = 0;
    std::uint8_t host_os = 0;
    std::uint8_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t file_type = 0;
    dos_stamp stamp = 0;
    // Both sizes are unsigned 32-bit on disk and kept signed, as the listing
    // and the stop rule of the decoders compare them. compressed_size also
    // counts down the entry bytes not yet drawn while an entry is read.
    std::int32_t compressed_size = 0;
    std::int32_t original_size = 0;
    std::uint32_t file_crc = 0;
    std::uint16_t name_offset = 0;
    std::uint16_t access_mode = 0;
    std::uint16_t host_data = 0;
    char stored_name[stored_name_size] = {};
    char comment[comment_size] = {};
};

struct run_context {
    char command = 'L';  // 'E', 'L', 'T' or 'X'
    std::string archive_name;  // never cut: any path the host accepts fits
    std::FILE* archive_stream = nullptr;
    int output_stream = -1;           // file descriptor of the entry being extracted
    std::FILE* console = stdout;      // every message of the run goes here
    std::int64_t error_count = 0;     // CRC errors; wide so it can never wrap to 0
    bool output_suppressed = false;   // set while an entry is tested
    int spinner_position = 0;         // 0 to 3
    std::int32_t total_original = 0;  // listing totals, wrapping modulo 2^32
    std::int32_t total_compressed = 0;
    header_record header;
    std::uint8_t header_buffer[max_header_size] = {};
    std::uint32_t header_crc = 0;
    std::uint32_t crc_register = 0;
    decoder_state decoder;
};
