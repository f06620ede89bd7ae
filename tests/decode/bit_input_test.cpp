#include "decode/bit_input.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/file_input.hpp"
#include "support/reference_decoder.hpp"

using namespace oxv::detail;

namespace {

constexpr long entry_offset = 3;  // filler bytes before the entry's data

// The entry's data in a file of its own, behind a few filler bytes, with the
// stream at its first byte.
std::FILE* file_with(const std::vector<std::uint8_t>& entry_bytes) {
    std::FILE* file = std::tmpfile();
    const std::uint8_t filler[entry_offset] = {0xEE, 0xEE, 0xEE};
    std::fwrite(filler, 1, sizeof filler, file);
    if (!entry_bytes.empty()) std::fwrite(entry_bytes.data(), 1, entry_bytes.size(), file);
    std::fseek(file, entry_offset, SEEK_SET);
    return file;
}

// The same as the decoders read it.
std::unique_ptr<archive_input> input_with(const std::vector<std::uint8_t>& entry_bytes) {
    std::vector<std::uint8_t> bytes(entry_offset, 0xEE);
    bytes.insert(bytes.end(), entry_bytes.begin(), entry_bytes.end());
    return file_input(bytes, entry_offset);
}

std::vector<std::uint8_t> counting_bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = std::uint8_t(i * 7 + 1);
    return bytes;
}

// The next 16 bits, the first in bit 15. Needs 16 bits held.
std::uint32_t peek_16(const bit_input& input) { return std::uint32_t(input.cursor.bits >> 48); }

// Advances as a decoder does: by at most 17 bits at a time.
void advance(bit_input& input, std::uint64_t bits) {
    while (bits > 0) {
        const int step = bits < 17 ? int(bits) : 17;
        ensure_bits(input);
        consume(input.cursor, step);
        bits -= std::uint64_t(step);
    }
}

struct input_run {
    std::unique_ptr<archive_input> archive;
    entry_source source;
    decode_buffers buffers;
    bit_input input;

    input_run(const std::vector<std::uint8_t>& file_bytes, std::uint32_t compressed_size)
        : archive(input_with(file_bytes)), source{archive.get(), compressed_size} {
        start_bit_input(source, input, buffers);
    }

    std::int64_t position() const { return archive->position() - entry_offset; }
};

TEST(bit_input, delivers_bits_most_significant_first_across_bytes) {
    input_run run({0xA5, 0x3C, 0x0F}, 3);
    EXPECT_EQ(peek_16(run.input), 0xA53Cu);
    EXPECT_EQ(take_bits(run.input, 3), 5u);
    EXPECT_EQ(peek_16(run.input), 0x29E0u);  // 00101 00111100 000
    EXPECT_EQ(take_bits(run.input, 0), 0u);
    EXPECT_EQ(peek_16(run.input), 0x29E0u);
}

TEST(bit_input, reads_missing_bytes_as_ff_within_the_size_and_zeros_past_it) {
    input_run run({0x12}, 3);  // the file ends after one of three bytes
    EXPECT_EQ(take_bits(run.input, 32), 0x12FFFF00u);
    EXPECT_EQ(take_bits(run.input, 32), 0u);
}

// After t bits consumed (plus the bits a decoder's own register holds), the
// stream has moved min(S, ceil((16 + t + held) / 8)) bytes, but never past
// the end of the file, and compressed_size has gone down by that many.
struct law_case {
    std::uint32_t compressed_size;  // S
    std::size_t file_bytes;         // what the file holds from the entry on
    std::uint64_t consumed;         // t
    int held;
    std::int64_t position;  // bytes the stream moved
    std::int32_t compressed_after;
};

std::string name_of(const law_case& c) {
    return "size" + std::to_string(c.compressed_size) + "_file" + std::to_string(c.file_bytes) + "_bits" +
           std::to_string(c.consumed) + "_held" + std::to_string(c.held);
}

void PrintTo(const law_case& c, std::ostream* out) { *out << name_of(c); }

class bit_input_law : public testing::TestWithParam<law_case> {};

