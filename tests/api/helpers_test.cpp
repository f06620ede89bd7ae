// The helpers of both interfaces that need no archive: the CRC-32 of the
// entries, and stamps as the C library's times.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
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

std::string time_text(int year, int month, int day, int hour, int minute, int second) {
    char text[64];
    std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", year, month, day, hour, minute, second);
    return text;
}

// Every stamp gives its fields as stored; one that names a real time reads
// back through localtime as the same local time, any other is -1.
TEST(helpers, stamps_give_their_fields_and_a_local_time_when_real) {
    const struct {
        int year, month, day, hour, minute, second;
        bool real;
    } cases[] = {
        {2001, 2, 3, 4, 5, 6, true},      {1980, 1, 1, 0, 0, 0, true},     {2107, 12, 31, 23, 59, 58, true},
        {2000, 2, 29, 12, 0, 0, true},    {2001, 2, 29, 12, 0, 0, false},  {2100, 2, 29, 12, 0, 0, false},
        {2001, 0, 10, 12, 0, 0, false},   {2001, 13, 10, 12, 0, 0, false}, {2001, 4, 31, 12, 0, 0, false},
        {2001, 5, 0, 12, 0, 0, false},    {2001, 5, 10, 24, 0, 0, false},  {2001, 5, 10, 12, 60, 0, false},
        {2001, 5, 10, 12, 0, 60, false},
    };
    for (const auto& c : cases) {
        const std::uint32_t stamp = make_dos_stamp(c.year, c.month, c.day, c.hour, c.minute, c.second);
        const std::string shown = time_text(c.year, c.month, c.day, c.hour, c.minute, c.second);
        const std::tm fields = oxv::stamp_to_tm(stamp);
        const std::tm c_fields = oxv_stamp_to_tm(stamp);
        for (const std::tm& f : {fields, c_fields}) {
            EXPECT_EQ(f.tm_year, c.year - 1900) << shown;
            EXPECT_EQ(f.tm_mon, c.month - 1) << shown;
            EXPECT_EQ(f.tm_mday, c.day) << shown;
            EXPECT_EQ(f.tm_hour, c.hour) << shown;
            EXPECT_EQ(f.tm_min, c.minute) << shown;
            EXPECT_EQ(f.tm_sec, c.second) << shown;
            EXPECT_EQ(f.tm_isdst, -1) << shown;
        }
        const std::time_t time = oxv::stamp_to_time(stamp);
        EXPECT_EQ(oxv_stamp_to_time(stamp), time) << shown;
        if (!c.real) {
            EXPECT_EQ(time, std::time_t(-1)) << shown;
            continue;
        }
        std::tm local{};
        ASSERT_NE(localtime_r(&time, &local), nullptr) << shown;
        EXPECT_EQ(time_text(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                            local.tm_sec),
                  shown);
    }
}

}  // namespace
