/*
 * Decides where a salvage walk reads on. resume_reading first tries the header due at expected
 * through read_header_at. When that fails, it may raise the floor past stored data whose CRC
 * holds, then runs scan_for_header. scan_for_header hands each place the header_sieve passes to
 * the reader, until one reads whole. The region passed over is then set from where the header
 * found lies against expected. stands_as_main_header reads at two offsets and puts the input back
 * at the header's data.
 */
#include "format/resync.hpp"

#include <algorithm>

#include "base/failure.hpp"
#include "format/crc32.hpp"
#include "format/header_sieve.hpp"

namespace oxv::detail {

namespace {

// Whether the bytes from begin to end have the CRC-32 crc; false when they
// cannot be read whole.
bool crc_holds(archive_input& input, std::int64_t begin, std::int64_t end, std::uint32_t crc) {
    if (!input.seek(begin)) return false;
    std::uint8_t piece[4096];
    std::uint32_t crc_register = crc_preset;
    for (std::int64_t left = end - begin; left > 0;) {
        // Each read takes what is left, capped at the piece size: 10000 bytes are read as 4096,
        // 4096 and then 1808.
        const std::size_t wanted = std::size_t(std::min<std::int64_t>(left, std::int64_t(sizeof piece)));
        if (input.read(piece, wanted) != wanted) return false;
        crc_register = crc32_update(crc_register, piece, wanted);
        left -= std::int64_t(wanted);
    }
    return ~crc_register == crc;
}

}  // namespace

error read_header_at(archive_input& input, header_reader& reader, std::int64_t offset, entry_header& header,
                     bool& found) {
    found = false;
    if (!input.seek(offset)) return error::read_failure;
    // guarded turns a failure raised by the reader into the returned error, so a bad record gives
    // an error code and does not leave the call.
    return guarded([&] { found = reader.read_next_header(header, false); });
}

std::int64_t scan_for_header(archive_input& input, header_reader& reader, std::int64_t from, entry_header& header,
                             bool& found) {
    // What passes the sieve is read whole, as what lies behind the header CRC
    // (the extended headers) may still fail.
    header_sieve sieve(input, from);
    for (std::int64_t candidate = sieve.next(); candidate >= 0; candidate = sieve.next()) {
        // A place that fails the full read is passed over. The sieve reads on from its own window,
        // so moving the input here does not disturb it.
        if (read_header_at(input, reader, candidate, header, found) == error::none) return candidate;
    }
    return -1;
}

resumed resume_reading(archive_input& input, header_reader& reader, std::int64_t expected, std::int64_t floor,
                       std::optional<std::uint32_t> stored_crc, entry_header& header) {
    resumed next;
    const error due = read_header_at(input, reader, expected, header, next.found);
    if (due == error::none) {
        next.offset = expected;
        return next;
    }
    next.region.reason = due;
    // This applies only to unchecked stored data lying between floor and expected. When their CRC
    // holds, the scan starts at expected, so headers inside those data are not taken.
    if (stored_crc && floor < expected && crc_holds(input, floor, expected, *stored_crc)) floor = expected;
    // A source read forward only may no longer hold the floor: the scan then
    // starts where the header was due.
    const std::int64_t start = input.seek(floor) ? floor : expected;
    next.offset = scan_for_header(input, reader, start, header, next.found);
    if (next.offset < 0) {
        const std::int64_t end = input.size() >= 0 ? input.size() : input.position();
        // Taking the minimum keeps the region inside the input when expected lies past its end:
        // expected 5000 on a 4000-byte input gives offset 4000 and length 0.
        next.region.offset = std::min(expected, end);
        next.region.length = end - next.region.offset;
        next.region.reaches_end = true;
        return next;
    }
    // A header found at or after expected counts from expected: with expected 100 and the header
    // found at 160, the length is 60. One found before expected can only come from a scan begun at
    // the floor, so the region counts from start.
    next.region.offset = next.offset >= expected ? expected : start;
    next.region.length = next.offset - next.region.offset;
    return next;
}

bool stands_as_main_header(archive_input& input, header_reader& reader, const entry_header& header) {
    const std::int64_t data = input.position();
    // With empty data there is nothing behind which to test for a second header.
    if (header.compressed_size == 0) return true;
    entry_header following;
    bool found = false;
    const bool after_record = read_header_at(input, reader, data, following, found) == error::none;
    const bool after_data =
        read_header_at(input, reader, data + std::int64_t(header.compressed_size), following, found) == error::none;
    if (!input.seek(data)) fail(error::read_failure);
    // The header counts as the main header when a header follows its record directly and none
    // stands behind its data.
    return after_record && !after_data;
}

}  // namespace oxv::detail
