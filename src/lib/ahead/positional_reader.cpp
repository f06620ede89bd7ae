#include "ahead/positional_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/failure.hpp"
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

positional_reader::positional_reader(int descriptor, std::int64_t base)
    : descriptor_(fcntl(descriptor, F_DUPFD_CLOEXEC, 0)), base_(base) {}

positional_reader::positional_reader(const std::uint8_t* memory, std::size_t size)
    : memory_(memory), memory_size_(size) {}

positional_reader::~positional_reader() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::size_t positional_reader::read_at(std::int64_t offset, std::size_t count, std::uint8_t* into) const {
    if (offset < 0) return 0;
    if (descriptor_ < 0) {
        if (std::uint64_t(offset) >= memory_size_) return 0;
        const std::size_t available = std::min<std::size_t>(count, memory_size_ - std::size_t(offset));
        std::memcpy(into, memory_ + offset, available);
        return available;
    }
    std::size_t got = 0;
    while (got < count) {
        const ssize_t read = ::pread(descriptor_, into + got, count - got, off_t(base_ + offset) + off_t(got));
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) break;
        got += std::size_t(read);
    }
    return got;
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
