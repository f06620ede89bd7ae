#include "decode/huffman_decoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bit_writer.hpp"
#include "huffman_encoder.hpp"
#include "support/decode_harness.hpp"
#include "support/huffman_stream.hpp"

namespace {

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// ---- Running ----

struct huffman_fixture {
    std::unique_ptr<oxv::detail::decoder_state> state = std::make_unique<oxv::detail::decoder_state>();
    reference_state reference;

    // Decodes with the decoder and with the plain reference, which must agree
    // in everything they show.
    decoded_entry decode(const entry_data& entry) {
        decoded_entry decoded = run_decoder(*state, reference_method::huffman, entry);
        const decoded_entry expected = run_reference(reference, reference_method::huffman, entry);
        expect_same_entry(decoded, expected, "");
        return decoded;
    }
    decoded_entry decode(bit_writer& writer, std::uint32_t original_size) {
        return decode(entry_of(finish_bits(writer), original_size));
    }
};

TEST(huffman_decoder, decodes_literals_and_overlapping_matches) {
    huffman_fixture fixture;
    const block_code code = flat_code();
    bit_writer writer;
    put_block_header(writer, 5, code);
    for (const char c : std::string("abc")) put_literal(writer, code, c);
    put_match(writer, code, 7, 2);  // distance 3, longer than the distance
    put_literal(writer, code, 'z');
    const decoded_entry decoded = fixture.decode(writer, 11);
    EXPECT_EQ(decoded.output, bytes_of("abcabcabcaz"));
    EXPECT_EQ(decoded.emit_sizes, std::vector<std::size_t>{11});
    EXPECT_EQ(decoded.spinner_frames, 1);
    EXPECT_FALSE(decoded.stopped);
}

// Sizes of 0 and of 2^31 or more (negative as signed numbers) decode nothing;
// the input still draws its first two bytes.
TEST(huffman_decoder, decodes_nothing_for_size_0_and_sizes_from_2_gib) {
    for (const std::uint32_t original_size : {0u, 0x80000000u, 0xFFFFFFFFu}) {
        for (const std::size_t data_size : {std::size_t(5), std::size_t(1), std::size_t(0)}) {
            huffman_fixture fixture;
            const decoded_entry decoded =
                fixture.decode(entry_of(std::vector<std::uint8_t>(data_size, 0x11), original_size));
            EXPECT_TRUE(decoded.output.empty());
            EXPECT_TRUE(decoded.emit_sizes.empty());
            EXPECT_EQ(decoded.spinner_frames, 1);
            EXPECT_EQ(decoded.bytes_drawn, std::int64_t(std::min<std::size_t>(data_size, 2)));
            EXPECT_EQ(decoded.compressed_size_after,
                      std::int32_t(data_size - std::min<std::size_t>(data_size, 2)));
        }
    }
}

TEST(huffman_decoder, constant_codes_consume_no_bits) {
    huffman_fixture fixture;
    bit_writer writer;
    put_constant_block(writer, 10, 'A');
    std::vector<std::uint8_t> data = finish_bits(writer);
    data.resize(data.size() + 20, 0x5A);  // more entry data, never reached
    const decoded_entry decoded = fixture.decode(entry_of(data, 10));
    EXPECT_EQ(decoded.output, bytes_of("AAAAAAAAAA"));
    EXPECT_EQ(decoded.bytes_drawn, 9);  // 16 + 54 bits
    EXPECT_EQ(decoded.compressed_size_after, std::int32_t(data.size() - 9));
}

TEST(huffman_decoder, a_block_size_of_0_holds_65536_symbols) {
    huffman_fixture fixture;
    bit_writer writer;
    put_constant_block(writer, 0, 'A');
    put_constant_block(writer, 3, 'B');
    const decoded_entry decoded = fixture.decode(writer, 65539);
    std::vector<std::uint8_t> expected(65536, 'A');
    expected.insert(expected.end(), 3, 'B');
    EXPECT_EQ(decoded.output, expected);
    EXPECT_EQ(decoded.emit_sizes, (std::vector<std::size_t>{26624, 26624, 12291}));
    EXPECT_EQ(decoded.spinner_frames, 3);
}

// A spinner frame at the start and before every full window; the last,
// partial window goes without one, and there is none when the output ends
// on a window's end.
TEST(huffman_decoder, hands_on_whole_windows_and_one_last_piece) {
    struct window_case {
        std::uint32_t original_size;
        std::vector<std::size_t> emit_sizes;
        int spinner_frames;
    };
    for (const window_case& c : {window_case{26623, {26623}, 1}, window_case{26624, {26624}, 2},
                                 window_case{26625, {26624, 1}, 2}, window_case{53248, {26624, 26624}, 3}}) {
        huffman_fixture fixture;
        bit_writer writer;
        put_constant_block(writer, 0, 'A');
        const decoded_entry decoded = fixture.decode(writer, c.original_size);
        EXPECT_EQ(decoded.output.size(), c.original_size);
        EXPECT_EQ(decoded.emit_sizes, c.emit_sizes) << c.original_size;
        EXPECT_EQ(decoded.spinner_frames, c.spinner_frames) << c.original_size;
    }
}

// Matches of 256 repeating the byte before: one of them crosses each window
// end. The match with which produced reaches the size is copied whole.
TEST(huffman_decoder, copies_matches_across_the_window_end_and_the_last_match_whole) {
    struct match_case {
        std::uint32_t original_size;
        std::vector<std::size_t> emit_sizes;
    };
    for (const match_case& c :
         {match_case{53249, {26624, 26624, 1}}, match_case{53250, {26624, 26624, 257}}}) {
        huffman_fixture fixture;
        bit_writer writer;
        put_constant_block(writer, 1, 'A');
        put_constant_block(writer, 0, 509, 0);  // matches of 256 at position 0
        const decoded_entry decoded = fixture.decode(writer, c.original_size);
        EXPECT_EQ(decoded.emit_sizes, c.emit_sizes);
        std::size_t total = 0;
        for (const std::size_t size : c.emit_sizes) total += size;
        EXPECT_EQ(decoded.output, std::vector<std::uint8_t>(total, 'A'));
    }
}

// A period-3 pattern across two window ends, then a match from exactly one
// window back, which shifts the pattern.
TEST(huffman_decoder, copies_from_up_to_one_window_back) {
    huffman_fixture fixture;
    const block_code code = flat_code();
    bit_writer writer;
    put_block_header(writer, 3 + 210 + 1, code);
    for (const char c : std::string("ABC")) put_literal(writer, code, c);
    for (int i = 0; i < 210; ++i) put_match(writer, code, 256, 2);
    put_match(writer, code, 256, 26623);
    const decoded_entry decoded = fixture.decode(writer, 3 + 211 * 256);
    std::vector<std::uint8_t> expected;
    for (int i = 0; i < 3 + 210 * 256; ++i) expected.push_back(std::uint8_t("ABC"[i % 3]));
    for (int i = 0; i < 256; ++i) expected.push_back(expected[expected.size() - 26624]);
    EXPECT_EQ(decoded.output, expected);
    EXPECT_EQ(decoded.emit_sizes, (std::vector<std::size_t>{26624, 26624, 771}));
}

TEST(huffman_decoder, positions_from_the_window_size_on_wrap_into_the_window) {
    huffman_fixture fixture;
    const block_code code = flat_code();
    bit_writer writer;
    put_block_header(writer, 7, code);
    for (const char c : std::string("abcde")) put_literal(writer, code, c);
    put_match(writer, code, 5, 26624 + 4);  // as position 4
    put_match(writer, code, 3, 65535);      // as 12287: before the entry's first byte, zero
    const decoded_entry decoded = fixture.decode(writer, 13);
    EXPECT_EQ(decoded.output, bytes_of(std::string("abcdeabcde") + std::string(3, '\0')));
}

// Symbol 1 with 15 stands for 18 zero lengths, symbol 2 with 0 for 20: the
// literals 65 and 66 get the one-bit codes 0 and 1.
TEST(huffman_decoder, reads_zero_runs_of_the_code_length_code) {
    huffman_fixture fixture;
    bit_writer writer;
    put_bits(writer, 4, 16);
    put_all_code_length_code(writer);
    put_bits(writer, 67, 9);
    put_code(writer, all_code_lengths, 2);  // 20 zeros
    put_bits(writer, 0, 9);
    for (const int run : {15, 15, 6}) {  // 18, 18 and 9 zeros
        put_code(writer, all_code_lengths, 1);
        put_bits(writer, std::uint32_t(run), 4);
    }
    put_code(writer, all_code_lengths, 3);  // 65: length 1
    put_code(writer, all_code_lengths, 3);  // 66: length 1
    put_bits(writer, 0, 10);                // position code: constant 0
    put_bits(writer, 0b0110, 4);
    EXPECT_EQ(fixture.decode(writer, 4).output, bytes_of("ABBA"));
}

// The code-length code {0, 1, 2, 5} of two bits each: the run of 2 after the
// third length skips symbols 3 and 4. The position code {0, 1, 2, 3} of two
// bits each has no such run.
TEST(huffman_decoder, reads_the_two_bit_zero_run_after_the_third_code_length_only) {
    huffman_fixture fixture;
    const std::vector<std::uint8_t> code_lengths = {2, 2, 2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bit_writer writer;
    put_bits(writer, 3, 16);
    put_small_code(writer, 6, {2, 2, 2, 2}, 2);
    put_bits(writer, 257, 9);
    put_code(writer, code_lengths, 2);  // 65 zeros
    put_bits(writer, 45, 9);
    for (int i = 0; i < 7; ++i) put_code(writer, code_lengths, 5);  // 'A' to 'G': length 3
    put_code(writer, code_lengths, 2);                              // 184 zeros
    put_bits(writer, 164, 9);
    put_code(writer, code_lengths, 5);  // 256, a match of 3: length 3
    put_small_code(writer, 4, {2, 2, 2, 2}, -1);
    put_bits(writer, 0b110, 3);  // 'G'
    put_bits(writer, 0b000, 3);  // 'A'
    put_bits(writer, 0b111, 3);  // match of 3
    put_bits(writer, 0b01, 2);   // position 1
    EXPECT_EQ(fixture.decode(writer, 5).output, bytes_of("GAGAG"));
}

// A literal/length list sent with the code-length code given: each length
// by its symbol, zeros in runs of 20 or more, of 3 or more, or one by one,
// as far as the code has the symbols for them.
void put_length_list(bit_writer& writer, const std::vector<std::uint8_t>& code_lengths,
                     const std::vector<std::uint8_t>& lengths) {
    int count = 510;
    while (lengths[std::size_t(count - 1)] == 0) --count;
    put_bits(writer, std::uint32_t(count), 9);
    for (int symbol = 0; symbol < count;) {
        if (lengths[std::size_t(symbol)] != 0) {
            put_code(writer, code_lengths, lengths[std::size_t(symbol++)] + 2);
            continue;
        }
        int zeros = 0;
        while (lengths[std::size_t(symbol + zeros)] == 0) ++zeros;
        if (zeros >= 20 && code_lengths[2] != 0) {
            zeros = std::min(zeros, 531);
            put_code(writer, code_lengths, 2);
            put_bits(writer, std::uint32_t(zeros - 20), 9);
        } else if (zeros >= 3 && code_lengths[1] != 0) {
            zeros = std::min(zeros, 18);
            put_code(writer, code_lengths, 1);
            put_bits(writer, std::uint32_t(zeros - 3), 4);
        } else {
            zeros = 1;
            put_code(writer, code_lengths, 0);
        }
        symbol += zeros;
    }
}

// A complete code: the lengths given, which take one 9-bit code's share or
// none, and 8 or 9 bits for every other symbol but the unused ones.
std::vector<std::uint8_t> lengths_of_8_and_9(const std::vector<int>& unused, const std::vector<int>& own) {
    std::vector<std::uint8_t> lengths(510, 9);
    for (const int symbol : unused) lengths[std::size_t(symbol)] = 0;
    for (std::size_t i = 0; i < own.size(); i += 2) lengths[std::size_t(own[i])] = std::uint8_t(own[i + 1]);
    const int others = int(std::count(lengths.begin(), lengths.end(), 9));
    int eights = 512 - (own.empty() ? 0 : 1) - others;
    for (std::uint8_t& length : lengths) {
        if (length == 9 && eights > 0) {
            length = 8;
            --eights;
        }
    }
    return lengths;
}

std::vector<int> symbols_from(int first, int end, int step = 1) {
    std::vector<int> symbols;
    for (int symbol = first; symbol < end; symbol += step) symbols.push_back(symbol);
    return symbols;
}

// Long lists are read in runs of short codes: code-length codes of one bit
// for every symbol, zero lengths among the runs (alone and in runs of 3 to
// 18), code-length codes longer than a run and than the table index, and
// lists that end with fewer lengths left than a run is stored in.
TEST(huffman_decoder, reads_long_length_lists_in_runs) {
    std::vector<int> spaced = symbols_from(132, 250, 5);
    for (const int symbol : symbols_from(300, 306)) spaced.push_back(symbol);
    for (const int symbol : symbols_from(505, 510)) spaced.push_back(symbol);
    std::vector<int> spread = symbols_from(140, 200);
    for (const int symbol : symbols_from(210, 250, 7)) spread.push_back(symbol);
    for (const int symbol : symbols_from(400, 410)) spread.push_back(symbol);
    for (const int symbol : symbols_from(498, 510, 3)) spread.push_back(symbol);
    struct list_case {
        const char* name;
        std::vector<std::uint8_t> code_lengths;
        std::vector<std::uint8_t> literal_lengths;
    };
    const std::vector<list_case> cases = {
        {"one-bit codes", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0}, lengths_of_8_and_9({}, {})},
        {"zeros among them", {2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0},
         lengths_of_8_and_9(spaced, {})},
        {"long codes", {3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 2, 1, 6, 7, 8, 9, 9, 0, 0},
         lengths_of_8_and_9(spread, {'c', 10, 'd', 11, 'e', 12, 'f', 13, 'g', 14, 'h', 14})},
    };
    for (const list_case& c : cases) {
        huffman_fixture fixture;
        bit_writer writer;
        put_bits(writer, 9, 16);
        put_small_code(writer, 19, std::vector<int>(c.code_lengths.begin(), c.code_lengths.end()), 0);
        put_length_list(writer, c.code_lengths, c.literal_lengths);
        put_bits(writer, 0, 10);  // position code: constant 0
        const block_code code{c.literal_lengths, std::vector<std::uint8_t>(17, 0)};
        for (const char byte : std::string("abcdefgh")) put_literal(writer, code, byte);
        put_code(writer, c.literal_lengths, 3 + 253);  // a match of 3 at position 0
        EXPECT_EQ(fixture.decode(writer, 11).output, bytes_of("abcdefghhhh")) << c.name;
    }
}

// Counts of 18 and 19 send lengths for the position symbols 17 and 18, which
// do not exist: here lengths of 20, which would be refused if they counted.
TEST(huffman_decoder, position_lengths_beyond_the_seventeenth_play_no_part) {
    for (const int count : {18, 19}) {
        huffman_fixture fixture;
        block_code code = flat_code();
        bit_writer writer;
        put_bits(writer, 2, 16);
        put_all_code_length_code(writer);
        put_literal_lengths(writer, code.literal_lengths);
        std::vector<int> lengths(code.position_lengths.begin(), code.position_lengths.end());
        lengths.resize(std::size_t(count), 20);
        put_small_code(writer, count, lengths, -1);
        put_literal(writer, code, 'x');
        put_match(writer, code, 3, 0);
        EXPECT_EQ(fixture.decode(writer, 4).output, bytes_of("xxxx")) << count;
    }
}

// The same with a position code whose long codes hang below two subtree
// roots, nodes 17 and 18 at the last two slots, and lengths sent for symbols
// 17 and 18 that would make each root's slot look like the first of a run:
// positions under the second root still walk from it, in a block long
// enough to decode through the packed entries.
TEST(huffman_decoder, position_nodes_stay_nodes_whatever_lengths_17_and_18_were_sent) {
    const std::vector<int> long_codes = {1, 2, 3, 4, 5, 6, 7, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 7, 7};
    for (const int count : {18, 19}) {
        huffman_fixture fixture;
        block_code code = flat_code();
        code.position_lengths.assign(long_codes.begin(), long_codes.begin() + 17);
        bit_writer writer;
        const int literals = 600;
        put_bits(writer, literals + 2, 16);
        put_all_code_length_code(writer);
        put_literal_lengths(writer, code.literal_lengths);
        put_small_code(writer, count, std::vector<int>(long_codes.begin(), long_codes.begin() + count), -1);
        std::vector<std::uint8_t> expected;
        for (int index = 0; index < literals; ++index) {
            expected.push_back(std::uint8_t('a' + index % 26));
            put_literal(writer, code, expected.back());
        }
        put_match(writer, code, 4, 4096 + 25);  // symbol 13, below the second root: before the entry, zeros
        expected.insert(expected.end(), 4, 0);
        put_match(writer, code, 4, 128 + 2);  // symbol 8, below the first
        for (int index = 0; index < 4; ++index) expected.push_back(expected[expected.size() - 131]);
        EXPECT_EQ(fixture.decode(writer, literals + 8).output, expected) << count;
    }
}

// A literal list of zeros passes without building: the old table stays, and
// its symbols now consume no bits, so the same bits decide every symbol. The
// old code's table, not built for a block of two symbols, is built then: from
// the code of two symbols, and from the code of 510 that keeps its lengths.
TEST(huffman_decoder, an_all_zero_literal_list_decodes_through_the_old_table) {
    block_code two_symbols;
    two_symbols.literal_lengths['A'] = 1;
    two_symbols.literal_lengths['B'] = 1;
    for (const block_code& code : {two_symbols, flat_code()}) {
        huffman_fixture fixture;
        bit_writer writer;
        put_bits(writer, 2, 16);
        put_all_code_length_code(writer);
        put_literal_lengths(writer, code.literal_lengths);
        put_bits(writer, 0, 10);  // position code: constant 0
        put_literal(writer, code, 'A');
        put_literal(writer, code, 'B');
        put_bits(writer, 5, 16);
        put_all_code_length_code(writer);
        put_bits(writer, 1, 9);
        put_code(writer, all_code_lengths, 0);  // one zero length, the rest zero too
        put_bits(writer, 0, 10);
        put_literal(writer, code, 'B');
        EXPECT_EQ(fixture.decode(writer, 7).output, bytes_of("ABBBBBB"));
    }
}

// An all-zero position list leaves small_table as the code-length code built
// it: its symbols 0-4 are read as positions (consuming no bits, their lengths
// being zero now), and its 17 and 18 as tree nodes.
TEST(huffman_decoder, an_all_zero_position_list_reads_positions_through_the_code_length_table) {
    huffman_fixture fixture;
    // Code-length code: 0 -> 00, 2 -> 01, 3 -> 100, 4 -> 101, 17 -> 110, 18 -> 111.
    const std::vector<std::uint8_t> code_lengths = {2, 0, 2, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3};
    bit_writer writer;
    put_bits(writer, 6, 16);
    put_small_code(writer, 19, std::vector<int>(code_lengths.begin(), code_lengths.end()), 0);
    put_bits(writer, 510, 9);
    put_code(writer, code_lengths, 2);  // 65 zeros
    put_bits(writer, 45, 9);
    put_code(writer, code_lengths, 4);  // 'A': length 2
    put_code(writer, code_lengths, 4);  // 'B': length 2
    put_code(writer, code_lengths, 2);  // 442 zeros
    put_bits(writer, 422, 9);
    put_code(writer, code_lengths, 3);  // 509, a match of 256: length 1
    put_small_code(writer, 1, {0}, -1);
    // 'A' = 10, 'B' = 11, match = 0.
    put_bits(writer, 0b101110, 6);     // A B A
    put_bits(writer, 0, 1);            // match; the look-ahead 01.. selects symbol 2,
    put_bits(writer, 0, 1);            // whose extra bit 0 makes position 2
    put_bits(writer, 0b11, 2);         // B (its first bit already seen above)
    put_bits(writer, 0, 1);            // match; 11000000 selects node 17,
    put_bits(writer, 0b110000000, 9);  // whose empty children lead to symbol 0
    const decoded_entry decoded = fixture.decode(writer, 3 + 256 + 1 + 256);
    std::string expected = "ABA";
    for (int i = 0; i < 256; ++i) expected += expected[expected.size() - 3];
    expected += 'B';
    expected += std::string(256, 'B');
    EXPECT_EQ(decoded.output, bytes_of(expected));
    EXPECT_FALSE(decoded.stopped);
}

// ---- Damaged data ----

using stream_writer = void (*)(bit_writer&);

struct damage_case {
    const char* name;
    stream_writer write;
    bool refused;
};

void PrintTo(const damage_case& c, std::ostream* out) { *out << c.name; }

void write_code_length_count_20(bit_writer& writer) {
    put_bits(writer, 1, 16);
    put_bits(writer, 20, 5);
}

void write_literal_count(bit_writer& writer, std::uint32_t count) {
    put_bits(writer, 1, 16);
    put_all_code_length_code(writer);
    put_bits(writer, count, 9);
}

void write_literal_count_511(bit_writer& writer) { write_literal_count(writer, 511); }

void write_zero_run(bit_writer& writer, std::uint32_t lengths_before, std::uint32_t run) {
    write_literal_count(writer, 510);
    for (std::uint32_t i = 0; i < lengths_before; ++i) put_code(writer, all_code_lengths, 3);
    put_code(writer, all_code_lengths, 2);
    put_bits(writer, run - 20, 9);
    put_bits(writer, 0, 10);  // position code: constant 0
}

void write_zero_run_past_510(bit_writer& writer) { write_zero_run(writer, 2, 509); }
void write_zero_run_to_510(bit_writer& writer) { write_zero_run(writer, 2, 508); }
// Behind more lengths than are read one at a time.
void write_long_list_zero_run_past_510(bit_writer& writer) { write_zero_run(writer, 40, 471); }

void write_constants(bit_writer& writer, int code_length_symbol, int literal_symbol, int position_symbol) {
    put_bits(writer, 1, 16);
    put_bits(writer, 0, 5);
    put_bits(writer, std::uint32_t(code_length_symbol), 5);
    put_bits(writer, 0, 9);
    put_bits(writer, std::uint32_t(literal_symbol), 9);
    put_bits(writer, 0, 5);
    put_bits(writer, std::uint32_t(position_symbol), 5);
}

void write_constant_code_length_19(bit_writer& writer) { write_constants(writer, 19, 'A', 0); }
void write_constant_literal_510(bit_writer& writer) { write_constants(writer, 0, 510, 0); }
void write_constant_position_17(bit_writer& writer) { write_constants(writer, 0, 'A', 17); }
void write_largest_constants(bit_writer& writer) { write_constants(writer, 18, 509, 16); }

void write_position_count_20(bit_writer& writer) {
    put_bits(writer, 1, 16);
    put_all_code_length_code(writer);
    put_literal_lengths(writer, flat_code().literal_lengths);
    put_bits(writer, 20, 5);
}

void write_code_length_17(bit_writer& writer) {
    put_bits(writer, 1, 16);
    put_small_code(writer, 3, {1, 1, 17}, 0);
}

void write_oversubscribed_literals(bit_writer& writer) {
    block_code code;
    for (const int symbol : {'A', 'B', 'C', 'D'}) code.literal_lengths[std::size_t(symbol)] = 1;
    put_bits(writer, 1, 16);
    put_all_code_length_code(writer);
    put_literal_lengths(writer, code.literal_lengths);
}

// 510 lengths of 8 bits: twice the code space.
void write_oversubscribed_long_list(bit_writer& writer) {
    put_bits(writer, 1, 16);
    put_all_code_length_code(writer);
    put_literal_lengths(writer, std::vector<std::uint8_t>(510, 8));
}

void write_incomplete_positions(bit_writer& writer) {
    put_bits(writer, 1, 16);
    put_all_code_length_code(writer);
    put_literal_lengths(writer, flat_code().literal_lengths);
    put_small_code(writer, 1, {1}, -1);
}

class huffman_damage : public testing::TestWithParam<damage_case> {};

TEST_P(huffman_damage, ends_the_run_with_bad_huffman_code_or_decodes) {
    const damage_case& c = GetParam();
    huffman_fixture fixture;
    bit_writer writer;
    c.write(writer);
    const decoded_entry decoded = fixture.decode(writer, 1);
    EXPECT_EQ(decoded.stopped, c.refused);
    if (c.refused) {
        EXPECT_EQ(decoded.spinner_frames, 1);
        EXPECT_TRUE(decoded.emit_sizes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    table, huffman_damage,
    testing::Values(damage_case{"code_length_count_20", write_code_length_count_20, true},
                    damage_case{"position_count_20", write_position_count_20, true},
                    damage_case{"literal_count_511", write_literal_count_511, true},
                    damage_case{"zero_run_past_510", write_zero_run_past_510, true},
                    damage_case{"zero_run_to_510", write_zero_run_to_510, false},
                    damage_case{"long_list_zero_run_past_510", write_long_list_zero_run_past_510, true},
                    damage_case{"oversubscribed_long_list", write_oversubscribed_long_list, true},
                    damage_case{"constant_code_length_19", write_constant_code_length_19, true},
                    damage_case{"constant_literal_510", write_constant_literal_510, true},
                    damage_case{"constant_position_17", write_constant_position_17, true},
                    damage_case{"largest_constants", write_largest_constants, false},
                    damage_case{"code_length_17", write_code_length_17, true},
                    damage_case{"oversubscribed_literals", write_oversubscribed_literals, true},
                    damage_case{"incomplete_positions", write_incomplete_positions, true}),
    [](const testing::TestParamInfo<damage_case>& info) { return std::string(info.param.name); });

// ---- Against the reference ----

std::vector<std::uint8_t> compressible_data(std::mt19937& random, std::size_t size) {
    std::vector<std::uint8_t> data;
    const std::uint32_t alphabet = 2 + random() % 60;
    while (data.size() < size) {
        if (data.size() > 4 && random() % 3 == 0) {
            const std::size_t distance = 1 + random() % std::min<std::size_t>(data.size(), 30000);
            const std::size_t length = 3 + random() % 300;
            for (std::size_t i = 0; i < length; ++i) data.push_back(data[data.size() - distance]);
        } else {
            data.push_back(std::uint8_t('a' + random() % alphabet));
        }
    }
    data.resize(size);
    return data;
}

// Damages the stream one way or another, or not at all (returns false then).
bool damage(std::mt19937& random, std::vector<std::uint8_t>& stream) {
    if (stream.empty()) return false;
    switch (random() % 4) {
        case 0:
            return false;
        case 1:
            for (std::uint32_t flips = 1 + random() % 4; flips > 0; --flips) {
                stream[random() % stream.size()] ^= std::uint8_t(1u << (random() % 8));
            }
            return true;
        case 2:
            stream[random() % stream.size()] ^= std::uint8_t(1 + random() % 255);
            return true;
        default:
            stream.resize(random() % stream.size());
            return true;
    }
}

// Encoded streams, intact and damaged, decoded three entries at a time so
// that tables left by one entry meet the next: every outcome, stale tables,
// tree walks and refusals included, as the plain decoder has it.
TEST(huffman_decoder, matches_the_reference_on_encoded_and_damaged_streams) {
    std::mt19937 random(2024);
    huffman_fixture fixture;
    for (int trial = 0; trial < 240; ++trial) {
        const std::size_t size = random() % 5 == 0 ? 40000 + random() % 40000 : random() % 3000;
        const std::vector<std::uint8_t> data = compressible_data(random, size);
        huffman_options options;
        options.block_symbols = 1 + random() % (random() % 2 ? 100 : 5000);
        options.cost_based_parse = false;
        options.max_chain = 8;
        options.constant_codes = random() % 2 == 0;
        options.max_code_length = int(random() % 2 ? 16 : 9 + random() % 7);
        std::vector<std::uint8_t> stream = encode_huffman_stream(data, options);
        bool intact = !damage(random, stream);
        entry_data entry = entry_of(stream, std::uint32_t(size));
        if (random() % 4 == 0) {
            entry.original_size = std::uint32_t(random() % (size + 600));
            intact = false;
        }
        if (random() % 6 == 0) entry.compressed_size += 1 + random() % 5;  // the file ends inside the entry
        const decoded_entry decoded = run_decoder(*fixture.state, reference_method::huffman, entry);
        const decoded_entry expected = run_reference(fixture.reference, reference_method::huffman, entry);
        const std::string where = "trial " + std::to_string(trial);
        expect_same_entry(decoded, expected, where);
        if (intact) {
            EXPECT_TRUE(decoded.output == data) << where;
        }
        if (trial % 3 == 2) fixture = huffman_fixture{};
    }
}

}  // namespace
