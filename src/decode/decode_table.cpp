#include "decode/decode_table.hpp"

#include <algorithm>
#include <cassert>

#include "common/run_context.hpp"
#include "front/fatal.hpp"

namespace {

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
            for (std::uint32_t slot = code; slot < code + step[length]; ++slot)
                table[slot] = std::uint16_t(symbol);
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

void build_decode_table(run_context& context, int symbol_count, const std::uint8_t* lengths, int table_bits,
                        std::uint16_t* table) {
    const code_counts counts = count_lengths(context, symbol_count, lengths);
    const std::uint32_t space = used_code_space(counts);
    if (space == 0) return;  // no codes at all: the old table stays
    if (space != full_code_space) fatal(context, "Bad Huffman code");
    place_codes(context.decoder, counts, symbol_count, lengths, table_bits, table);
}

namespace {

// From the canonical table as it stands, one symbol per entry. Used when the
// literal lengths are all zero (a constant code, or a list of zeros that left
// the old table): every entry then consumes nothing. Table values are always
// below tree_node_count: symbols, constants below the symbol count, or nodes.
void derive_literal_entries_from_table(decoder_state& state) {
    std::uint32_t entry_of_value[tree_node_count];
    for (int value = 0; value < tree_node_count; ++value) {
        entry_of_value[value] =
            value < literal_symbol_count ? literal_entry(state, value) : tree_entry(std::uint32_t(value));
    }
    for (int slot = 0; slot < 1 << literal_table_bits; ++slot) {
        assert(state.literal_table[slot] < tree_node_count);
        state.literal_entries[slot] = entry_of_value[state.literal_table[slot]];
    }
}

struct short_code {
    std::uint32_t first_slot;
    int length;
    int symbol;
};

void fill_entries(std::uint32_t* entries, std::uint32_t first_slot, std::uint32_t slots,
                  std::uint32_t entry) {
    for (std::uint32_t slot = first_slot; slot < first_slot + slots; ++slot) entries[slot] = entry;
}

std::uint32_t two_literals_entry(const short_code& first, const short_code& second) {
    return std::uint32_t(second.symbol) << 24 | std::uint32_t(first.symbol) << 16 | two_literals_flag |
           literal_entry_flag | std::uint32_t(first.length) << 5 |
           std::uint32_t(first.length + second.length);
}

// The symbols with a code, in canonical order: by length, then by symbol.
int canonical_order(const std::uint8_t* lengths, int symbol_count, int* order) {
    int next_in_order[max_code_length + 2] = {};
    for (int symbol = 0; symbol < symbol_count; ++symbol) ++next_in_order[lengths[symbol] + 1];
    next_in_order[1] = 0;  // symbols without a code are left out
    for (int length = 2; length <= max_code_length + 1; ++length)
        next_in_order[length] += next_in_order[length - 1];
    for (int symbol = 0; symbol < symbol_count; ++symbol) {
        if (lengths[symbol] != 0) order[next_in_order[lengths[symbol]]++] = symbol;
    }
    return next_in_order[max_code_length];
}

// From the lengths of a code just built. Each short code owns a range of
// slots; in the range of a literal's code, the index holds a second code in
// its remaining bits: where that is a whole literal code, the slots carry
// both literals. The slots past the short codes are the subtree roots the
// build gave out. Every slot is written once.
void construct_literal_entries(decoder_state& state) {
    constexpr int table_bits = literal_table_bits;
    int order[literal_symbol_count];
    const int coded_symbols = canonical_order(state.literal_lengths, literal_symbol_count, order);

    short_code short_codes[literal_symbol_count];
    int short_count = 0;
    std::uint32_t code = 0;
    int previous_length = 0;
    for (int i = 0; i < coded_symbols; ++i) {
        const int length = state.literal_lengths[order[i]];
        if (length > table_bits) break;
        code <<= length - previous_length;
        previous_length = length;
        short_codes[short_count++] = {code << (table_bits - length), length, order[i]};
        ++code;
    }

    std::uint32_t slot = 0;
    for (int a = 0; a < short_count; ++a) {
        const short_code& first = short_codes[a];
        const std::uint32_t range_end = first.first_slot + (std::uint32_t(1) << (table_bits - first.length));
        const std::uint32_t single = literal_entry(state, first.symbol);
        if (first.symbol < literal_byte_count) {
            for (int b = 0; b < short_count && first.length + short_codes[b].length <= table_bits; ++b) {
                const short_code& second = short_codes[b];
                const std::uint32_t slots = std::uint32_t(1) << (table_bits - first.length - second.length);
                fill_entries(state.literal_entries, slot, slots,
                             second.symbol < literal_byte_count ? two_literals_entry(first, second) : single);
                slot += slots;
            }
        }
        fill_entries(state.literal_entries, slot, range_end - slot, single);
        slot = range_end;
    }

    for (; slot < std::uint32_t(1) << table_bits; ++slot) {
        state.literal_entries[slot] = tree_entry(state.literal_table[slot]);
    }
}

// A symbol whose code is no longer than the table index is resolved from the
// index alone; anything else waits for the whole look-ahead.
void derive_position_entries(decoder_state& state) {
    constexpr int index_shift = max_code_length - small_table_bits;
    for (std::uint32_t slot = 0; slot < 1 << small_table_bits; ++slot) {
        const int value = state.small_table[slot];
        const bool resolved = value < position_symbol_count && state.small_lengths[value] <= small_table_bits;
        state.position_entries[slot] = resolved ? position_entry(state, value, slot << index_shift)
                                                : std::uint64_t(value) << 32 | position_tree_flag;
    }
}

bool all_zero(const std::uint8_t* lengths, int count) {
    return std::all_of(lengths, lengths + count, [](std::uint8_t length) { return length == 0; });
}

}  // namespace

// Non-zero literal lengths were always just built into literal_table (any
// other way of reading them leaves them all zero), so the entries can be
// made from the lengths directly.
void derive_packed_entries(decoder_state& state) {
    if (all_zero(state.literal_lengths, literal_symbol_count)) {
        derive_literal_entries_from_table(state);
    } else {
        construct_literal_entries(state);
    }
    derive_position_entries(state);
}
