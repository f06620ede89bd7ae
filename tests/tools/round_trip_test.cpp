// The encoders' streams decoded by the library's own decoders: every byte
// must come back (checked through the CRC the entry output folds), the decoder
// must end without failing, and it must have drawn exactly the entry's
// bytes, so that the next header is read where it begins. The library's
// choice of code paths decodes them all; every path the processor runs
// decodes the streams of every option set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "archive_writer.hpp"
#include "base/failure.hpp"
#include "decode/fast_decoder.hpp"
#include "decode/huffman_decoder.hpp"
#include "support/code_paths.hpp"

namespace {

using namespace oxv::detail;
using bytes = std::vector<std::uint8_t>;
using decoder = void (*)(entry_source&, std::int64_t, entry_output&, decode_loop);

// The tables of methods 1-3 start out zero for every stream here.
void decode_huffman(entry_source& source, std::int64_t original_size, entry_output& output, decode_loop loop) {
    const auto state = std::make_unique<decoder_state>();
    decode_buffers buffers;
    decode_huffman_entry(*state, buffers, source, original_size, output, loop);
}

void decode_fast(entry_source& source, std::int64_t original_size, entry_output& output, decode_loop loop) {
    decode_buffers buffers;
    decode_fast_entry(buffers, source, original_size, output, loop);
}

constexpr std::size_t window = 26624;

struct decode_result {
    bool stopped = false;
    std::uint32_t crc = 0;
    std::int32_t compressed_left = 0;
    long stream_position = 0;
};

decode_result decode_stream(decoder decode, const bytes& stream, std::size_t original_size, const code_paths& paths) {
    // One byte of a following header, which the decoder must leave unread.
    bytes file = stream;
    file.push_back(0x60);
    archive_input archive(file.data(), file.size());
    entry_source source{&archive, std::uint32_t(stream.size())};
    entry_output output(nullptr, false, nullptr, paths.crc);
    decode_result result;
    try {
        decode(source, std::int32_t(original_size), output, paths.loop);
    } catch (const failure_stop&) {
        result.stopped = true;
    }
    result.crc = output.crc();
    result.compressed_left = std::int32_t(source.undrawn);
    result.stream_position = long(archive.position());
    return result;
}

void expect_round_trip(decoder decode, const bytes& data, const bytes& stream,
                       const code_paths& paths = {fastest_decode_loop(), fastest_crc32_path()}) {
    const decode_result result = decode_stream(decode, stream, data.size(), paths);
    EXPECT_FALSE(result.stopped) << name_of(paths);
    EXPECT_EQ(result.crc, crc32_of(data)) << name_of(paths);
    EXPECT_EQ(result.compressed_left, 0) << name_of(paths);
    EXPECT_EQ(result.stream_position, long(stream.size())) << name_of(paths);
}

// Deterministic data of four kinds.
struct random_bits {
    std::uint64_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return std::uint32_t(state >> 11);
    }
};

bytes text_data(std::size_t size) {
    static const char* const words[] = {"the",    "archive",  "entry", "window",  "of",  "a",  "block", "code",
                                        "length", "position", "match", "literal", "and", "is", "to",    "header"};
    random_bits random{0x1234567};
    std::string text;
    while (text.size() < size) {
        text += words[random.next() % 16];
        const std::uint32_t r = random.next() % 20;
        text += r == 0 ? ".\n" : r == 1 ? ", " : " ";
    }
    text.resize(size);
    return bytes_of(text);
}

bytes binary_data(std::size_t size) {
    bytes out;
    for (std::uint32_t i = 0; out.size() < size; ++i) {
        const std::uint32_t square = i * i;
        for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(square >> shift));
        out.push_back(std::uint8_t(i % 7));
        out.push_back(0);
        out.push_back(std::uint8_t(0x80 | (i % 3)));
    }
    out.resize(size);
    return out;
}

bytes random_data(std::size_t size, std::uint64_t seed = 99) {
    random_bits random{seed};
    bytes out(size);
    for (std::uint8_t& b : out) b = std::uint8_t(random.next());
    return out;
}

