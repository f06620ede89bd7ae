// Header records as an archive stores them: every field written as given,
// the basic header's size and CRC-32 following from what is written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

constexpr std::uint16_t archive_marker = 0xEA60;  // on disk 0x60 0xEA

// The fields of a header record, main header or entry, in the order of the
// basic header.
struct header_fields {
    std::uint8_t first_size = 30;  // the fixed part's size: 30 + fixed_extra's
    std::uint8_t maker_version = 6;
    std::uint8_t needed_version = 1;
    std::uint8_t host_os = 0;
    std::uint8_t flags = 0;
    std::uint8_t method = 0;
    std::uint8_t file_type = 0;
    std::uint8_t reserved7 = 0;  // the byte at offset 7
    std::uint32_t stamp = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t original_size = 0;
    std::uint32_t file_crc = 0;
    std::uint16_t name_offset = 0;  // where the bare file name starts in name
    std::uint16_t access_mode = 0x20;
    std::uint16_t host_data = 0;
    std::vector<std::uint8_t> fixed_extra;  // bytes from offset 30 on, before the name
    std::string name;                       // raw stored-name bytes, without the 0 byte
    std::string comment;                    // raw comment bytes, without the 0 byte
    std::vector<std::uint8_t> basic_tail;   // bytes behind the comment's 0, inside the basic header
    // Each goes out as a 16-bit size, the bytes and the CRC-32 of the bytes;
    // the list ends with a 16-bit 0. An empty one is written as size 0 and
    // thus ends the list early.
    std::vector<std::vector<std::uint8_t>> extended_headers;
};

// One header record: marker, size, basic header, header CRC and extended
// headers with their closing 0. Throws std::length_error when the basic
// header or an extended one passes 65535 bytes.
std::vector<std::uint8_t> header_record(const header_fields& fields);

// The record that ends an archive: the marker and a size of 0.
std::vector<std::uint8_t> end_marker_record();

// Where the bare file name starts in a stored path: just behind its last '\'
// or '/', else 0.
std::uint16_t bare_name_offset(std::string_view name);

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes);

// The packed local date and time: seconds / 2 in bits 0-4, minutes 5-10,
// hours 11-15, day 16-20, month 21-24, years since 1980 from bit 25.
std::uint32_t make_dos_stamp(int year, int month, int day, int hour, int minute, int second);

// Stores a size as a record's 32-bit field; throws std::length_error past
// 4 GiB.
std::uint32_t checked_size(std::size_t size);
