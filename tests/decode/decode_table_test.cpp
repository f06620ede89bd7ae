#include "decode/decode_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "huffman_encoder.hpp"

using namespace oxv::detail;

namespace {

struct table_fixture {
    std::unique_ptr<decoder_state> state = std::make_unique<decoder_state>();
};

// The error a call fails with, or none.
template <typename call>
oxv::error failure_of(call&& run) {
    try {
        run();
    } catch (const failure_stop& stop) {
        return stop.code;
    }
    return oxv::error::none;
}

// The symbol a 16-bit look-ahead decodes to: the direct table, then the tree.
int decode(const decoder_state& state, const std::uint16_t* table, int table_bits, int symbol_count,
           std::uint32_t lookahead) {
    const int value = table[lookahead >> (16 - table_bits)];
    return value < symbol_count ? value : walk_tree(state, value, lookahead, table_bits, symbol_count);
}

TEST(decode_table, gives_each_short_code_all_slots_that_begin_with_it) {
    table_fixture fixture;
    const std::uint8_t lengths[4] = {2, 1, 3, 3};  // codes 10, 0, 110, 111
    std::uint16_t table[256];
    build_decode_table(*fixture.state, 4, lengths, 8, table);
    for (int slot = 0; slot < 256; ++slot) {
        const int expected = slot < 128 ? 1 : slot < 192 ? 0 : slot < 224 ? 2 : 3;
        ASSERT_EQ(table[slot], expected) << "slot " << slot;
    }
}

TEST(decode_table, gives_two_one_bit_codes_to_the_lower_symbol_first) {
    table_fixture fixture;
    std::uint8_t lengths[17] = {};
    lengths[4] = 1;
    lengths[9] = 1;
    std::uint16_t table[256];
    build_decode_table(*fixture.state, 17, lengths, 8, table);
    EXPECT_EQ(table[0], 4);
    EXPECT_EQ(table[127], 4);
    EXPECT_EQ(table[128], 9);
    EXPECT_EQ(table[255], 9);
}

// Frequencies that make long codes: a steep falloff gives a chain of lengths
// up to 16, many of them sharing their first table_bits bits.
std::vector<std::uint32_t> steep_frequencies(int symbol_count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint32_t> frequencies(std::size_t(symbol_count), 0);
    for (int symbol = 0; symbol < symbol_count; ++symbol) {
        if (random() % 5 == 0) continue;
        frequencies[std::size_t(symbol)] = 1 + (random() % 3 == 0 ? 1u << (random() % 24) : random() % 4);
    }
    return frequencies;
}

// Every symbol's canonical code, followed by any bits, decodes to the symbol,
// through the tree where the code is longer than the table index.
void expect_every_code_decodes(const std::vector<std::uint8_t>& lengths, int table_bits) {
    table_fixture fixture;
    const int symbol_count = int(lengths.size());
    const std::vector<std::uint16_t> codes = assign_canonical_codes(lengths);
    std::vector<std::uint16_t> table(std::size_t(1) << table_bits, 0xFFFF);
    build_decode_table(*fixture.state, symbol_count, lengths.data(), table_bits, table.data());
    int long_codes = 0;
    for (int symbol = 0; symbol < symbol_count; ++symbol) {
        const int length = lengths[std::size_t(symbol)];
        if (length == 0) continue;
        long_codes += length > table_bits;
        const std::uint32_t code = std::uint32_t(codes[std::size_t(symbol)]) << (16 - length);
        const std::uint32_t tail = (std::uint32_t(1) << (16 - length)) - 1;
        EXPECT_EQ(decode(*fixture.state, table.data(), table_bits, symbol_count, code), symbol);
        EXPECT_EQ(decode(*fixture.state, table.data(), table_bits, symbol_count, code | tail), symbol);
    }
    EXPECT_GT(long_codes, 0);
}

TEST(decode_table, decodes_every_canonical_code_back_to_its_symbol) {
    struct code_case {
        int symbol_count;
        int table_bits;
    };
    std::uint32_t seed = 1;
    for (const code_case c : {code_case{510, 12}, code_case{510, 12}, code_case{510, 12}, code_case{19, 8},
                              code_case{17, 8}, code_case{17, 8}}) {
        expect_every_code_decodes(build_code_lengths(steep_frequencies(c.symbol_count, seed++), 16),
                                  c.table_bits);
    }
    // Lengths 1 to 16 and 16 again: codes 8 levels below an 8-bit table, all
    // of them sharing the prefix 11111111.
    std::vector<std::uint8_t> chain;
    for (int length = 1; length <= 16; ++length) chain.push_back(std::uint8_t(length));
    chain.push_back(16);
    expect_every_code_decodes(chain, 8);
}

TEST(decode_table, a_complete_code_of_short_codes_fills_every_slot_and_no_node) {
    table_fixture fixture;
    std::uint8_t lengths[510] = {};
    for (int symbol = 0; symbol < 256; ++symbol) lengths[symbol] = 8;
    std::vector<std::uint16_t> table(4096, 0xFFFF);
    fixture.state->tree_left[510] = 77;
    build_decode_table(*fixture.state, 510, lengths, 12, table.data());
    for (int slot = 0; slot < 4096; ++slot) ASSERT_EQ(table[std::size_t(slot)], slot >> 4);
    EXPECT_EQ(fixture.state->tree_left[510], 77);
}

TEST(decode_table, an_all_zero_list_leaves_table_and_nodes_untouched) {
    table_fixture fixture;
    decoder_state& state = (*fixture.state);
    std::uint16_t table[256];
    for (int slot = 0; slot < 256; ++slot) table[slot] = std::uint16_t(slot * 3);
    for (int node = 0; node < tree_node_count; ++node) state.tree_left[node] = state.tree_right[node] = 5;
    const std::uint8_t lengths[19] = {};
    build_decode_table(*fixture.state, 19, lengths, 8, table);
    for (int slot = 0; slot < 256; ++slot) ASSERT_EQ(table[slot], slot * 3);
    for (int node = 0; node < tree_node_count; ++node)
        ASSERT_EQ(state.tree_left[node] + state.tree_right[node], 10);
}

// The symbol of a packed literal/length entry.
int entry_symbol(std::uint32_t entry) {
    if (!is_literal_entry(entry)) return int(entry >> 16) + int(match_symbol_bias);
    return int(entry >> 16 & 0xFF);
}

// Every packed literal/length entry says what the canonical table built from
// the same lengths says for its index: the symbol and its length.
TEST(decode_table, packed_literal_entries_agree_with_the_canonical_table) {
    std::uint32_t seed = 11;
    for (const bool short_codes : {true, false, true, false}) {
        table_fixture fixture;
        decoder_state& state = (*fixture.state);
        std::vector<std::uint32_t> frequencies = steep_frequencies(literal_symbol_count, seed++);
        if (short_codes) {
            for (std::uint32_t& frequency : frequencies) frequency = frequency % 7;
            for (int byte = 'a'; byte <= 'z'; ++byte) frequencies[std::size_t(byte)] = 100000;
        }
        const std::vector<std::uint8_t> lengths = build_code_lengths(frequencies, 16);
        std::copy(lengths.begin(), lengths.end(), state.literal_lengths);
        std::vector<std::uint16_t> table(4096);
        build_decode_table(*fixture.state, literal_symbol_count, state.literal_lengths, literal_table_bits,
                           table.data());
        build_literal_entries(*fixture.state);
        for (std::uint32_t slot = 0; slot < 4096; ++slot) {
            const std::uint32_t entry = state.literal_entries[slot];
            const std::uint32_t lookahead = slot << 4;
            const int first = decode(*fixture.state, table.data(), 12, literal_symbol_count, lookahead);
            if (entry & tree_entry_flag) {
                ASSERT_EQ(table[slot], entry >> 16);
                continue;
            }
            ASSERT_EQ(entry_symbol(entry), first) << slot;
            ASSERT_EQ(entry & entry_length_mask, state.literal_lengths[first]) << slot;
            ASSERT_EQ(is_literal_entry(entry), first < 256) << slot;
        }
    }
}

// An all-zero literal/length list after a build gives out no nodes and keeps
// every entry's first symbol (or node), which then consumes nothing; before
// any build, every entry is the byte 0, as the zeroed tables decode.
TEST(decode_table, an_all_zero_literal_list_keeps_the_entries_symbols_in_no_bits) {
    table_fixture fixture;
    decoder_state& state = (*fixture.state);
    build_literal_entries(*fixture.state);
    for (const std::uint32_t entry : state.literal_entries) ASSERT_EQ(entry, literal_entry(state, 0));

    const std::vector<std::uint8_t> lengths = build_code_lengths(steep_frequencies(literal_symbol_count, 5), 16);
    std::copy(lengths.begin(), lengths.end(), state.literal_lengths);
    build_literal_entries(*fixture.state);
    const auto built = state.literal_entries;
    std::vector<std::uint16_t> left(state.tree_left, state.tree_left + tree_node_count);
    std::fill(std::begin(state.literal_lengths), std::end(state.literal_lengths), 0);
    build_literal_entries(*fixture.state);
    int nodes = 0;
    for (std::size_t slot = 0; slot < built.size(); ++slot) {
        const std::uint32_t entry = state.literal_entries[slot];
        if (built[slot] & tree_entry_flag) {
            ++nodes;
            ASSERT_EQ(entry, built[slot]);
            continue;
        }
        ASSERT_EQ(entry, literal_entry(state, entry_symbol(built[slot]))) << slot;
        ASSERT_EQ(entry & entry_length_mask, 0u);
    }
    EXPECT_GT(nodes, 0);
    EXPECT_TRUE(std::equal(left.begin(), left.end(), state.tree_left));
}

// Lists that are not a complete code, or that hold a length beyond 16, end the
// run; this includes over-subscribed lists whose sum is a multiple of the code
// space.
class decode_table_refusals : public testing::TestWithParam<std::vector<std::uint8_t>> {};

TEST_P(decode_table_refusals, end_the_run_with_bad_huffman_code) {
    table_fixture fixture;
    std::vector<std::uint8_t> lengths = GetParam();
    lengths.resize(19, 0);
    std::uint16_t table[256];
    EXPECT_EQ(failure_of([&] { build_decode_table(*fixture.state, 19, lengths.data(), 8, table); }),
              oxv::error::bad_huffman_code);
}

INSTANTIATE_TEST_SUITE_P(table, decode_table_refusals,
                         testing::Values(std::vector<std::uint8_t>{1}, std::vector<std::uint8_t>{1, 2},
                                         std::vector<std::uint8_t>{1, 1, 1},
                                         std::vector<std::uint8_t>{1, 1, 1, 1},
                                         std::vector<std::uint8_t>{1, 1, 2, 2, 2, 2},
                                         std::vector<std::uint8_t>{1, 1, 17},
                                         std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                                                   14, 15, 16, 16, 20}),
                         [](const testing::TestParamInfo<std::vector<std::uint8_t>>& info) {
                             std::string name = "lengths";
                             for (const std::uint8_t length : info.param) name.append("_").append(std::to_string(length));
                             return name;
                         });

// Nodes left by earlier codes are walked as they stand; a chain of them ends
// after at most 16 - table_bits steps, so that a cycle cannot hang the run.
TEST(decode_table, a_tree_walk_ends_within_sixteen_bits) {
    struct walk_case {
        int chain_length;
        bool refused;
    };
    for (const walk_case c : {walk_case{8, false}, walk_case{9, true}}) {
        table_fixture fixture;
        decoder_state& state = (*fixture.state);
        for (int step = 0; step < c.chain_length; ++step) {
            const int next = step + 1 == c.chain_length ? 4 : 18 + step;
            state.tree_left[17 + step] = std::uint16_t(next);
        }
        if (c.refused) {
            EXPECT_EQ(failure_of([&] { walk_tree(*fixture.state, 17, 0, 8, 17); }), oxv::error::bad_huffman_code);
        } else {
            EXPECT_EQ(walk_tree(*fixture.state, 17, 0, 8, 17), 4);
        }
    }
    table_fixture fixture;
    fixture.state->tree_right[600] = 600;
    EXPECT_EQ(failure_of([&] { walk_tree(*fixture.state, 600, 0xFFFF, 12, 510); }), oxv::error::bad_huffman_code);
}

}  // namespace
