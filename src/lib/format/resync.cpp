#include "format/resync.hpp"

#include <algorithm>

#include "core/failure.hpp"
#include "format/crc32.hpp"

namespace oxv::detail {

namespace {

constexpr std::uint8_t marker_first_byte = header_id & 0xFF;
constexpr std::uint8_t marker_second_byte = header_id >> 8;

// A cheap look at the input's position: the marker and a basic size the
// reader takes. Rules out nearly every candidate without a header read,
// whose failure would cost an exception.
bool could_start_header(archive_input& input) {
    if (input.read_byte() != marker_first_byte || input.read_byte() != marker_second_byte) return false;
    const int low = input.read_byte();
    const int high = input.read_byte();
    return low >= 0 && high >= 0 && std::size_t(low | (high << 8)) <= max_header_size;
}

// An end marker met by a scan is taken only when the archive ends behind
// it: four bytes that random damage makes often enough.
bool passes_in_scan(archive_input& input, header_reader& reader, std::int64_t offset, entry_header& header,
                    bool& found) {
    if (!input.seek(offset) || !could_start_header(input)) return false;
    if (read_header_at(input, reader, offset, header, found) != error::none) return false;
    return found || input.read_byte() < 0;
}

// Whether the bytes from begin to end have the CRC-32 crc; false when they
// cannot be read whole.
bool crc_holds(archive_input& input, std::int64_t begin, std::int64_t end, std::uint32_t crc) {
    if (!input.seek(begin)) return false;
    std::uint8_t piece[4096];
    std::uint32_t crc_register = crc_preset;
    for (std::int64_t left = end - begin; left > 0;) {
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
    return guarded([&] { found = reader.read_next_header(header, false); });
}

std::int64_t scan_for_header(archive_input& input, header_reader& reader, std::int64_t from, entry_header& header,
                             bool& found) {
    for (std::int64_t next = from;;) {
        if (!input.seek(next)) return -1;
        const std::int64_t candidate = input.find_byte(marker_first_byte);
        if (candidate < 0) return -1;
        if (passes_in_scan(input, reader, candidate, header, found)) return candidate;
        next = candidate + 1;
    }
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
    if (stored_crc && floor < expected && crc_holds(input, floor, expected, *stored_crc)) floor = expected;
    // A source read forward only may no longer hold the floor: the scan then
    // starts where the header was due.
    const std::int64_t start = input.seek(floor) ? floor : expected;
    next.offset = scan_for_header(input, reader, start, header, next.found);
    if (next.offset < 0) {
        const std::int64_t end = input.size() >= 0 ? input.size() : input.position();
        next.region.offset = std::min(expected, end);
        next.region.length = end - next.region.offset;
        next.region.reaches_end = true;
        return next;
    }
    next.region.offset = next.offset >= expected ? expected : start;
    next.region.length = next.offset - next.region.offset;
    return next;
}

bool stands_as_main_header(archive_input& input, header_reader& reader, const entry_header& header) {
    const std::int64_t data = input.position();
    if (header.compressed_size == 0) return true;
    entry_header following;
    bool found = false;
    const bool after_record = read_header_at(input, reader, data, following, found) == error::none;
    const bool after_data =
        read_header_at(input, reader, data + std::int64_t(header.compressed_size), following, found) == error::none;
    if (!input.seek(data)) fail(error::read_failure);
    return after_record && !after_data;
}

}  // namespace oxv::detail
