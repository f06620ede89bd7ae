#include "decode/decode_table.hpp"

#include <cassert>

#include "common/run_context.hpp"
#include "front/fatal.hpp"

namespace {

constexpr int max_code_length = 16;  // the width of the look-ahead the codes are read from
constexpr std::uint32_t full_code_space = std::uint32_t(1) << max_code_length;

struct code_counts {
    std::uint32_t per_length[max_code_length + 1] = {};  // index 0 counts unused symbols
};

code_counts count_lengths(run_context& context, int symbol_count, const std::uint8_t* lengths) {
    code_counts counts;
    for (int symbol = 0; symbol < symbol_count; ++symbol) {
        if (lengths[symbol] > max_code_length) fatal(context, "Bad Huffman code");
        ++counts.per_length[lengths[symbol]];
    }
    return counts;
}

// The share of the 16-bit code space the lengths use; 65536 for a complete
// code. Computed wide, so over-subscribed lists cannot wrap back to a pass.
std::uint32_t used_code_space(const code_counts& counts) {
    std::uint32_t space = 0;
    for (int length = 1; length <= max_code_length; ++length) {
        space += counts.per_length[length] << (max_code_length - length);
    }
    return space;
}

// Gives every symbol its canonical code: in order of length, and within one
// length in symbol order, as consecutive numbers. Only called for complete
// codes, so every index stays inside the table and the node arrays.
void place_codes(decoder_state& state, const code_counts& counts, int symbol_count,
                 const std::uint8_t* lengths, int table_bits, std::uint16_t* table) {
    // next_code[L]: the next code of length L, as a table index for short
    // codes and left-aligned in 16 bits for long ones; step[L]: what one code
    // of that length adds to it.
    std::uint32_t next_code[max_code_length + 2] = {};
    std::uint32_t step[max_code_length + 1] = {};
    for (int length = 1; length <= max_code_length; ++length) {
        next_code[length + 1] = next_code[length] + (counts.per_length[length] << (max_code_length - length));
    }
    const int shift = max_code_length - table_bits;
    for (int length = 1; length <= table_bits; ++length) {
        next_code[length] >>= shift;
        step[length] = std::uint32_t(1) << (table_bits - length);
    }
    for (int length = table_bits + 1; length <= max_code_length; ++length) {
        step[length] = std::uint32_t(1) << (max_code_length - length);
    }

    // The slots from the first long code on become subtree roots, given out
    // as the long codes are placed. When every code is short this range is
    // empty.
    const std::uint32_t table_size = std::uint32_t(1) << table_bits;
    for (std::uint32_t slot = next_code[table_bits + 1] >> shift; slot < table_size; ++slot) table[slot] = 0;

    int next_node = symbol_count;
    const std::uint32_t first_tree_bit = std::uint32_t(1) << (15 - table_bits);
    for (int symbol = 0; symbol < symbol_count; ++symbol) {
        const int length = lengths[symbol];
        if (length == 0) continue;
        std::uint32_t code = next_code[length];
        next_code[length] = code + step[length];
        if (length <= table_bits) {
            for (std::uint32_t slot = code; slot < code + step[length]; ++slot) table[slot] = std::uint16_t(symbol);
            continue;
        }
        std::uint16_t* entry = &table[code >> shift];
        for (int level = table_bits; level < length; ++level) {
            if (*entry == 0) {
                assert(next_node < tree_node_count);
                state.tree_left[next_node] = 0;
                state.tree_right[next_node] = 0;
                *entry = std::uint16_t(next_node++);
            }
            entry = (code & first_tree_bit) ? &state.tree_right[*entry] : &state.tree_left[*entry];
            code <<= 1;
        }
        *entry = std::uint16_t(symbol);
    }
}

std::uint32_t tree_entry(std::uint32_t node) { return node << 16 | tree_entry_flag; }

}  // namespace

void build_decode_table(run_context& context, int symbol_count, const std::uint8_t* lengths,
                        int table_bits, std::uint16_t* table) {
    const code_counts counts = count_lengths(context, symbol_count, lengths);
    const std::uint32_t space = used_code_space(counts);
    if (space == 0) return;  // no codes at all: the old table stays
    if (space != full_code_space) fatal(context, "Bad Huffman code");
    place_codes(context.decoder, counts, symbol_count, lengths, table_bits, table);
}

int walk_tree(run_context& context, int node, std::uint32_t lookahead, int table_bits,
              int symbol_count) {
    const decoder_state& state = context.decoder;
    std::uint32_t bit = std::uint32_t(1) << (15 - table_bits);
    int value = node;
    for (int depth = 0; value >= symbol_count; ++depth) {
        if (depth == max_code_length - table_bits) fatal(context, "Bad Huffman code");
        assert(value < tree_node_count);
        value = (lookahead & bit) ? state.tree_right[value] : state.tree_left[value];
        bit >>= 1;
    }
    return value;
}

std::uint32_t literal_entry(const decoder_state& state, int symbol) {
    return std::uint32_t(symbol) << 16 | state.literal_lengths[symbol];
}

// Position symbol 0 is the position 0; symbol j from 1 to 16 is 2^(j-1) plus
// the j - 1 bits that follow its code.
std::uint32_t position_entry(const decoder_state& state, int symbol) {
    const std::uint32_t extra_bits = symbol == 0 ? 0 : std::uint32_t(symbol - 1);
    const std::uint32_t base = symbol == 0 ? 0 : std::uint32_t(1) << extra_bits;
    return base << 16 | extra_bits << 5 | state.small_lengths[symbol];
}

void derive_packed_entries(decoder_state& state) {
    // What a literal entry holds beside the table value: the symbol's length,
    // or the tree flag for a node. Table values are always below
    // tree_node_count: symbols, constants below the symbol count, or nodes.
    std::uint32_t literal_low_bits[tree_node_count];
    for (int value = 0; value < tree_node_count; ++value) {
        literal_low_bits[value] = value < literal_symbol_count ? state.literal_lengths[value] : tree_entry_flag;
    }
    for (int slot = 0; slot < 1 << literal_table_bits; ++slot) {
        const std::uint32_t value = state.literal_table[slot];
        assert(value < std::uint32_t(tree_node_count));
        state.literal_entries[slot] = value << 16 | literal_low_bits[value];
    }
    for (int slot = 0; slot < 1 << small_table_bits; ++slot) {
        const int value = state.small_table[slot];
        state.position_entries[slot] =
            value < position_symbol_count ? position_entry(state, value) : tree_entry(std::uint32_t(value));
    }
}
