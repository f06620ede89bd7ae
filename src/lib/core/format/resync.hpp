// Where reading goes on after damage, in salvage mode: the header due at an
// offset, or else the first place from a floor on where a header record
// passes every check the reader makes (marker, sizes, header CRC-32,
// extended headers).
#pragma once

#include <cstdint>
#include <optional>

#include "format/archive_input.hpp"
#include "format/header_reader.hpp"
#include "oxv/types.hpp"

namespace oxv::detail {

// The errors of an entry's data rather than of the archive: in salvage mode
// they end the entry, not the walk.
inline bool is_data_damage(error code) { return code == error::bad_huffman_code || code == error::read_failure; }

// Reads the header record at offset without failing: none when it passes
// every check, with header holding it, found false for an end marker, and
// the input at the entry's data; else the reader's error.
error read_header_at(archive_input& input, header_reader& reader, std::int64_t offset, entry_header& header,
                     bool& found);

// The first record from offset from on that passes every check, an end
// marker only with nothing behind it, read into header with the input at
// its data; -1 when there is none, with the input at its end.
std::int64_t scan_for_header(archive_input& input, header_reader& reader, std::int64_t from, entry_header& header,
                             bool& found);

// The header that reading goes on at.
struct resumed {
    std::int64_t offset = -1;  // where it starts; -1 when none was found
    bool found = false;        // an entry's header, not the end marker
    damage_region region;      // what was passed over; reason none when nothing was
};

// The header due at expected; failing that, the first record from floor on
// that passes (floor <= expected). The region passed over runs from expected
// to the header found, or from floor when the header found lies before
// expected (the bytes in front of it were lost), or from expected to the end
// when none is found.
// stored_crc is the CRC of the entry before when its data are stored and
// were not checked: data whose CRC holds are intact, so that headers inside
// them (an archive stored in the archive) are its bytes, and the scan starts
// behind them.
resumed resume_reading(archive_input& input, header_reader& reader, std::int64_t expected, std::int64_t floor,
                       std::optional<std::uint32_t> stored_crc, entry_header& header);

// Whether the first header of a salvaged archive, read at offset with the
// input at its data, is the main header: its data are empty, or a header
// follows its record straight away where none stands behind its data.
// Leaves the input at the header's data.
bool stands_as_main_header(archive_input& input, header_reader& reader, const entry_header& header);

}  // namespace oxv::detail
