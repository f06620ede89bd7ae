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

TEST(ratio_thousandths, negative_sizes_stay_defined) {
    // Sizes of 2^31 and more are negative here; any value is fine, a trap is not.
    for (std::int32_t a : {INT32_MIN, -1, 0, 1, INT32_MAX}) {
        for (std::int32_t b : {INT32_MIN, -1, 0, 1, INT32_MAX}) ratio_thousandths(a, b);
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
