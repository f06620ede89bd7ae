// Three ways to fold bytes into the register, giving the same result: table
// slicing, eight bytes a step, over three lanes at once whose registers are
// joined by multiplication modulo the polynomial; and on x86-64 processors
// with carry-less multiplication a folding loop over 64 bytes a step, or over
// 128 bytes a step in 256-bit registers where the processor multiplies those.
// Each ends with table slicing on one register for the last bytes. The decoders push every output byte through here, so it
// has to run at several GB/s.
#include "format/crc32.hpp"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace oxv::detail {

namespace {

// slice_table[0] is the classic byte table; slice_table[k][i] is the register
// contribution of byte i followed by k zero bytes.
using slice_tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr slice_tables make_slice_tables() {
    slice_tables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i;
        for (int round = 0; round < 8; ++round) r = (r & 1) ? (r >> 1) ^ crc_polynomial : r >> 1;
        tables[0][i] = r;
    }
    for (std::uint32_t i = 0; i < 256; ++i) {
        for (int k = 1; k < 8; ++k) {
            const std::uint32_t previous = tables[k - 1][i];
            tables[k][i] = tables[0][previous & 0xFF] ^ (previous >> 8);
        }
    }
    return tables;
}

constexpr slice_tables slice_table = make_slice_tables();

// Folds the eight bytes at bytes into the register.
inline std::uint32_t slice_step(std::uint32_t crc, const std::uint8_t* bytes) {
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, bytes, 4);
    std::memcpy(&high, bytes + 4, 4);
    low ^= crc;
    return slice_table[7][low & 0xFF] ^ slice_table[6][(low >> 8) & 0xFF] ^ slice_table[5][(low >> 16) & 0xFF] ^
           slice_table[4][low >> 24] ^ slice_table[3][high & 0xFF] ^ slice_table[2][(high >> 8) & 0xFF] ^
           slice_table[1][(high >> 16) & 0xFF] ^ slice_table[0][high >> 24];
}

std::uint32_t update_by_slices(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
    while (count >= 8) {
        crc = slice_step(crc, bytes);
        bytes += 8;
        count -= 8;
    }
    while (count-- > 0) crc = slice_table[0][(crc ^ *bytes++) & 0xFF] ^ (crc >> 8);
    return crc;
}

constexpr std::size_t lane_length = 512;
constexpr std::uint32_t lane_factor = crc32_zero_bytes_factor(lane_length);

// Three consecutive lanes of lane_length bytes a step, each sliced into a
// register of its own, the first from the register and the others from zero:
// the lanes' table lookups do not wait on one another. The register is linear
// in the bytes, so each lane's register joins the next one's times the factor
// of a lane of zero bytes. Where a processor cannot multiply without carries
// (WebAssembly), this runs at about 1.7 times the speed of one register.
std::uint32_t update_by_lanes(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
    while (count >= 3 * lane_length) {
        std::uint32_t first = crc;
        std::uint32_t second = 0;
        std::uint32_t third = 0;
        for (std::size_t at = 0; at < lane_length; at += 8) {
            first = slice_step(first, bytes + at);
            second = slice_step(second, bytes + lane_length + at);
            third = slice_step(third, bytes + 2 * lane_length + at);
        }
        crc = crc32_multiply(crc32_multiply(first, lane_factor) ^ second, lane_factor) ^ third;
        bytes += 3 * lane_length;
        count -= 3 * lane_length;
    }
    return update_by_slices(crc, bytes, count);
}

#if defined(__x86_64__)
#define CARRYLESS __attribute__((target("pclmul,sse4.1")))

CARRYLESS inline __m128i load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Moves a 128-bit lane forward by the distance of k and adds the next lane.
CARRYLESS inline __m128i fold(__m128i lane, __m128i next, __m128i k) {
    const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// Folds the 16-byte blocks of count (a multiple of 16) into the lane, then
// reduces it to 64 bits and by Barrett reduction to the 32-bit register.
CARRYLESS std::uint32_t finish_lane(__m128i x1, const std::uint8_t* bytes, std::size_t count) {
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5k0 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    const __m128i low32_mask = _mm_setr_epi32(-1, 0, -1, 0);
    while (count >= 16) {
        x1 = fold(x1, load(bytes), k3k4);
        bytes += 16;
        count -= 16;
    }

    // 128 bits to 64.
    __m128i x0 = k3k4;
    __m128i x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x0 = k5k0;
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, low32_mask);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, x0, 0x00), x2);

    // Barrett reduction to 32 bits.
    x2 = _mm_and_si128(x1, low32_mask);
    x2 = _mm_clmulepi64_si128(x2, poly, 0x10);
    x2 = _mm_and_si128(x2, low32_mask);
    x2 = _mm_clmulepi64_si128(x2, poly, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return std::uint32_t(_mm_extract_epi32(x1, 1));
}

// Folds four 128-bit lanes over the data, then reduces them to one lane and
// that to the register. The constants are x^k mod P(x) for the fold
// distances of 512 and 128 bits, bit-reflected, and P(x) with its Barrett
// quotient. Needs count >= 64 and a multiple of 16.
CARRYLESS std::uint32_t update_by_folding(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);

    __m128i x1 = _mm_xor_si128(load(bytes), _mm_cvtsi32_si128(int(crc)));
    __m128i x2 = load(bytes + 16);
    __m128i x3 = load(bytes + 32);
    __m128i x4 = load(bytes + 48);
    bytes += 64;
    count -= 64;

    while (count >= 64) {
        x1 = fold(x1, load(bytes), k1k2);
        x2 = fold(x2, load(bytes + 16), k1k2);
        x3 = fold(x3, load(bytes + 32), k1k2);
        x4 = fold(x4, load(bytes + 48), k1k2);
        bytes += 64;
        count -= 64;
    }
    x1 = fold(x1, x2, k3k4);
    x1 = fold(x1, x3, k3k4);
    x1 = fold(x1, x4, k3k4);
    return finish_lane(x1, bytes, count);
}

