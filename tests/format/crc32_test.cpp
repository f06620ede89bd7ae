#include "format/crc32.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace oxv::detail;

namespace {

std::uint32_t crc_of(const std::uint8_t* bytes, std::size_t count, crc32_path path = fastest_crc32_path()) {
    return ~crc32_update(crc_preset, bytes, count, path);
}

std::vector<crc32_path> runnable_paths() {
    std::vector<crc32_path> paths;
    for (crc32_path path :
         {crc32_path::table_lanes, crc32_path::carryless_folding, crc32_path::wide_carryless_folding}) {
        if (processor_runs(path)) paths.push_back(path);
    }
    return paths;
}

// One bit at a time, straight from the polynomial.
std::uint32_t bitwise_crc(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t r = crc_preset;
    for (std::size_t i = 0; i < count; ++i) {
        r ^= bytes[i];
        for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    }
    return ~r;
}

TEST(crc32, known_values) {
    const struct {
        std::string text;
        std::uint32_t crc;
    } cases[] = {
        {"", 0x00000000u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crc_of(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size()), c.crc) << c.text;
    }
}

TEST(crc32, count_zero_leaves_register) {
    const std::uint8_t byte = 0x55;
    EXPECT_EQ(crc32_update(0x12345678u, &byte, 0), 0x12345678u);
}

// On every path the processor runs, every length and alignment around the
// block sizes of the fast paths agrees with the bit-by-bit definition, and so
// do lengths around one and two steps of three 512-byte lanes, also when a
// run is split into pieces.
TEST(crc32, every_path_agrees_with_definition) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> data(5000);
    for (auto& byte : data) byte = std::uint8_t(random());
    for (crc32_path path : runnable_paths()) {
        for (std::size_t offset = 0; offset < 16; offset += 5) {
            for (std::size_t count = 0; count < 600; ++count) {
                ASSERT_EQ(crc_of(data.data() + offset, count, path), bitwise_crc(data.data() + offset, count))
                    << int(path) << " " << offset << " " << count;
            }
            for (std::size_t count : {1535, 1536, 1537, 1543, 3071, 3072, 3080, 4984}) {
                ASSERT_EQ(crc_of(data.data() + offset, count, path), bitwise_crc(data.data() + offset, count))
                    << int(path) << " " << offset << " " << count;
            }
        }
        for (std::size_t piece : {333, 1555}) {
            std::uint32_t pieces = crc_preset;
            for (std::size_t at = 0; at < data.size(); at += piece) {
                pieces = crc32_update(pieces, data.data() + at, std::min(piece, data.size() - at), path);
            }
            EXPECT_EQ(~pieces, bitwise_crc(data.data(), data.size())) << int(path) << " " << piece;
        }
    }
}

// A register moved over count zero bytes by its factor, by tables or bit by
// bit, is the register after folding in count zero bytes; and the register of
// any span follows from the registers in front of it and behind it, as the
// salvage scan takes it.
TEST(crc32, registers_move_over_spans_by_their_factor) {
    std::mt19937 random(11);
    std::vector<std::uint8_t> data(3000);
    for (auto& byte : data) byte = std::uint8_t(random());
    const std::vector<std::uint8_t> zeros(3000, 0);
    std::vector<std::uint32_t> after_each(data.size());
    crc32_registers_after_each(crc_preset, data.data(), data.size(), after_each.data());
    const auto prefix_register = [&](std::size_t end) { return end == 0 ? crc_preset : after_each[end - 1]; };
    for (std::size_t count : {0, 1, 2, 3, 4, 5, 7, 8, 31, 32, 33, 255, 1000, 2600}) {
        const std::uint32_t factor = crc32_zero_bytes_factor(count);
        for (int round = 0; round < 20; ++round) {
            const std::uint32_t crc_register = random();
            const std::uint32_t zeros_folded = crc32_update(crc_register, zeros.data(), count);
            ASSERT_EQ(crc32_multiply(crc_register, factor), zeros_folded) << count;
            ASSERT_EQ(crc32_shift(crc_register, factor), zeros_folded) << count;
            const std::size_t begin = random() % (data.size() - count + 1);
            const std::uint32_t span =
                prefix_register(begin + count) ^ crc32_shift(prefix_register(begin) ^ crc_preset, factor);
            ASSERT_EQ(~span, bitwise_crc(data.data() + begin, count)) << count << " " << begin;
        }
    }
    for (std::size_t end = 0; end <= data.size(); end += 97) {
        EXPECT_EQ(~prefix_register(end), bitwise_crc(data.data(), end)) << end;
    }
}

}  // namespace
