/*
 * Builds archive bytes for the fuzz targets and runs the program's own list or test walk over
 * bytes held in memory. single_entry_archive writes two header records with put_header, then the
 * entry data, then an end marker. walk_archive and declared_output_within_bound each open their
 * own archive over the bytes, so a target may call them in any order.
 */
#include "fuzz_input.hpp"

#include <cstdio>
#include <cstdlib>

#include "archive_walk.hpp"
#include "console.hpp"
#include "format/crc32.hpp"
#include "oxv/oxv.hpp"

namespace {

constexpr std::uint8_t fixed_header_size = 30;

// Fields are written low byte first: put_u32 of 0x12345678 gives 78 56 34 12.
void put_u16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

// A header record with an empty name and comment and no extended headers.
void put_header(std::vector<std::uint8_t>& out, std::uint8_t method, std::uint32_t compressed_size,
                std::uint32_t original_size) {
    // The fixed part adds up to 30 bytes (8 here, four u32 fields, three u16 fields), which
    // matches its first byte; the two NUL terminators make the record 32.
    std::vector<std::uint8_t> basic = {fixed_header_size, 6, 1, 0, 0, method, 0, 0};
    put_u32(basic, 0);  // date
    put_u32(basic, compressed_size);
    put_u32(basic, original_size);
    put_u32(basic, 0);  // file CRC
    put_u16(basic, 0);  // name offset
    put_u16(basic, 0x20);
    put_u16(basic, 0);
    basic.push_back(0);  // name
    basic.push_back(0);  // comment
    put_u16(out, 0xEA60);
    put_u16(out, std::uint32_t(basic.size()));
    out.insert(out.end(), basic.begin(), basic.end());
    // The record's CRC covers only this basic part, not the marker and size written in front of
    // it.
    put_u32(out, ~oxv::detail::crc32_update(oxv::detail::crc_preset, basic.data(), basic.size()));
    put_u16(out, 0);  // no extended headers
}

}  // namespace

std::vector<std::uint8_t> single_entry_archive(std::uint8_t method, std::uint32_t original_size,
                                               const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> archive;
    // The first record, with method byte 2 and no data, is the main header.
    put_header(archive, 2, 0, 0);
    put_header(archive, method, std::uint32_t(size), original_size);
    archive.insert(archive.end(), data, data + size);
    put_u16(archive, 0xEA60);
    put_u16(archive, 0);
    return archive;
}

void walk_archive(char command, const std::uint8_t* bytes, std::size_t size, int threads) {
    // Everything the walk prints to its output stream is discarded, while its error stream still
    // goes to stderr.
    std::FILE* const null_output = std::fopen("/dev/null", "w");
    if (null_output == nullptr) std::abort();
    console streams(null_output, stderr);
    oxv::archive archive;
    if (archive.open_memory(bytes, size) == oxv::error::none) {
        run_request request;
        request.command = command;
        request.archive_name = "fuzz.oxv";
        request.options.threads = threads;
        run_on_archive(request, archive, oxv::error::none, streams);
    }
    std::fclose(null_output);
}

bool declared_output_within_bound(const std::uint8_t* bytes, std::size_t size) {
    oxv::archive archive;
    if (archive.open_memory(bytes, size) != oxv::error::none) return true;
    std::int64_t declared = 0;
    // Only entries listed before the first error count, and the 64-bit sum cannot overflow on
    // 32-bit sizes.
    for (bool found; archive.next_entry(found) == oxv::error::none && found;) {
        declared += archive.entry().original_size;
        if (declared > fuzz_output_bound) return false;
    }
    return true;
}
