// Run-wide state of the decoders. The Huffman tables and tree nodes are zero at
// an archive's start and survive from block to block and from entry to entry: a
// block whose code lengths are all zero leaves the previous tables in place,
// and that is observable in what damaged data decodes to.
#pragma once

#include <array>
#include <cstdint>

namespace oxv::detail {

constexpr int window_size = 26624;
constexpr int literal_symbol_count = 510;
constexpr int length_symbol_count = 19;
constexpr int position_symbol_count = 17;
constexpr int literal_table_bits = 12;
constexpr int small_table_bits = 8;
// 1019 = 2 * 510 - 1: a complete 510-symbol code has at most 509 inner nodes,
// numbered from 510 up.
constexpr int tree_node_count = 1019;

// The literal/length entry that the zeroed tables stand for at program
// start: symbol 0, the byte 0, consuming no bits (the entry layout is in
// decode/decode_table.hpp).
constexpr std::uint32_t starting_literal_entry = 0x2000;

constexpr std::array<std::uint32_t, 1 << literal_table_bits> starting_literal_entries() {
    std::array<std::uint32_t, 1 << literal_table_bits> entries{};
    entries.fill(starting_literal_entry);
    return entries;
}

// What literal_entries stand for. A new literal/length code's entries are
// built only once a block has enough symbols left to repay them; until then
// its symbols are decoded from literal_code, or are the constant symbol.
enum class literal_entries_state : std::uint8_t { built, waiting_for_code, waiting_for_constant };

// A literal/length code in canonical order: the codes of length L,
// left-aligned in 16 bits, run from range_start[L] up to range_start[L + 1].
// Once put in order, by_length holds the symbols with a code sorted by length
// and within one length by symbol, those of length L from
// by_length[first_of_length[L]] on; until then the symbols are found in the
// code's own copy of its lengths.
struct canonical_literal_code {
    std::uint32_t range_start[18] = {};
    std::uint16_t first_of_length[18] = {};
    std::uint8_t shortest = 1;
    bool in_order = false;
    std::uint8_t lengths[literal_symbol_count] = {};
    std::uint16_t by_length[literal_symbol_count] = {};
};

// The tree nodes of the two small codes: the position code gives them out
// from 17 on, the code-length code from 19 on, at most 18 of them.
constexpr int first_small_node = position_symbol_count;
constexpr int small_node_end = 2 * length_symbol_count - 1;
static_assert(small_node_end - first_small_node <= 32, "one bit each in a 32-bit mask");

// What the decoding of entries did to the tables that carry over, for a
// decode that starts without knowing them (one ahead of the archive's walk):
// its result stands only when it never read a table before writing it.
struct table_writes {
    // A block header was read: with no earlier code kept, every table a
    // later entry can reach was written, but for the small codes' nodes. A
    // complete code fills its direct table, and its long codes hang only from
    // tree nodes it gives out (and clears). Yet a position list that is all
    // zero leaves the block's code-length code in place, whose symbols 17
    // and 18 the position code reads as nodes that an earlier block gave out.
    bool codes_read = false;
    // An all-zero length list left the code before it in place, to be read.
    bool earlier_code_kept = false;
    // The small codes' nodes given out, bit n - first_small_node for node n.
    std::uint32_t small_nodes_given = 0;
};

// Every table of the decoders that outlives an entry, and nothing else: a
// decode ahead of the walk starts with these zeroed, and the walk takes over
// what it leaves (ahead/proof.hpp) as one whole, so that a table added here is
// carried over by the same code that proves it, and one added anywhere else
// breaks the static_assert below decoder_state.
struct carried_tables {
    std::uint8_t small_lengths[length_symbol_count] = {};
    std::uint16_t small_table[1 << small_table_bits] = {};
    std::uint8_t literal_lengths[literal_symbol_count] = {};
    std::uint16_t tree_left[tree_node_count] = {};
    std::uint16_t tree_right[tree_node_count] = {};
    // The literal/length code's direct table, packed so that one lookup gives
    // the symbol (or the tree node) and the bits to consume, and the packed
    // form of small_table read as the position code, made again after every
    // block header from small_table and the current lengths. Their layout is
    // described in decode/decode_table.hpp.
    std::array<std::uint32_t, 1 << literal_table_bits> literal_entries = starting_literal_entries();
    std::uint64_t position_entries[1 << small_table_bits] = {};
    literal_entries_state literal_state = literal_entries_state::built;
    bool position_entries_current = false;  // derived after the last block header
    std::uint16_t constant_literal = 0;     // the symbol of a waiting constant code
    canonical_literal_code literal_code;    // the code of waiting_for_code
};

// The decoders' state: the carried tables, and what decoding did to them.
struct decoder_state : carried_tables {
    table_writes writes;
};
static_assert(sizeof(decoder_state) == sizeof(carried_tables) + sizeof(table_writes),
              "decoder state that outlives an entry belongs in carried_tables");

}  // namespace oxv::detail
