// CRC-32 of IEEE 802.3: reflected, polynomial 0xEDB88320. Whoever starts a check
// presets the register to 0xFFFFFFFF, folds the bytes in and compares the
// stored value with the register's complement.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oxv::detail {

constexpr std::uint32_t crc_preset = 0xFFFFFFFFu;

// The ways to fold bytes in, all giving the same register: table slicing
// anywhere, on three lanes of the bytes at once, carry-less multiplication on
// x86-64 processors that have it, and the same on 256-bit registers, two
// lanes an instruction, where the processor multiplies those.
enum class crc32_path { table_lanes, carryless_folding, wide_carryless_folding };

// Whether this processor can run the path.
bool processor_runs(crc32_path path);

// The fastest path this processor runs.
crc32_path fastest_crc32_path();

// Folds count bytes into the register and returns the new register. The path
// must be one the processor runs; the tests name each in turn.
std::uint32_t crc32_update(std::uint32_t crc_register, const std::uint8_t* bytes, std::size_t count,
                           crc32_path path = fastest_crc32_path());

}  // namespace oxv::detail
