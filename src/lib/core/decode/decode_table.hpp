// Canonical Huffman decode tables. A direct table, indexed by the top
// table_bits bits of the stream, resolves every code of at most table_bits
// bits; each longer code hangs below its table slot in a binary tree kept in
// the run-wide node arrays tree_left and tree_right (decoder_state).
//
// A slot (or child) below the code's symbol count is a symbol; a value at or
// above it is a node. A symbol is always consumed with its length from the
// code's length list as it stands when the symbol is decoded, which is not
// always the length the slot was built for: an all-zero list passes without
// touching the tables, and the zeroed lengths then make the old symbols
// consume nothing.
#pragma once

#include <cassert>
#include <cstdint>

#include "base/failure.hpp"
#include "decode/decoder_state.hpp"

namespace oxv::detail {

constexpr int max_code_length = 16;      // the width of the look-ahead the codes are read from
constexpr int literal_byte_count = 256;  // literal/length symbols below this are bytes

// A length list's counts: how many symbols have each length (index 0
// unused), the longest length counted, and the symbols with a code, in
// symbol order. A list read for the literal/length code may list only its
// first coded_symbols_listed symbols with a code (see take_literal_code).
struct length_counts {
    std::uint16_t per_length[max_code_length + 1] = {};
    int longest = 0;
    int coded_count = 0;
    std::uint16_t coded_symbols[literal_symbol_count];
};

// Fills table (2^table_bits entries) and, for codes longer than table_bits,
// the node arrays. An all-zero list writes nothing. Fails with
// bad_huffman_code for a length above 16 or a list that is not a complete
// code.
void build_decode_table(decoder_state& state, int symbol_count, const std::uint8_t* lengths, int table_bits,
                        std::uint16_t* table);

// The same, for a list with no length above 16 whose counts were noted as
// it was read.
void build_decode_table(decoder_state& state, int symbol_count, const std::uint8_t* lengths,
                        const length_counts& counts, int table_bits, std::uint16_t* table);

// Follows the tree from node along the bits of lookahead (the next 16 stream
// bits, the first in bit 15) just below the table index, and returns the
// symbol reached. Stale nodes left by earlier codes can form a cycle, so a
// walk deeper than 16 - table_bits fails with bad_huffman_code.
// Inline, and calling nothing that returns, so that the decode loops keep
// their state in registers around it.
inline int walk_tree(const decoder_state& state, int node, std::uint32_t lookahead, int table_bits,
                     int symbol_count) {
    std::uint32_t bit = std::uint32_t(1) << (15 - table_bits);
    int value = node;
    for (int depth = 0; value >= symbol_count; ++depth) {
        if (depth == max_code_length - table_bits) fail(error::bad_huffman_code);
        assert(value < tree_node_count);
        // Both children are read, so that the bit picks without a branch.
        const int left = state.tree_left[value];
        const int right = state.tree_right[value];
        value = (lookahead & bit) ? right : left;
        bit >>= 1;
    }
    return value;
}

// Packed literal/length entries (decoder_state::literal_entries), one per
// index of the literal/length code's direct table: one lookup gives the
// symbol (or the subtree root) and the bits to consume.
//   literal:  byte << 16 | literal_entry_flag | length
//   match:    (symbol - 253) << 16 | length   (its match length)
//   tree:     node << 16 | tree_entry_flag
// The low 5 bits are the bits the entry consumes (0 to 16) and the bits from
// 5 to 12 are zero, so that the entry as it is can be a 64-bit shift count.
constexpr std::uint32_t tree_entry_flag = 0x8000;
constexpr std::uint32_t literal_entry_flag = 0x2000;
constexpr std::uint32_t entry_length_mask = 0x1F;
constexpr std::uint32_t match_symbol_bias = 253;  // symbol - 253 = match length 3 to 256
static_assert(starting_literal_entry == literal_entry_flag, "the zeroed tables decode the byte 0 in no bits");

inline bool is_literal_entry(std::uint32_t entry) { return (entry & literal_entry_flag) != 0; }

// The entry of one literal/length symbol with a code of length bits.
inline std::uint32_t literal_entry_of(int symbol, std::uint32_t length) {
    const std::uint32_t head = symbol < literal_byte_count ? std::uint32_t(symbol) << 16 | literal_entry_flag
                                                           : (std::uint32_t(symbol) - match_symbol_bias) << 16;
    return head | length;
}

// The entry of one literal/length symbol, with its current length.
inline std::uint32_t literal_entry(const decoder_state& state, int symbol) {
    return literal_entry_of(symbol, state.literal_lengths[symbol]);
}

// Codes with at most this many symbols are sorted at once, from the coded
// symbols listed in their counts; larger ones keep a copy of their lengths
// and are sorted only for a block that repays it.
constexpr int coded_symbols_listed = 32;

// Takes the literal/length code that literal_lengths hold, as counts noted
// it, with at least its first coded_symbols_listed symbols with a code
// listed: its entries wait (literal_entries_state::waiting_for_code) until
// make_literal_entries_ready. An all-zero list builds the entries that wait
// and keeps the first symbol (or node) of every entry, which then consumes
// nothing. Fails with bad_huffman_code for a list that is not a complete code.
void take_literal_code(decoder_state& state, const length_counts& counts);

// A constant literal/length code: every entry is the symbol, consuming
// nothing, once made ready. Expects literal_lengths to be all zero.
void take_constant_literal_code(decoder_state& state, int symbol);

// Builds the entries that wait: fills literal_entries and, for codes longer
// than literal_table_bits, the node arrays.
void make_literal_entries_ready(decoder_state& state);

// take_literal_code and make_literal_entries_ready for literal_lengths as
// they stand, counted as the first build_decode_table counts its list. Fails
// with bad_huffman_code for a length above 16 too. The decoder counts the
// lengths as it reads them and does not call it: it is kept here, beside
// that build_decode_table and for the same use, so that the tests and the
// fuzz target build the packed entries from any list through the decoder's
// own steps, with the one count_lengths rather than a copy in each of them.
void build_literal_entries(decoder_state& state);

// Sorts the waiting code's symbols into by_length, if not done yet.
void put_literal_code_in_order(canonical_literal_code& code);

// The symbol of the waiting code whose code begins lookahead (the next 16
// stream bits, the first in bit 15).
int canonical_literal_symbol(const canonical_literal_code& code, std::uint32_t lookahead);

// Packed position entries (decoder_state::position_entries), one per index
// of small_table read as the position code. A position code is followed by
// extra bits; the entry covers both:
//   distance_offset << 32 | (63 - covered) << 8 | covered
// where covered is the number of bits of code and extra bits (0 to 31), and
// distance_offset plus those bits read as a number (modulo 2^32) is the
// distance back, position + 1, which is 1 to 65536. An entry that needs the
// bits below the table index (a subtree root, or a code longer than the
// index) is
//   value << 16 | 63 << 8
// with value a node or a symbol, resolved with the whole look-ahead: read as
// a resolved entry it consumes nothing and gives the distance 0, which no
// resolved entry gives, so the decode loop tells it apart only on the path it
// already takes for distances below 16.
constexpr std::uint64_t position_tree_entry_bits = std::uint64_t(63) << 8;
constexpr std::uint32_t unresolved_distance = 0;

inline std::uint64_t position_tree_entry(int value) {
    return std::uint64_t(value) << 16 | position_tree_entry_bits;
}
inline int position_tree_value(std::uint64_t entry) { return int(entry >> 16 & 0xFFFF); }
inline int position_covered_bits(std::uint64_t entry) { return int(entry & 0xFF); }
inline int position_covered_shift(std::uint64_t entry) { return int(entry >> 8 & 0xFF); }

// Position symbol 0 is the position 0; symbol j from 1 to 16 is 2^(j-1) plus
// the j - 1 bits that follow its code. lookahead is the next 16 stream bits,
// the first in bit 15, and holds the whole code of the symbol.
inline std::uint64_t position_entry(const decoder_state& state, int symbol, std::uint32_t lookahead) {
    const std::uint32_t code_length = state.small_lengths[symbol];
    const std::uint32_t extra_bits = symbol == 0 ? 0 : std::uint32_t(symbol - 1);
    const std::uint32_t base = symbol == 0 ? 0 : std::uint32_t(1) << extra_bits;
    const std::uint32_t code = (lookahead & 0xFFFF) >> (max_code_length - code_length);
    const std::uint32_t covered = code_length + extra_bits;
    const std::uint32_t offset = base + 1 - (code << extra_bits);
    return std::uint64_t(offset) << 32 | std::uint64_t(63 - covered) << 8 | covered;
}

// The slots of small_table, from a symbol's first one, that hold the symbol
// with one entry: a code of 1 to small_table_bits bits placed with the
// current lengths fills an aligned run of them; anything else (a node, or a
// symbol whose length was zeroed since its table was built) is taken alone.
inline int small_table_run(int length) {
    return length != 0 && length <= small_table_bits ? 1 << (small_table_bits - length) : 1;
}

// Re-derives the position entries from small_table (read as the position
// code) with the current length list. Needed once the three codes of a
// block header have been read, whatever their lists held, before the entries
// are used.
void derive_position_entries(decoder_state& state);

}  // namespace oxv::detail
