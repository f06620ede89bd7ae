#include "decode/decode_table.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <span>
#include <utility>

namespace oxv::detail {

namespace {

constexpr std::uint32_t full_code_space = std::uint32_t(1) << max_code_length;

// Every symbol is written to the coded list and kept only where it has a
// code, so that the mostly zero lists of the small codes cost no branch per
// symbol; only the coded ones are then counted.
void count_lengths(int symbol_count, const std::uint8_t* lengths, length_counts& coded) {
    for (int symbol = 0; symbol < symbol_count; ++symbol) {
        const int length = lengths[symbol];
        if (length > max_code_length) fail(error::bad_huffman_code);
        coded.coded_symbols[coded.coded_count] = std::uint16_t(symbol);
        coded.coded_count += length != 0;
    }
    for (int index = 0; index < coded.coded_count; ++index) {
        const int length = lengths[coded.coded_symbols[index]];
        ++coded.per_length[length];
        coded.longest = std::max(coded.longest, length);
    }
}

// The share of the 16-bit code space the lengths use; 65536 for a complete
// code. Computed wide, so over-subscribed lists cannot wrap back to a pass.
std::uint32_t used_code_space(const length_counts& counts) {
    std::uint32_t space = 0;
    for (int length = 1; length <= counts.longest; ++length) {
        space += std::uint32_t(counts.per_length[length]) << (max_code_length - length);
    }
    return space;
}

// The first code of each length up to the longest, a table index for
// lengths up to table_bits and left-aligned in 16 bits beyond, and what one
// code of each length adds to it; and the first table slot that roots a
// subtree: every slot from there on does, and the range is empty when every
// code fits the table. Codes of one length follow each other in symbol order.
struct code_starts {
    std::uint32_t next_code[max_code_length + 1];  // index 0 unused
    std::uint32_t step[max_code_length + 1];       // index 0 unused
    std::uint32_t first_root_slot;
};

// Only called for complete codes.
code_starts first_codes(const length_counts& counts, int table_bits) {
    code_starts starts;
    const int shift = max_code_length - table_bits;
    std::uint32_t code = 0;
    starts.first_root_slot = std::uint32_t(1) << table_bits;
    for (int length = 1; length <= counts.longest; ++length) {
        if (length <= table_bits) {
            starts.next_code[length] = code >> shift;
            starts.step[length] = std::uint32_t(1) << (table_bits - length);
        } else {
            if (length == table_bits + 1) starts.first_root_slot = code >> shift;
            starts.next_code[length] = code;
            starts.step[length] = std::uint32_t(1) << (max_code_length - length);
        }
        code += std::uint32_t(counts.per_length[length]) << (max_code_length - length);
    }
    return starts;
}

// The next code of a symbol of this length.
std::uint32_t take_code(code_starts& starts, int length) {
    const std::uint32_t code = starts.next_code[length];
    starts.next_code[length] = code + starts.step[length];
    return code;
}

// A node with no children yet, numbered next_node, which then moves on.
std::uint16_t give_node(decoder_state& state, int& next_node) {
    assert(next_node < tree_node_count);
    if (next_node < small_node_end)
        state.writes.small_nodes_given |= std::uint32_t(1) << (next_node - first_small_node);
    state.tree_left[next_node] = 0;
    state.tree_right[next_node] = 0;
    return std::uint16_t(next_node++);
}

// Places symbol at the end of the path of its long code (left-aligned in 16
// bits) below the subtree root, giving out nodes where the path has none.
void hang_long_code(decoder_state& state, std::uint16_t root, std::uint32_t code, int length, int table_bits,
                    int symbol, int& next_node) {
    const std::uint32_t first_tree_bit = std::uint32_t(1) << (15 - table_bits);
    std::uint16_t* entry = (code & first_tree_bit) ? &state.tree_right[root] : &state.tree_left[root];
    for (int level = table_bits + 1; level < length; ++level) {
        code <<= 1;
        if (*entry == 0) *entry = give_node(state, next_node);
        entry = (code & first_tree_bit) ? &state.tree_right[*entry] : &state.tree_left[*entry];
    }
    *entry = std::uint16_t(symbol);
}

// Gives every symbol its canonical code: in order of length, and within one
// length in symbol order, as consecutive numbers. Only called for complete
// codes, so every index stays inside the table and the node arrays. Nodes
// are given out in symbol order of the long codes.
void place_codes(decoder_state& state, const length_counts& coded, int symbol_count, const std::uint8_t* lengths,
                 int table_bits, std::uint16_t* table) {
    code_starts starts = first_codes(coded, table_bits);
    const std::uint32_t table_size = std::uint32_t(1) << table_bits;
    for (std::uint32_t slot = starts.first_root_slot; slot < table_size; ++slot) table[slot] = 0;

    int next_node = symbol_count;
    const int shift = max_code_length - table_bits;
    for (int index = 0; index < coded.coded_count; ++index) {
        const int symbol = coded.coded_symbols[index];
        const int length = lengths[symbol];
        const std::uint32_t code = take_code(starts, length);
        if (length <= table_bits) {
            std::fill_n(table + code, starts.step[length], std::uint16_t(symbol));
            continue;
        }
        std::uint16_t& root = table[code >> shift];
        if (root == 0) root = give_node(state, next_node);
        hang_long_code(state, root, code, length, table_bits, symbol, next_node);
    }
}

std::uint32_t tree_entry(std::uint32_t node) { return node << 16 | tree_entry_flag; }

}  // namespace

void build_decode_table(decoder_state& state, int symbol_count, const std::uint8_t* lengths, int table_bits,
                        std::uint16_t* table) {
    length_counts counts;
    count_lengths(symbol_count, lengths, counts);
    build_decode_table(state, symbol_count, lengths, counts, table_bits, table);
}

void build_decode_table(decoder_state& state, int symbol_count, const std::uint8_t* lengths,
                        const length_counts& counts, int table_bits, std::uint16_t* table) {
    const std::uint32_t space = used_code_space(counts);
    if (space == 0) {  // no codes at all: the old table stays
        state.writes.earlier_code_kept = true;
        return;
    }
    if (space != full_code_space) fail(error::bad_huffman_code);
    place_codes(state, counts, symbol_count, lengths, table_bits, table);
}

namespace {

// The entry that stands for the same first symbol (or node) but consumes
// nothing: what an all-zero list, which leaves the old code in place with
// its lengths zeroed, makes of an entry.
std::uint32_t entry_consuming_nothing(std::uint32_t entry) {
    if (entry & tree_entry_flag) return entry;
    return entry & ~entry_length_mask;
}

// The slot of the first code of a length up to the table index.
std::uint32_t first_slot_of_length(const canonical_literal_code& code, int length) {
    return code.range_start[length] >> (max_code_length - literal_table_bits);
}

// The entries of the codes of one length over their slots, from slot on:
// as many slots each as is known when compiled, so that each fill is a few
// stores. Returns where the next length's codes start.
template <int length>
std::uint32_t* place_literal_codes_of_length(const canonical_literal_code& code, std::uint32_t* slot) {
    constexpr int step = 1 << (literal_table_bits - length);
    for (int index = code.first_of_length[length]; index < code.first_of_length[length + 1]; ++index) {
        const std::uint32_t entry = literal_entry_of(code.by_length[index], std::uint32_t(length));
        for (int at = 0; at < step; ++at) slot[at] = entry;
        slot += step;
    }
    return slot;
}

// Each length from 1 on in turn: canonical codes of one length follow those
// of the shorter ones, from slot 0 on.
template <int... lengths>
void place_literal_codes_by_length(const canonical_literal_code& code, std::uint32_t* entries,
                                   std::integer_sequence<int, lengths...>) {
    std::uint32_t* slot = entries;
    ((slot = place_literal_codes_of_length<lengths + 1>(code, slot)), ...);
}

// The single-symbol entry of every short code over its slots, and zero in
// the slots that root subtrees.
void place_short_literal_codes(decoder_state& state) {
    constexpr int table_bits = literal_table_bits;
    const canonical_literal_code& code = state.literal_code;
    std::uint32_t* const entries = state.literal_entries.data();
    place_literal_codes_by_length(code, entries, std::make_integer_sequence<int, table_bits>());
    std::fill(entries + first_slot_of_length(code, table_bits + 1), entries + (1 << table_bits), 0);
}

// The nodes and subtree roots of the codes longer than the table index. The
// long codes are hung in symbol order, which decides the nodes' numbers.
void hang_long_literal_codes(decoder_state& state) {
    constexpr int table_bits = literal_table_bits;
    const canonical_literal_code& code = state.literal_code;
    // symbol << 5 | length, sorted: in symbol order.
    std::uint16_t long_codes[literal_symbol_count];
    int long_count = 0;
    for (int length = table_bits + 1; length <= max_code_length; ++length) {
        for (int index = code.first_of_length[length]; index < code.first_of_length[length + 1]; ++index) {
            long_codes[long_count++] = std::uint16_t(code.by_length[index] << 5 | length);
        }
    }
    std::sort(long_codes, long_codes + long_count);

    std::uint32_t next_code[max_code_length + 1];
    std::copy_n(code.range_start, max_code_length + 1, next_code);
    int next_node = literal_symbol_count;
    for (int index = 0; index < long_count; ++index) {
        const int symbol = long_codes[index] >> 5;
        const int length = long_codes[index] & 0x1F;
        const std::uint32_t long_code = next_code[length];
        next_code[length] += std::uint32_t(1) << (max_code_length - length);
        std::uint32_t& root = state.literal_entries[long_code >> (max_code_length - table_bits)];
        if (root == 0) root = tree_entry(give_node(state, next_node));
        hang_long_code(state, std::uint16_t(root >> 16), long_code, length, table_bits, symbol, next_node);
    }
}

// Every literal/length symbol, in order.
constexpr std::array<std::uint16_t, literal_symbol_count> all_literal_symbols = [] {
    std::array<std::uint16_t, literal_symbol_count> symbols{};
    for (int symbol = 0; symbol < literal_symbol_count; ++symbol) symbols[std::size_t(symbol)] = std::uint16_t(symbol);
    return symbols;
}();

// Sorts the symbols with a code, among those given in symbol order, into
// by_length.
void sort_by_length(canonical_literal_code& code, const std::uint8_t* lengths,
                    std::span<const std::uint16_t> symbols) {
    // Counted apart from first_of_length, whose entries were just stored one
    // by one: copying them at once would wait for every store.
    std::uint16_t placed[max_code_length + 1] = {};
    for (const int symbol : symbols) {
        const int length = lengths[symbol];
        if (length != 0) code.by_length[code.first_of_length[length] + placed[length]++] = std::uint16_t(symbol);
    }
    code.in_order = true;
}

// The code's ranges, from its counts, and its symbols sorted or its lengths
// kept.
void set_canonical_code(decoder_state& state, const length_counts& counts) {
    canonical_literal_code& code = state.literal_code;
    std::uint32_t start = 0;
    std::uint16_t first = 0;
    code.shortest = 0;
    for (int length = 1; length <= max_code_length; ++length) {
        code.range_start[length] = start;
        code.first_of_length[length] = first;
        start += std::uint32_t(counts.per_length[length]) << (max_code_length - length);
        first = std::uint16_t(first + counts.per_length[length]);
        if (code.shortest == 0 && counts.per_length[length] != 0) code.shortest = std::uint8_t(length);
    }
    code.range_start[max_code_length + 1] = start;
    code.first_of_length[max_code_length + 1] = first;
    if (first <= coded_symbols_listed) {
        sort_by_length(code, state.literal_lengths,
                       std::span<const std::uint16_t>(counts.coded_symbols, std::size_t(counts.coded_count)));
        return;
    }
    std::memcpy(code.lengths, state.literal_lengths, sizeof code.lengths);
    code.in_order = false;
}

// How many of the eight bytes of word are equal to byte.
int count_equal_bytes(std::uint64_t word, std::uint8_t byte) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;
    const std::uint64_t differ = word ^ (0x0101010101010101u * byte);
    // The top bit of each byte of differ, or of its low bits summed: set
    // where the byte is not zero.
    const std::uint64_t nonzero = ((differ & low7) + low7) | differ;
    // One bit at the bottom of each equal byte, summed into the top byte by
    // the multiplication: a population count the processor may not have.
    const std::uint64_t equal = (~nonzero & ~low7) >> 7;
    return int((equal * 0x0101010101010101u) >> 56);
}

// The rank-th symbol (from 0) with a code of this length, in symbol order;
// there is one.
int nth_symbol_of_length(const std::uint8_t* lengths, int length, std::uint32_t rank) {
    int symbol = 0;
    // Eight lengths at a time while the symbol lies beyond them.
    for (; symbol + 8 <= literal_symbol_count; symbol += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, lengths + symbol, 8);
        const std::uint32_t found = std::uint32_t(count_equal_bytes(eight, std::uint8_t(length)));
        if (rank < found) break;
        rank -= found;
    }
    for (;; ++symbol) {
        if (lengths[symbol] == length && rank-- == 0) return symbol;
    }
}