TEST_P(bit_input_law, leaves_the_stream_where_a_byte_reader_would) {
    const law_case& c = GetParam();
    input_run run(counting_bytes(c.file_bytes), c.compressed_size);
    advance(run.input, c.consumed);
    finish_bit_input(run.input, c.held);
    EXPECT_EQ(run.position(), c.position);
    EXPECT_EQ(std::int32_t(run.source.undrawn), c.compressed_after);
}

INSTANTIATE_TEST_SUITE_P(table, bit_input_law,
                         testing::Values(law_case{0, 10, 0, 0, 0, 0}, law_case{0, 10, 100, 0, 0, 0},
                                         law_case{1, 10, 0, 0, 1, 0}, law_case{1, 10, 40, 0, 1, 0},
                                         law_case{2, 10, 0, 0, 2, 0}, law_case{2, 10, 1, 0, 2, 0},
                                         law_case{3, 10, 0, 0, 2, 1}, law_case{3, 10, 1, 0, 3, 0},
                                         law_case{3, 10, 8, 0, 3, 0}, law_case{100, 200, 0, 0, 2, 98},
                                         law_case{100, 200, 1, 0, 3, 97}, law_case{100, 200, 8, 0, 3, 97},
                                         law_case{100, 200, 9, 0, 4, 96}, law_case{100, 200, 16, 0, 4, 96},
                                         law_case{100, 200, 17, 0, 5, 95}, law_case{100, 200, 784, 0, 100, 0},
                                         law_case{100, 200, 5000, 0, 100, 0},
                                         // a decoder's register: 9 bits consumed, 7 held = 4 bytes
                                         law_case{100, 200, 9, 7, 4, 96}, law_case{3, 10, 9, 7, 3, 0},
                                         // the file ends inside the entry: the stream stops at its end
                                         law_case{100, 10, 0, 0, 2, 98}, law_case{100, 10, 200, 0, 10, 73},
                                         law_case{100, 0, 0, 0, 0, 98},
                                         // more than one buffer of data
                                         law_case{200000, 200010, 1000000, 0, 125002, 74998},
                                         law_case{200000, 200010, 1599984, 0, 200000, 0},
                                         // the size is the unsigned count on disk
                                         law_case{0xFFFFFFFFu, 10, 100, 0, 10, -16}),
                         [](const testing::TestParamInfo<law_case>& info) { return name_of(info.param); });

// The fast input against the byte-at-a-time one: the same 16 look-ahead bits
// after every advance, and the same stream position and count at the end.
TEST(bit_input, matches_the_byte_reader_bit_for_bit_and_byte_for_byte) {
    std::mt19937 random(1234);
    for (int trial = 0; trial < 300; ++trial) {
        const std::size_t file_size = random() % 3 == 0 ? random() % 150000 : random() % 40;
        const std::uint32_t compressed_size =
            random() % 4 == 0 ? std::uint32_t(random() % 60) : std::uint32_t(file_size + random() % 3);
        std::vector<std::uint8_t> bytes(file_size);
        for (std::uint8_t& byte : bytes) byte = std::uint8_t(random());
        input_run run(bytes, compressed_size);
        std::FILE* reference_file = file_with(bytes);
        reference_state reference;
        reference_start_bit_input(reference, reference_file, compressed_size);
        const int advances = int(random() % 2000);
        for (int i = 0; i < advances; ++i) {
            const int step = int(random() % 18);
            ensure_bits(run.input);
            consume(run.input.cursor, step);
            reference_advance_bits(reference, step);
            ensure_bits(run.input);
            ASSERT_EQ(peek_16(run.input), reference.bit_buffer) << "trial " << trial << " advance " << i;
        }
        finish_bit_input(run.input, 0);
        EXPECT_EQ(run.position(), std::ftell(reference_file) - entry_offset) << "trial " << trial;
        EXPECT_EQ(run.source.undrawn, reference.compressed_left)
            << "trial " << trial;
        std::fclose(reference_file);
    }
}

}  // namespace
