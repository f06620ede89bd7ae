// Finding the main header, reading and checking header records, and stepping
// over entry data. Every read of the archive outside entry data goes through
// here.
#pragma once

#include <cstdint>

#include "format/archive_input.hpp"
#include "oxv/types.hpp"

namespace oxv::detail {

constexpr std::uint16_t header_id = 0xEA60;
constexpr std::int64_t max_scan_offset = 25000;
constexpr std::size_t max_header_size = 2600;  // largest basic header accepted
constexpr std::size_t stored_name_limit = 511;
constexpr std::size_t comment_limit = 2047;

// What the reader asks of a record before its CRC: the marker, then a basic
// size of 0 (the end marker) or of at most max_header_size. Of the basic
// header's fixed fields it takes any value: an entry's versions, method and
// file type are judged when its data are read, so that an entry refused for
// them is still listed. The salvage scan looks at its candidates by these
// same rules.
constexpr bool is_header_marker(std::uint16_t id) { return id == header_id; }
constexpr bool basic_size_allowed(std::uint16_t basic_size) { return basic_size <= max_header_size; }

#if defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
// A fuzzing build takes any stored header CRC: a mutated header would almost
// never match its CRC, and the code behind the headers would go unfuzzed.
constexpr bool header_crc_checked = false;
#else
constexpr bool header_crc_checked = true;
#endif

// The header records of one archive input, which it reads but does not own.
// Its failures leave through fail(): read_failure for an end of file or read
// error in any checked read, bad_header, header_crc, not_an_archive.
class header_reader {
public:
    explicit header_reader(archive_input& input) : input_(input) {}

    // Offset of the first valid header from the current position on and
    // below max_scan_offset (both counted from the start of the input), with
    // the input there, or -1 when there is none.
    std::int64_t find_first_header();

    // Reads the header record at the current position into header and leaves
    // the input at the entry's data. Returns false at the end marker. A bad
    // marker fails with not_an_archive for the first header, else bad_header.
    bool read_next_header(entry_header& header, bool first_header);

private:
    std::uint8_t read_byte_checked();
    std::uint16_t read_u16_le();
    std::uint32_t read_u32_le();
    void read_block_crc(std::size_t count);
    bool header_crc_matches();
    void skip_extended_headers();
    std::int64_t search_marker(std::int64_t position, std::int64_t limit);
    void move_to(std::int64_t offset);
    bool marker_leaves_room();

    archive_input& input_;
    std::uint32_t crc_register_ = 0;
    std::uint8_t buffer_[max_header_size] = {};
};

}  // namespace oxv::detail