// A symbol whose code is no longer than the table index is resolved from the
// index alone; anything else waits for the whole look-ahead.
std::uint64_t position_slot_entry(const decoder_state& state, int value, std::uint32_t slot) {
    constexpr int index_shift = max_code_length - small_table_bits;
    const bool resolved = value < position_symbol_count && state.small_lengths[value] <= small_table_bits;
    return resolved ? position_entry(state, value, slot << index_shift)
                    : position_tree_entry(value);
}

}  // namespace

void take_literal_code(decoder_state& state, const length_counts& counts) {
    const std::uint32_t space = used_code_space(counts);
    if (space == 0) {
        state.writes.earlier_code_kept = true;
        make_literal_entries_ready(state);
        for (std::uint32_t& entry : state.literal_entries) entry = entry_consuming_nothing(entry);
        return;
    }
    if (space != full_code_space) fail(error::bad_huffman_code);
    set_canonical_code(state, counts);
    state.literal_state = literal_entries_state::waiting_for_code;
}

void put_literal_code_in_order(canonical_literal_code& code) {
    if (!code.in_order) sort_by_length(code, code.lengths, all_literal_symbols);
}

int canonical_literal_symbol(const canonical_literal_code& code, std::uint32_t lookahead) {
    int length = code.shortest;
    while (lookahead >= code.range_start[length + 1]) ++length;
    const std::uint32_t rank = (lookahead - code.range_start[length]) >> (max_code_length - length);
    if (!code.in_order) return nth_symbol_of_length(code.lengths, length, rank);
    return code.by_length[code.first_of_length[length] + rank];
}

