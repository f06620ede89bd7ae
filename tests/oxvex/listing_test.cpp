#include "listing.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string ratio_text(std::int32_t compressed, std::int32_t original) {
    const unsigned ratio = ratio_thousandths(compressed, original);
    return std::to_string(ratio / 1000) + "." + std::string(ratio % 1000 < 100 ? ratio % 1000 < 10 ? "00" : "0" : "") +
           std::to_string(ratio % 1000);
}

TEST(ratio_thousandths, table) {
    const struct {
        std::int32_t compressed;
        std::int32_t original;
        const char* shown;
    } cases[] = {
        {512, 1000, "0.512"},
        {9000, 20000, "0.450"},
        {700, 700, "1.000"},
        {9512, 21000, "0.453"},
        {1, 3, "0.333"},
        {2, 3, "0.667"},
        {1, 2000, "0.001"},  // the half rounds up
        {1, 2001, "0.000"},
        {5, 0, "0.000"},
        {0, 0, "0.000"},
        {300000000, 400000000, "0.750"},  // the original size is divided by ten in each pass
        {2000000, 400000000, "0.005"},    // the sum overflows and both values are halved
        {2000, 1000, "2.000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ratio_text(c.compressed, c.original), c.shown) << c.compressed << " / " << c.original;
    }
}

// Sizes of 2^31 and more are negative here: the sums wrap as 32-bit values,
// shifts keep the sign, the quotient goes toward zero and is cut to 16 bits.
TEST(ratio_thousandths, negative_sizes_stay_defined) {
    const struct {
        std::int32_t compressed;
        std::int32_t original;
        std::uint16_t ratio;
    } cases[] = {
        // -1000 * 1000 = -1000000; (-1000000 + 500) / 1000 = -999; 65536 - 999
        {-1000, 1000, 64537},
        // 1 * 1000 = 1000; 1000 + (-1 >> 1) = 999 is less, so both halve: 500, -1;
        // (500 - 1) / -1 = -499; 65536 - 499
        {1, -1, 65037},
        // -5 * 1000 = -5000; -5000 + (-10 >> 1) is less, so both halve: -2500, -5;
        // (-2500 + (-5 >> 1)) / -5 = -2503 / -5 = 500
        {-5, -10, 500},
        // -2^31 * 10 = -5 * 2^32 wraps to 0; 0 + (-1 >> 1) is less, so both halve: 0, -1;
        // (0 - 1) / -1 = 1
        {INT32_MIN, -1, 1},
        // 2^31 - 1 is too large to multiply, so -2^31 is divided three times:
        // -2147483; 2147483647 - 1073742 is less, so both halve: 1073741823, -1073742;
        // (1073741823 - 536871) / -1073742 = -999; 65536 - 999
        {INT32_MAX, INT32_MIN, 64537},
        {-1, 0, 0},
        {INT32_MIN, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ratio_thousandths(c.compressed, c.original), c.ratio) << c.compressed << " / " << c.original;
    }
}

TEST(format_stamp, fields_and_unchecked_ranges) {
    const struct {
        oxv::dos_stamp stamp;
        const char* text;
    } cases[] = {
        {0, "1980-00-00 00:00:00"},
        {(15u << 25) | (3u << 21) | (12u << 16) | (10u << 11) | (20u << 5) | 15u, "1995-03-12 10:20:30"},
        {(23u << 25) | (11u << 21) | (5u << 16) | (23u << 11) | (59u << 5) | 29u, "2003-11-05 23:59:58"},
        {0xFFFFFFFFu, "2107-15-31 31:63:62"},
    };
    for (const auto& c : cases) {
        char text[20];
        format_stamp(text, c.stamp);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(attribute_text, letters) {
    const struct {
        std::uint16_t mode;
        const char* text;
    } cases[] = {{0x00, "---W"}, {0x20, "A--W"}, {0x21, "A--R"}, {0x27, "ASHR"}, {0xFFD8, "---W"}};
    for (const auto& c : cases) {
        char text[5];
        attribute_text(text, c.mode);
        EXPECT_STREQ(text, c.text);
    }
}

}  // namespace