bytes run_data(std::size_t size) {
    random_bits random{7};
    bytes out;
    while (out.size() < size) out.insert(out.end(), 1 + random.next() % 600, std::uint8_t(random.next() % 4));
    out.resize(size);
    return out;
}

struct data_case {
    const char* kind;
    bytes (*make)(std::size_t);
};

bytes random_default(std::size_t size) { return random_data(size); }

const data_case data_cases[] = {
    {"text", text_data}, {"binary", binary_data}, {"random", random_default}, {"runs", run_data}};
const std::size_t sizes[] = {0, 1, 2, 3, window - 1, window, window + 1, 3 * window + 100};

struct huffman_case {
    const char* name;
    huffman_options options;
    std::size_t max_size = SIZE_MAX;  // one-symbol blocks rebuild the decoder's tables per symbol
};

std::vector<huffman_case> huffman_cases() {
    std::vector<huffman_case> cases(10);
    cases[0].name = "default";
    cases[1].name = "lazy_parse";
    cases[1].options.cost_based_parse = false;
    cases[2].name = "greedy_parse_chain_1";
    cases[2].options.cost_based_parse = false;
    cases[2].options.lazy = false;
    cases[2].options.max_chain = 1;
    cases[3].name = "literals_only";
    cases[3].options.literals_only = true;
    cases[4].name = "one_symbol_per_block";
    cases[4].options.block_symbols = 1;
    cases[4].max_size = window + 1;
    cases[5].name = "7_symbols_per_block";
    cases[5].options.block_symbols = 7;
    cases[6].name = "position_0_only";
    cases[6].options.max_position = 0;
    cases[7].name = "no_constant_codes";
    cases[7].options.constant_codes = false;
    cases[8].name = "codes_of_at_most_9_bits";
    cases[8].options.max_code_length = 9;
    cases[9].name = "no_constant_codes_one_symbol_per_block";
    cases[9].options.constant_codes = false;
    cases[9].options.block_symbols = 1;
    cases[9].max_size = window + 1;
    return cases;
}

struct fast_case {
    const char* name;
    fast_options options;
};

std::vector<fast_case> fast_cases() {
    std::vector<fast_case> cases(6);
    cases[0].name = "default";
    cases[1].name = "literals only";
    cases[1].options.literals_only = true;
    cases[2].name = "greedy parse";
    cases[2].options.cost_based_parse = false;
    cases[2].options.lazy = false;
    cases[5].name = "lazy_parse";
    cases[5].options.cost_based_parse = false;
    cases[3].name = "distance 1 only";
    cases[3].options.max_distance = 1;
    cases[4].name = "chain 1";
    cases[4].options.max_chain = 1;
    return cases;
}

// One test per option set and kind of data, so that they run in parallel:
// the option sets of one-symbol blocks take long under the sanitizers.
class huffman_round_trip : public testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(huffman_round_trip, every_size) {
    const huffman_case option = huffman_cases()[std::get<0>(GetParam())];
    const data_case& kind = data_cases[std::get<1>(GetParam())];
    for (std::size_t size : sizes) {
        if (size > option.max_size) continue;
        SCOPED_TRACE(std::to_string(size) + " bytes");
        const bytes data = kind.make(size);
        expect_round_trip(decode_huffman, data, encode_huffman_stream(data, option.options));
    }
}

INSTANTIATE_TEST_SUITE_P(options, huffman_round_trip,
                         testing::Combine(testing::Range<std::size_t>(0, huffman_cases().size()),
                                          testing::Range<std::size_t>(0, std::size(data_cases))),
                         [](const testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& info) {
                             return std::string(huffman_cases()[std::get<0>(info.param)].name) + "_" +
                                    data_cases[std::get<1>(info.param)].kind;
                         });

TEST(round_trip, fast_stream_every_option_size_and_kind) {
    for (const fast_case& option : fast_cases()) {
        for (const data_case& kind : data_cases) {
            for (std::size_t size : sizes) {
                SCOPED_TRACE(std::string(option.name) + ", " + kind.kind + ", " + std::to_string(size) + " bytes");
                const bytes data = kind.make(size);
                expect_round_trip(decode_fast, data, encode_fast_stream(data, option.options));
            }
        }
    }
}

