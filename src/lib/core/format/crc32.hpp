// CRC-32 of IEEE 802.3: reflected, polynomial 0xEDB88320. Whoever starts a check
// presets the register to 0xFFFFFFFF, folds the bytes in and compares the
// stored value with the register's complement.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oxv::detail {

constexpr std::uint32_t crc_preset = 0xFFFFFFFFu;
constexpr std::uint32_t crc_polynomial = 0xEDB88320u;

// The product of two polynomials modulo the polynomial, both bit-reflected as
// the register is: x^0 is the top bit.
constexpr std::uint32_t crc32_multiply(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (int bit = 0; bit < 32; ++bit) {
        product ^= b & (0u - (a >> 31));
        a <<= 1;
        b = (b >> 1) ^ (crc_polynomial & (0u - (b & 1)));
    }
    return product;
}

// x^(8 * count) modulo the polynomial: the register times it is the register
// after count zero bytes. The register is linear in the bytes, so that with
// the factor of a span's length at hand, the register of any span follows
// from the registers in front of it and behind it in one multiplication.
constexpr std::uint32_t crc32_zero_bytes_factor(std::size_t count) {
    std::uint32_t power = 0x80000000u;   // x^0
    std::uint32_t square = 0x40000000u;  // x^1, then x^2, x^4...
    for (std::size_t bits = 8 * count; bits != 0; bits >>= 1) {
        if (bits & 1) power = crc32_multiply(power, square);
        square = crc32_multiply(square, square);
    }
    return power;
}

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

// The register moved over the zero bytes whose factor is given: the same
// product as crc32_multiply(crc_register, factor), several times as fast, for
// a product taken at run time for each of many spans.
std::uint32_t crc32_shift(std::uint32_t crc_register, std::uint32_t factor);

// Folds count bytes into the register a byte at a time, keeping the register
// after each: registers[i] holds it after bytes[i].
void crc32_registers_after_each(std::uint32_t crc_register, const std::uint8_t* bytes, std::size_t count,
                                std::uint32_t* registers);

}  // namespace oxv::detail
