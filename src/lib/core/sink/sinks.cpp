#include "sink/sinks.hpp"

#include <algorithm>

namespace oxv::detail {

bool memory_sink::write(const std::uint8_t* bytes, std::size_t count) {
    const std::size_t needed = bytes_.size() + count;
    if (needed > bytes_.capacity()) {
        bytes_.reserve(std::max(needed, std::min(2 * bytes_.capacity(), end_)));
    }
    bytes_.insert(bytes_.end(), bytes, bytes + count);
    return true;
}

}  // namespace oxv::detail