TEST(round_trip, every_code_path_on_every_option_set) {
    for (const huffman_case& option : huffman_cases()) {
        SCOPED_TRACE(option.name);
        const bytes data = text_data(std::min(3 * window + 100, option.max_size));
        const bytes stream = encode_huffman_stream(data, option.options);
        for (const code_paths& paths : runnable_code_paths()) expect_round_trip(decode_huffman, data, stream, paths);
    }
    for (const fast_case& option : fast_cases()) {
        SCOPED_TRACE(option.name);
        const bytes data = text_data(3 * window + 100);
        const bytes stream = encode_fast_stream(data, option.options);
        for (const code_paths& paths : runnable_code_paths()) expect_round_trip(decode_fast, data, stream, paths);
    }
}

// A random block followed by its repeat can only shrink through a match from
// exactly the block's length back; one byte more is out of reach.
TEST(round_trip, matches_from_the_farthest_distance) {
    const struct {
        const char* name;
        bool fast;
        std::size_t distance;
        bool reachable;
    } cases[] = {
        {"methods 1-3, 26624 back", false, 26624, true},
        {"methods 1-3, 26625 back", false, 26625, false},
        {"method 4, 15872 back", true, 15872, true},
        {"method 4, 15873 back", true, 15873, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bytes data = random_data(c.distance, 5);
        data.insert(data.end(), data.begin(), data.end());
        const bytes stream = c.fast ? encode_fast_stream(data, {}) : encode_huffman_stream(data, {});
        expect_round_trip(c.fast ? decode_fast : decode_huffman, data, stream);
        const bool shrunk = stream.size() < data.size() * 3 / 4;
        EXPECT_EQ(shrunk, c.reachable) << stream.size();
    }
}

// A stream coded piece by piece, each piece given behind the bytes before it:
// its matches reach back into them, and the pieces decode as one stream. The
// data repeat a random block that straddles every piece's start, so they
// shrink only through matches from one piece into the one before.
TEST(round_trip, a_stream_coded_piece_by_piece) {
    const bytes block = random_data(10000, 9);
    bytes data;
    while (data.size() < 100000) data.insert(data.end(), block.begin(), block.end());
    constexpr std::size_t piece = 25000;
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "method 4" : "methods 1-3");
        const std::size_t history = fast ? 15872 : window;
        bit_writer writer;
        for (std::size_t start = 0; start < data.size(); start += piece) {
            const std::size_t from = start - std::min(start, history);
            const std::span<const std::uint8_t> part(data.data() + from, std::min(data.size(), start + piece) - from);
            if (fast)
                encode_fast_stream(writer, part, start - from, fast_options{});
            else
                encode_huffman_stream(writer, part, start - from, huffman_options{});
        }
        const bytes stream = finish_bits(writer);
        expect_round_trip(fast ? decode_fast : decode_huffman, data, stream);
        EXPECT_LT(stream.size(), block.size() + data.size() / 20);
    }
}

TEST(round_trip, full_block_goes_out_with_size_zero) {
    huffman_options options;
    options.literals_only = true;
    const bytes data = random_data(65536 + 10);
    const bytes stream = encode_huffman_stream(data, options);
    ASSERT_GE(stream.size(), 2u);
    EXPECT_EQ(stream[0], 0);  // block size 0: 65536 symbols
    EXPECT_EQ(stream[1], 0);
    expect_round_trip(decode_huffman, data, stream);
}

TEST(round_trip, sixteen_bit_codes) {
    // Byte k appears as often as the k-th Fibonacci number: unlimited, the
    // rarest bytes would need codes of more than 16 bits.
    bytes data;
    std::uint32_t a = 1, b = 1;
    for (int k = 0; k < 24; ++k) {
        data.insert(data.end(), a, std::uint8_t(k * 10));
        const std::uint32_t next = a + b;
        a = b;
        b = next;
    }
    random_bits random{3};
    for (std::size_t i = data.size(); i > 1; --i) std::swap(data[i - 1], data[random.next() % i]);
    huffman_options options;
    options.literals_only = true;
    const bytes stream = encode_huffman_stream(data, options);
    expect_round_trip(decode_huffman, data, stream);
}

}  // namespace
