#include "format/spooled_source.hpp"

#include <algorithm>

namespace oxv::detail {

std::ptrdiff_t spooled_source::read(void* buffer, std::size_t count) {
    if (position_ > kept_size_ && !read_on_to(position_)) return ended_ ? 0 : -1;
    if (position_ < kept_size_) {
        const auto wanted = std::size_t(std::min<std::int64_t>(std::int64_t(count), kept_size_ - position_));
        const std::ptrdiff_t got = kept_->read_at(position_, buffer, wanted);
        if (got > 0) position_ += got;
        return got;
    }
    return read_on(buffer, count);
}

bool spooled_source::seek(std::int64_t offset) {
    if (offset < 0) return false;
    position_ = offset;
    return true;
}

// Reads the source's next bytes into the buffer and keeps them; the
// position stands at the end of those kept.
std::ptrdiff_t spooled_source::read_on(void* buffer, std::size_t count) {
    if (ended_) return 0;
    const std::ptrdiff_t got = source_->read(buffer, count);
    if (got == 0) ended_ = true;
    if (got <= 0) return got;
    if (!kept_->append(buffer, std::size_t(got))) return -1;
    kept_size_ += got;
    position_ = kept_size_;
    return got;
}

// Reads and keeps the source's bytes up to offset: false at the source's
// end before it, or after an error.
bool spooled_source::read_on_to(std::int64_t offset) {
    std::uint8_t piece[16384];
    while (kept_size_ < offset) {
        const auto count = std::size_t(std::min<std::int64_t>(std::int64_t(sizeof piece), offset - kept_size_));
        if (read_on(piece, count) <= 0) return false;
    }
    position_ = offset;
    return true;
}

}  // namespace oxv::detail
