#include "decode/fast_decoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bit_writer.hpp"
#include "fast_encoder.hpp"
#include "support/decode_harness.hpp"

namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// "0 01000001" and the like: the bits in stream order; spaces only for reading.
void put_bit_string(bit_writer& writer, const std::string& bits) {
    for (const char bit : bits) {
        if (bit != ' ') put_bits(writer, bit == '1' ? 1 : 0, 1);
    }
}

std::string repeated(const std::string& bits, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += bits;
    return all;
}

std::string literal_bits(char byte) {
    std::string bits = "0";
    for (int bit = 7; bit >= 0; --bit) bits += (byte >> bit & 1) ? '1' : '0';
    return bits;
}

struct fast_fixture {
    std::unique_ptr<oxv::detail::decoder_state> state = std::make_unique<oxv::detail::decoder_state>();
    reference_state reference;

    // Decodes with the decoder and with the plain reference, which must agree
    // in everything they show.
    decoded_entry decode(const entry_data& entry) {
        decoded_entry decoded = run_decoder(*state, reference_method::fast, entry);
        const decoded_entry expected = run_reference(reference, reference_method::fast, entry);
        expect_same_entry(decoded, expected, "");
        return decoded;
    }
};

struct stream_case {
    const char* name;
    std::string bits;
    std::size_t extra_bytes;  // entry data beyond the bits
    std::uint32_t original_size;
    std::string output;
    std::int64_t bytes_drawn;
};

void PrintTo(const stream_case& c, std::ostream* out) { *out << c.name; }

class fast_streams : public testing::TestWithParam<stream_case> {};

TEST_P(fast_streams, decode_to_the_expected_bytes_and_draw_the_expected_bytes) {
    const stream_case& c = GetParam();
    fast_fixture fixture;
    bit_writer writer;
    put_bit_string(writer, c.bits);
    std::vector<std::uint8_t> data = finish_bits(writer);
    data.resize(data.size() + c.extra_bytes, 0xC3);
    const decoded_entry decoded = fixture.decode(entry_of(data, c.original_size));
    EXPECT_EQ(decoded.output, bytes_of(c.output));
    EXPECT_EQ(decoded.bytes_drawn, c.bytes_drawn);
    EXPECT_EQ(decoded.compressed_size_after, std::int32_t(data.size()) - c.bytes_drawn);
    EXPECT_FALSE(decoded.stopped);
}

// After the first refill of the 16-bit register four bytes have been drawn:
// 9 bits consumed and 7 held make 16 + 16 bits.
INSTANTIATE_TEST_SUITE_P(
    table, fast_streams,
    testing::Values(stream_case{"literal", literal_bits('A'), 10, 1, "A", 4},
                    // seven one bits and no 0 bit, then 7 bits: value 127, 129 bytes
                    stream_case{"longest_length_prefix",
                                literal_bits('A') + "1111111 0000000" + "0 000000000", 10, 130,
                                std::string(130, 'A'), 7},
                    // 1 0 1: value 2 (4 bytes); pointer 1: distance 2
                    stream_case{"short_match", literal_bits('A') + literal_bits('B') + "101" + "0 000000001",
                                10, 6, "ABABAB", 7},
                    // the entry's data ends after one literal: zero bits are literal zeros
                    stream_case{"zero_bits_after_the_data", literal_bits('A'), 0, 5,
                                std::string("A") + std::string(4, '\0'), 2},
                    // fourteen literal zeros inside the data, then eight matches of 256
                    // bytes at distance 1: long enough for the fast loop to take six
                    // zeros at once
                    stream_case{"zero_literals_inside_the_data",
                                literal_bits('A') + std::string(14 * 9, '0') + literal_bits('B') +
                                    repeated("1111111 1111111 0 000000000", 8),
                                10, 2064, std::string("A") + std::string(14, '\0') + std::string(2049, 'B'), 45},
                    // value 253: 255 bytes, though one was enough
                    stream_case{"last_match_copied_whole",
                                literal_bits('A') + "1111111 1111110" + "0 000000000", 10, 2,
                                std::string(256, 'A'), 7},
                    stream_case{"size_0", literal_bits('A'), 10, 0, "", 2},
                    stream_case{"size_from_2_gib", literal_bits('A'), 10, 0x80000000u, "", 2},
                    stream_case{"size_0_on_one_byte", "", 1, 0, "", 1}),
    [](const testing::TestParamInfo<stream_case>& info) { return std::string(info.param.name); });

