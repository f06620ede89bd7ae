// The helpers of both interfaces that need no archive: the CRC-32 of the
// entries.
#include <gtest/gtest.h>

#include <string>

#include "api_fixtures.hpp"
#include "oxv/oxv.h"

namespace {

// Known values from 0, and the same CRC however a run is cut into pieces.
TEST(helpers, crc32_starts_at_0_and_chains_over_pieces) {
    const struct {
        std::string text;
        std::uint32_t crc;
    } cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(oxv::crc32(0, c.text.data(), c.text.size()), c.crc) << c.text;
        EXPECT_EQ(oxv_crc32(0, c.text.data(), c.text.size()), c.crc) << c.text;
    }
    EXPECT_EQ(oxv_crc32(0x12345678u, nullptr, 0), 0x12345678u) << "no bytes leave the CRC as it is";

    const bytes data = varied_data(5000, 9);
    const std::uint32_t whole = oxv::crc32(0, data.data(), data.size());
    for (const std::size_t cut : {std::size_t(1), std::size_t(63), std::size_t(64), std::size_t(200),
                                  std::size_t(4999)}) {
        const std::uint32_t first = oxv_crc32(0, data.data(), cut);
        EXPECT_EQ(oxv::crc32(first, data.data() + cut, data.size() - cut), whole) << cut;
    }
}

}  // namespace
