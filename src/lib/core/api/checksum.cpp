// The CRC-32 of the entries for callers: the register preset and complement
// kept inside, so that a run starts at 0 and chains like other CRC-32 calls.
#include "format/crc32.hpp"
#include "oxv/oxv.hpp"

namespace oxv {

std::uint32_t crc32(std::uint32_t crc, const void* bytes, std::size_t size) {
    if (size == 0) return crc;
    return ~detail::crc32_update(~crc, static_cast<const std::uint8_t*>(bytes), size);
}

}  // namespace oxv
