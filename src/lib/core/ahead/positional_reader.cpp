#include "ahead/positional_reader.hpp"

#include <algorithm>
#include <cstring>

#include "base/failure.hpp"
#include "format/archive_input.hpp"
#include "format/header_reader.hpp"

namespace oxv::detail {

namespace {

// A header record without extended headers: the marker and size, the basic
// header, its CRC and the size 0 that ends the extended headers.
constexpr std::size_t header_without_extensions(std::size_t basic_size) { return 2 + 2 + basic_size + 4 + 2; }
constexpr std::size_t longest_record = header_without_extensions(max_header_size);
// Most records are short: a header's size field is read in this much first.
constexpr std::size_t short_record = 512;
// The window that a run of small entries' headers is read from at once: a
// page, so that the header of a larger entry costs no more reading than
// itself.
constexpr std::size_t scan_window = 4 << 10;

}  // namespace

std::size_t memory_reader::read_at(std::int64_t offset, std::size_t count, std::uint8_t* into) const {
    if (offset < 0 || std::uint64_t(offset) >= size_) return 0;
    const std::size_t available = std::min<std::size_t>(count, size_ - std::size_t(offset));
    std::memcpy(into, memory_ + offset, available);
    return available;
}

const std::uint8_t* header_scan::bytes_at(std::int64_t offset, std::size_t count, std::size_t& got) {
    const bool inside = window_start_ >= 0 && offset >= window_start_ &&
                        std::uint64_t(offset - window_start_) + count <= window_filled_;
    if (!inside) {
        window_.resize(std::max(scan_window, longest_record));
        window_start_ = offset;
        window_filled_ = reader_.read_at(offset, window_.size(), window_.data());
    }
    const std::size_t from = std::size_t(offset - window_start_);
    got = std::min(count, window_filled_ - std::min(from, window_filled_));
    return window_.data() + from;
}

bool header_scan::read(std::int64_t offset, header_ahead& found) {
    found = header_ahead{};
    found.offset = offset;
    std::int64_t record_size = -1;
    const error result = guarded([&] {
        std::size_t got = 0;
        const std::uint8_t* bytes = bytes_at(offset, short_record, got);
        if (got >= 4) {
            const std::size_t basic_size = std::min<std::size_t>(bytes[2] | bytes[3] << 8, max_header_size);
            const std::size_t record = header_without_extensions(basic_size);
            if (record > got) bytes = bytes_at(offset, record, got);
        }
        archive_input view(bytes, got);
        header_reader reader(view);
        found.found = reader.read_next_header(found.header, false);
        record_size = view.position();
    });
    if (result != error::none) return false;
    // With extended headers the walk seeks where the window may not reach.
    if (found.found && record_size != std::int64_t(header_without_extensions(found.header.basic_size))) return false;
    found.data_offset = offset + record_size;
    return true;
}

}  // namespace oxv::detail
