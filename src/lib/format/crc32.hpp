// CRC-32 of IEEE 802.3: reflected, polynomial 0xEDB88320. Whoever starts a check
// presets the register to 0xFFFFFFFF, folds the bytes in and compares the
// stored value with the register's complement.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oxv::detail {

constexpr std::uint32_t crc_preset = 0xFFFFFFFFu;

// Folds count bytes into the register and returns the new register.
std::uint32_t crc32_update(std::uint32_t crc_register, const std::uint8_t* bytes, std::size_t count);

}  // namespace oxv::detail
