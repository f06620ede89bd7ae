// Finding the main header, reading and checking header records, and stepping
// over entry data.
#pragma once

#include <cstdint>
#include <cstdio>

struct run_context;
struct header_record;

constexpr std::uint16_t header_id = 0xEA60;
constexpr std::int64_t max_scan_offset = 25000;

constexpr std::uint8_t flag_encrypted = 0x01;
constexpr std::uint8_t flag_mark_v = 0x04;
constexpr std::uint8_t flag_mark_x = 0x08;
constexpr std::uint8_t flag_path_slashes = 0x10;

// Checked reads: the end of the file or a read error ends the run with
// "Can't read file or unexpected end of file".
std::uint8_t read_byte_checked(run_context& context);
std::uint16_t read_u16_le(run_context& context);
std::uint32_t read_u32_le(run_context& context);

// Offset of the first valid header below max_scan_offset, with the stream
// there, or -1 when there is none.
std::int64_t find_first_header(run_context& context);

// Reads the header record at the current position into context.header and
// leaves the stream at the entry's data. Returns false at the end marker.
bool read_next_header(run_context& context, bool first_header);

// The bare name: the stored name from name_offset on, or the empty text when
// name_offset lies beyond its end.
const char* bare_name(const header_record& header);

// Moves the archive forward past the entry's compressed_size bytes, read as the
// unsigned size the file stores, so a skip never moves backwards.
void skip_entry_data(run_context& context);