#define WIDE_CARRYLESS __attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1")))

WIDE_CARRYLESS inline __m256i load_wide(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// fold on both 128-bit lanes of a 256-bit register at once.
WIDE_CARRYLESS inline __m256i fold_wide(__m256i lanes, __m256i next, __m256i k) {
    const __m256i low = _mm256_clmulepi64_epi128(lanes, k, 0x00);
    const __m256i high = _mm256_clmulepi64_epi128(lanes, k, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(low, high), next);
}

// Eight 128-bit lanes in four registers over the data, folded 1024 bits
// forward each step; then the registers into one (256 bits apart), its two
// lanes into one (128 bits apart) and that to the register. Needs
// count >= 128 and a multiple of 16.
WIDE_CARRYLESS std::uint32_t update_by_wide_folding(std::uint32_t crc, const std::uint8_t* bytes,
                                                   std::size_t count) {
    const __m256i k1024 = _mm256_set_epi64x(0x014a7fe880, 0x01e88ef372, 0x014a7fe880, 0x01e88ef372);
    const __m256i k256 = _mm256_set_epi64x(0x015a546366, 0x00f1da05aa, 0x015a546366, 0x00f1da05aa);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);

    __m256i y1 = _mm256_xor_si256(load_wide(bytes), _mm256_zextsi128_si256(_mm_cvtsi32_si128(int(crc))));
    __m256i y2 = load_wide(bytes + 32);
    __m256i y3 = load_wide(bytes + 64);
    __m256i y4 = load_wide(bytes + 96);
    bytes += 128;
    count -= 128;

    while (count >= 128) {
        y1 = fold_wide(y1, load_wide(bytes), k1024);
        y2 = fold_wide(y2, load_wide(bytes + 32), k1024);
        y3 = fold_wide(y3, load_wide(bytes + 64), k1024);
        y4 = fold_wide(y4, load_wide(bytes + 96), k1024);
        bytes += 128;
        count -= 128;
    }
    y1 = fold_wide(y1, y2, k256);
    y1 = fold_wide(y1, y3, k256);
    y1 = fold_wide(y1, y4, k256);
    const __m128i x1 = fold(_mm256_castsi256_si128(y1), _mm256_extracti128_si256(y1, 1), k3k4);
    return finish_lane(x1, bytes, count);
}
#endif

}  // namespace

bool processor_runs(crc32_path path) {
#if defined(__x86_64__)
    const bool carryless = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    if (path == crc32_path::carryless_folding) return carryless;
    if (path == crc32_path::wide_carryless_folding) {
        return carryless && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
    }
#endif
    return path == crc32_path::table_lanes;
}

crc32_path fastest_crc32_path() {
    for (const crc32_path path : {crc32_path::wide_carryless_folding, crc32_path::carryless_folding}) {
        if (processor_runs(path)) return path;
    }
    return crc32_path::table_lanes;
}

std::uint32_t crc32_update(std::uint32_t crc_register, const std::uint8_t* bytes, std::size_t count,
                           [[maybe_unused]] crc32_path path) {
#if defined(__x86_64__)
    const std::size_t folded = count & ~std::size_t(15);
    if (path == crc32_path::wide_carryless_folding && count >= 128) {
        crc_register = update_by_wide_folding(crc_register, bytes, folded);
        bytes += folded;
        count -= folded;
    } else if (path != crc32_path::table_lanes && count >= 64) {
        crc_register = update_by_folding(crc_register, bytes, folded);
        bytes += folded;
        count -= folded;
    }
#endif
    if (path == crc32_path::table_lanes) return update_by_lanes(crc_register, bytes, count);
    return update_by_slices(crc_register, bytes, count);
}

// The carry-less product of the two 32-bit values, four bits of the
// register at a time, holds x^d at bit 62 - d. Its terms x^0 to x^31 are the
// result's own; x^32 to x^62, as a register, times x^32 are what that
// register becomes after four zero bytes, which the tables give.
std::uint32_t crc32_shift(std::uint32_t crc_register, std::uint32_t factor) {
    std::uint64_t multiples[16];
    multiples[0] = 0;
    multiples[1] = factor;
    for (int k = 2; k < 16; k += 2) {
        multiples[k] = multiples[k / 2] << 1;
        multiples[k + 1] = multiples[k] ^ factor;
    }
    std::uint64_t product = 0;
    for (int shift = 0; shift < 32; shift += 4) product ^= multiples[(crc_register >> shift) & 15] << shift;
    const auto low_terms = std::uint32_t(product >> 31);
    const auto high_terms = std::uint32_t(product << 1);
    return low_terms ^ slice_table[3][high_terms & 0xFF] ^ slice_table[2][(high_terms >> 8) & 0xFF] ^
           slice_table[1][(high_terms >> 16) & 0xFF] ^ slice_table[0][high_terms >> 24];
}

void crc32_registers_after_each(std::uint32_t crc_register, const std::uint8_t* bytes, std::size_t count,
                                std::uint32_t* registers) {
    for (std::size_t i = 0; i < count; ++i) {
        crc_register = slice_table[0][(crc_register ^ bytes[i]) & 0xFF] ^ (crc_register >> 8);
        registers[i] = crc_register;
    }
}

}  // namespace oxv::detail
