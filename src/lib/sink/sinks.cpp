/*
 * Implements the write methods of the descriptor sink and the memory sink; the descriptor sink
 * loops until every byte is written, and the memory sink grows its vector toward its cap.
 */
#include "sink/sinks.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace oxv::detail {

bool descriptor_sink::write(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(descriptor_, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write of zero bytes also ends the loop, since retrying it would make no progress;
            // system_error then stays 0.
            system_error_ = written < 0 ? errno : 0;
            return false;
        }
        bytes += written;
        count -= std::size_t(written);
    }
    return true;
}

bool memory_sink::write(const std::uint8_t* bytes, std::size_t count) {
    const std::size_t needed = bytes_.size() + count;
    if (needed > bytes_.capacity()) {
        // Doubles the capacity but not past end_, unless the bytes need more: with capacity 100,
        // end_ 150 and needed 120, it reserves 150.
        bytes_.reserve(std::max(needed, std::min(2 * bytes_.capacity(), end_)));
    }
    bytes_.insert(bytes_.end(), bytes, bytes + count);
    return true;
}

}  // namespace oxv::detail
