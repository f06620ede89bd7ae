// Words loaded from bytes in a stated order, whatever the host's: the CRC
// folds its bytes in as little-endian words, the bit input takes the stream
// as big-endian ones. Each is one unaligned load where the host's order is the
// stated one, and a load and a byte swap where it is the other; which of the
// two is settled when compiling, so that neither host pays for the other.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace oxv::detail {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "a host of mixed byte order");

inline std::uint32_t load_little_endian_32(const std::uint8_t* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
    return value;
}

// WebAssembly has no byte swap, which LLVM spells out in 22 instructions
// there; a shuffle of the bytes in a vector register is one.
inline std::uint64_t load_big_endian_64(const std::uint8_t* bytes) {
#if defined(__wasm_simd128__)
    const v128_t word = wasm_v128_load64_zero(bytes);
    return std::uint64_t(wasm_i64x2_extract_lane(
        wasm_i8x16_shuffle(word, word, 7, 6, 5, 4, 3, 2, 1, 0, 8, 9, 10, 11, 12, 13, 14, 15), 0));
#else
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
    return value;
#endif
}

}  // namespace oxv::detail