// Four one bits and no 0 bit: then 13 bits; 1111 0000000000000 is the
// pointer 7680, the distance 7681.
TEST(fast_decoder, reads_thirteen_bits_after_the_longest_pointer_prefix) {
    fast_fixture fixture;
    bit_writer writer;
    put_bit_string(writer, literal_bits('A') + literal_bits('B'));
    for (int i = 0; i < 30; ++i)
        put_bit_string(writer,
                       "1111111 1111111"
                       "0 000000001");  // 256 bytes, distance 2
    put_bit_string(writer,
                   "10 0"
                   "1111 0000000000000");  // 3 bytes from 7681 back
    const decoded_entry decoded = fixture.decode(entry_of(finish_bits(writer), 2 + 30 * 256 + 3));
    std::string expected;
    for (int i = 0; i < 2 + 30 * 256; ++i) expected += "AB"[i % 2];
    expected += "BAB";
    EXPECT_EQ(decoded.output, bytes_of(expected));
}

// Zero bits decode as literal zeros: an empty entry yields any size.
TEST(fast_decoder, hands_on_whole_windows_and_one_last_piece) {
    struct window_case {
        std::uint32_t original_size;
        std::vector<std::size_t> emit_sizes;
        int spinner_frames;
    };
    for (const window_case& c : {window_case{26624, {26624}, 2}, window_case{26625, {26624, 1}, 2},
                                 window_case{79872, {26624, 26624, 26624}, 4}}) {
        fast_fixture fixture;
        const decoded_entry decoded = fixture.decode(entry_of({}, c.original_size));
        EXPECT_EQ(decoded.output, std::vector<std::uint8_t>(c.original_size, 0));
        EXPECT_EQ(decoded.emit_sizes, c.emit_sizes);
        EXPECT_EQ(decoded.spinner_frames, c.spinner_frames);
        EXPECT_EQ(decoded.bytes_drawn, 0);
    }
}

TEST(fast_decoder, copies_matches_across_the_window_end) {
    fast_fixture fixture;
    bit_writer writer;
    put_bit_string(writer, literal_bits('Q'));
    for (int i = 0; i < 105; ++i)
        put_bit_string(writer,
                       "1111111 1111111"
                       "0 000000000");  // 256 bytes, distance 1
    const decoded_entry decoded = fixture.decode(entry_of(finish_bits(writer), 1 + 105 * 256));
    EXPECT_EQ(decoded.output, std::vector<std::uint8_t>(1 + 105 * 256, 'Q'));
    EXPECT_EQ(decoded.emit_sizes, (std::vector<std::size_t>{26624, 257}));
    EXPECT_EQ(decoded.spinner_frames, 2);
}

// A code of a unary prefix of ones (up to longest, ended by a 0 bit below
// that) and a number of base_width + ones bits, for value.
std::string prefixed_code_bits(std::uint32_t value, int longest, int base_width) {
    int ones = 0;
    while (ones < longest && value >= (((1u << (ones + 1)) - 1) << base_width)) ++ones;
    std::string bits(std::size_t(ones), '1');
    if (ones < longest) bits += '0';
    const std::uint32_t number = value - (((1u << ones) - 1) << base_width);
    for (int bit = base_width + ones - 1; bit >= 0; --bit) bits += (number >> bit & 1) ? '1' : '0';
    return bits;
}

