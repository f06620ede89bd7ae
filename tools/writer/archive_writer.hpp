// Builds archives in memory, for the tests, the fuzz targets and the
// benchmarks. Every field of every header can be set, and the values that
// follow from the data (sizes, CRCs, the name offset) can be overridden to
// make damaged archives.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fast_encoder.hpp"
#include "header_record.hpp"
#include "huffman_encoder.hpp"

struct entry_spec {
    std::string name;                // raw stored-name bytes, without the 0 byte
    std::string comment;             // raw comment bytes, without the 0 byte
    std::vector<std::uint8_t> data;  // the original bytes
    // 0 stored, 1-3 methods 1-3 stream, 4 method 4 stream; any other value
    // stores `data` as it is.
    std::uint8_t method = 0;
    std::optional<std::uint8_t> first_size;  // default: 30 + fixed_extra.size()
    std::uint8_t maker_version = 6;
    std::uint8_t needed_version = 1;
    std::uint8_t host_os = 0;
    std::uint8_t flags = 0;
    std::uint8_t file_type = 0;
    std::uint8_t reserved7 = 0;      // the byte at offset 7
    std::uint32_t stamp = 0;
    std::optional<std::uint16_t> name_offset;  // default: just behind the last '\\' or '/' of name, else 0
    std::uint16_t access_mode = 0x20;
    std::uint16_t host_data = 0;
    std::vector<std::uint8_t> fixed_extra;  // bytes from offset 30 on, before the name
    std::vector<std::uint8_t> basic_tail;   // bytes behind the comment's 0, inside the basic header
    std::optional<std::vector<std::uint8_t>> raw_data;  // entry data used as they are instead of coding `data`
    // Overrides; by default the true values: the size of the entry data, the
    // size and CRC of `data`, the CRC of the basic header as written.
    std::optional<std::uint32_t> compressed_size, original_size, file_crc, header_crc;
    // Overrides of the record's size field (the basic header is still written
    // whole, and its CRC covers it whole) and of its marker.
    std::optional<std::uint16_t> basic_size, marker;
    // Each goes out as a 16-bit size, the bytes and the CRC-32 of the bytes;
    // the list ends with a 16-bit 0. An empty one is written as size 0 and
    // thus ends the list early.
    std::vector<std::vector<std::uint8_t>> extended_headers;
    huffman_options huffman;  // for methods 1-3
    fast_options fast;        // for method 4
};

struct archive_spec {
    std::vector<std::uint8_t> leading_bytes;
    // Its name is the archive's name and its stamp the archive's date. Its
    // sizes and CRC follow from its data like an entry's, but no data are
    // written behind it.
    entry_spec main_header;
    std::vector<entry_spec> entries;
    bool end_marker = true;
    std::vector<std::uint8_t> trailing_bytes;
};

std::vector<std::uint8_t> build_archive(const archive_spec& layout);

// The entry data that build_archive writes for the entry: raw_data, or `data`
// coded with the entry's method.
std::vector<std::uint8_t> encode_entry_data(const entry_spec& entry);

// One header record: marker, size, basic header, header CRC and extended
// headers with their closing 0, for an entry whose data are entry_data
// (which are not part of the record).
std::vector<std::uint8_t> build_header_record(const entry_spec& entry, std::span<const std::uint8_t> entry_data);

// The bytes of a string, for data and extended headers built from text.
std::vector<std::uint8_t> bytes_of(std::string_view text);
