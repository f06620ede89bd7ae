#include "base/byte_order.hpp"

#include <gtest/gtest.h>

using namespace oxv::detail;

namespace {

// The same numbers on a host of either byte order, from any alignment.
TEST(byte_order, loads_words_in_the_stated_order_on_every_host) {
    const std::uint8_t bytes[] = {0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    EXPECT_EQ(load_little_endian_32(bytes + 1), 0x04030201u);
    EXPECT_EQ(load_big_endian_64(bytes + 1), 0x0102030405060708u);
}

}  // namespace