void take_constant_literal_code(decoder_state& state, int symbol) {
    state.constant_literal = std::uint16_t(symbol);
    state.literal_state = literal_entries_state::waiting_for_constant;
}

void make_literal_entries_ready(decoder_state& state) {
    switch (state.literal_state) {
        case literal_entries_state::built:
            return;
        case literal_entries_state::waiting_for_code:
            put_literal_code_in_order(state.literal_code);
            place_short_literal_codes(state);
            hang_long_literal_codes(state);
            break;
        case literal_entries_state::waiting_for_constant:
            state.literal_entries.fill(literal_entry(state, state.constant_literal));
            break;
    }
    state.literal_state = literal_entries_state::built;
}

void build_literal_entries(decoder_state& state) {
    length_counts counts;
    count_lengths(literal_symbol_count, state.literal_lengths, counts);
    take_literal_code(state, counts);
    make_literal_entries_ready(state);
}

// Each run of slots with one symbol gets one entry, made once.
void derive_position_entries(decoder_state& state) {
    for (int slot = 0; slot < 1 << small_table_bits;) {
        const int value = state.small_table[slot];
        const int run = small_table_run(value < position_symbol_count ? state.small_lengths[value] : 0);
        std::fill_n(state.position_entries + slot, run, position_slot_entry(state, value, std::uint32_t(slot)));
        slot += run;
    }
}

}  // namespace oxv::detail
