// Code lengths and canonical codes of the methods 1-3 encoder: every code the
// decoder receives must be complete (it refuses anything else) and no longer
// than 16 bits, and its codes must be assigned as the decoder assigns them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "huffman_encoder.hpp"

namespace {

// Sum of 2^(16 - length) over the lengths in use: 65536 for a complete code.
std::uint64_t kraft_sum(const std::vector<std::uint8_t>& lengths) {
    std::uint64_t sum = 0;
    for (std::uint8_t length : lengths)
        if (length != 0) sum += std::uint64_t{1} << (16 - length);
    return sum;
}

std::uint64_t total_bits(const std::vector<std::uint32_t>& frequencies, const std::vector<std::uint8_t>& lengths) {
    std::uint64_t bits = 0;
    for (std::size_t s = 0; s < frequencies.size(); ++s) bits += std::uint64_t{frequencies[s]} * lengths[s];
    return bits;
}

std::vector<std::uint32_t> fibonacci_frequencies(std::size_t count) {
    std::vector<std::uint32_t> f(count);
    std::uint32_t a = 1, b = 1;
    for (std::size_t i = 0; i < count; ++i) {
        f[i] = a;
        const std::uint32_t next = a + b;
        a = b;
        b = next;
    }
    return f;
}

TEST(code_lengths, optimal_and_complete) {
    const struct {
        std::vector<std::uint32_t> frequencies;
        int limit;
        std::vector<std::uint8_t> lengths;
    } cases[] = {
        {{1, 1}, 16, {1, 1}},
        {{4, 0, 2, 1, 1}, 16, {1, 0, 2, 3, 3}},
        {{0, 0, 9, 0}, 16, {0, 0, 1, 0}},           // one symbol: length 1, for the count-0 form
        {{0, 0, 0}, 16, {0, 0, 0}},
        {{1, 1, 2, 4, 8, 16}, 16, {5, 5, 4, 3, 2, 1}},
        {{1, 1, 2, 4, 8, 16}, 3, {3, 3, 3, 3, 2, 2}},  // limited: the deep symbols move up
        {{1, 1, 2, 4, 8, 16}, 1, {3, 3, 3, 3, 2, 2}},  // a limit too small for six symbols is raised to 3
    };
    for (const auto& c : cases) EXPECT_EQ(build_code_lengths(c.frequencies, c.limit), c.lengths);
}

TEST(code_lengths, limited_codes_stay_complete) {
    // Fibonacci frequencies give the deepest possible tree: 29 symbols would
    // need 28 bits unlimited.
    const std::vector<std::uint32_t> fibonacci = fibonacci_frequencies(29);
    std::vector<std::uint32_t> wide(510, 1);
    for (std::size_t s = 0; s < 40; ++s) wide[s] = fibonacci_frequencies(40)[s];
    const struct {
        std::vector<std::uint32_t> frequencies;
        int limit;
    } cases[] = {{fibonacci, 16}, {fibonacci, 5}, {fibonacci, 9}, {wide, 16}, {wide, 9}, {std::vector<std::uint32_t>(510, 3), 16}};
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> lengths = build_code_lengths(c.frequencies, c.limit);
        EXPECT_EQ(kraft_sum(lengths), 65536u) << c.limit;
        for (std::uint8_t length : lengths) EXPECT_LE(length, c.limit);
    }
    const std::vector<std::uint8_t> deepest = build_code_lengths(fibonacci, 16);
    EXPECT_EQ(*std::max_element(deepest.begin(), deepest.end()), 16);
}

TEST(code_lengths, limiting_costs_little) {
    // Limited to 16 bits, the Fibonacci code costs barely more than the
    // unlimited one, whose lengths are 19, 19, 18, ... 2, 1.
    const std::vector<std::uint32_t> fibonacci = fibonacci_frequencies(20);
    std::vector<std::uint8_t> unlimited(20);
    for (std::size_t i = 0; i < 20; ++i) unlimited[i] = std::uint8_t(i == 0 ? 19 : 20 - i);
    const std::vector<std::uint8_t> limited = build_code_lengths(fibonacci, 16);
    EXPECT_GE(total_bits(fibonacci, limited), total_bits(fibonacci, unlimited));
    EXPECT_LE(total_bits(fibonacci, limited), total_bits(fibonacci, unlimited) * 101 / 100);
}

TEST(canonical_codes, assigned_by_length_then_symbol) {
    const struct {
        std::vector<std::uint8_t> lengths;
        std::vector<std::uint16_t> codes;
    } cases[] = {
        {{2, 1, 3, 3}, {0b10, 0b0, 0b110, 0b111}},
        {{1, 1}, {0, 1}},
        {{0, 3, 3, 0, 2, 2, 3, 3}, {0, 0b100, 0b101, 0, 0b00, 0b01, 0b110, 0b111}},
        {{16, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
         {0xFFFE, 0xFFFF, 0x7FFE, 0x3FFE, 0x1FFE, 0xFFE, 0x7FE, 0x3FE, 0x1FE, 0xFE, 0x7E, 0x3E, 0x1E, 0xE, 0x6, 0x2, 0x0}},
    };
    for (const auto& c : cases) EXPECT_EQ(assign_canonical_codes(c.lengths), c.codes);
}

}  // namespace