// A match of length 3 to 256 from distance 1 to 8192 back.
std::string match_bits(std::uint32_t length, std::uint32_t distance) {
    return prefixed_code_bits(length - 2, 7, 0) + prefixed_code_bits(distance - 1, 4, 9);
}

// Zero bits ahead, in the entry's last bytes or behind them, decode as
// literal zeros however many are declared, and draw what decoding each
// would. A window of items, whose last match takes every width of length
// and pointer code, so that it leaves the 16-bit register at many fills,
// after a few literals, which move where the data's bytes end; then
// zero bytes of data, and sizes ending in them or beyond; and the same with a
// last byte that is not zero.
TEST(fast_decoder, zero_bits_ahead_decode_as_literal_zeros_and_draw_as_much) {
    for (const int literals : {1, 4, 7}) {
        for (const std::uint32_t last_length : {3u, 5u, 9u, 17u, 33u, 65u, 129u}) {
            for (const std::uint32_t last_distance : {1u, 513u, 1537u, 3585u, 7681u}) {
                bit_writer writer;
                for (int literal = 0; literal < literals; ++literal) put_bit_string(writer, literal_bits('Q'));
                std::uint32_t left = 26624 - std::uint32_t(literals) - last_length;
                for (; left > 256 + 2; left -= 256) put_bit_string(writer, match_bits(256, 1));
                put_bit_string(writer, match_bits(left, 1) + match_bits(last_length, last_distance));
                const std::vector<std::uint8_t> window_of_items = finish_bits(writer);
                for (const std::size_t zero_bytes : {0, 5, 6, 7}) {
                    fast_fixture fixture;
                    std::vector<std::uint8_t> data = window_of_items;
                    data.resize(data.size() + zero_bytes, 0);
                    for (const std::uint32_t beyond : {1u, 2u, 40000u}) {
                        const decoded_entry decoded = fixture.decode(entry_of(data, 26624 + beyond));
                        EXPECT_EQ(std::count(decoded.output.begin() + 26624, decoded.output.end(), 0), beyond);
                    }
                    data.push_back(0x01);  // a one bit in the last byte: the zero bits end there
                    fixture.decode(entry_of(data, 26624 + 40000));
                }
            }
        }
    }
}

// Every bit pattern is a valid stream: random data, cut short or not, with
// any size, decodes as the plain decoder decodes it, down to the bytes drawn;
// encoded data decodes back to itself.
TEST(fast_decoder, matches_the_reference_on_any_bits) {
    std::mt19937 random(77);
    fast_fixture fixture;
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<std::uint8_t> data(random() % 3 == 0 ? random() % 20000 : random() % 64);
        for (std::uint8_t& byte : data) byte = std::uint8_t(random() % 4 == 0 ? 0xFF : random());
        entry_data entry = entry_of(data, std::uint32_t(random() % (random() % 5 == 0 ? 90000 : 300)));
        if (random() % 5 == 0) entry.compressed_size = std::uint32_t(random() % (data.size() + 8));
        const decoded_entry decoded = run_decoder(*fixture.state, reference_method::fast, entry);
        const decoded_entry expected = run_reference(fixture.reference, reference_method::fast, entry);
        expect_same_entry(decoded, expected, "trial " + std::to_string(trial));
    }
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<std::uint8_t> data(random() % 70000);
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = i > 20000 && random() % 8 != 0 ? data[i - 1 - random() % 15000]
                                                     : std::uint8_t('a' + random() % 7);
        }
        const std::vector<std::uint8_t> stream = encode_fast_stream(data, fast_options{});
        const entry_data entry = entry_of(stream, std::uint32_t(data.size()));
        const decoded_entry decoded = run_decoder(*fixture.state, reference_method::fast, entry);
        expect_same_entry(decoded, run_reference(fixture.reference, reference_method::fast, entry),
                          "encoded");
        EXPECT_TRUE(decoded.output == data);
    }
}

}  // namespace
