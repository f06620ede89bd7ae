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

#include <cstdint>

struct run_context;
struct decoder_state;

// Fills table (2^table_bits entries) and, for codes longer than table_bits,
// the node arrays. An all-zero list writes nothing. Ends the run with
// "Bad Huffman code" for a length above 16 or a list that is not a complete
// code.
void build_decode_table(run_context& context, int symbol_count, const std::uint8_t* lengths, int table_bits,
                        std::uint16_t* table);

// Follows the tree from node along the bits of lookahead (the next 16 stream
// bits, the first in bit 15) just below the table index, and returns the
// symbol reached. Stale nodes left by earlier codes can form a cycle, so a
// walk deeper than 16 - table_bits ends the run with "Bad Huffman code".
int walk_tree(run_context& context, int node, std::uint32_t lookahead, int table_bits, int symbol_count);

// Packed entries (decoder_state::literal_entries and position_entries): one
// lookup gives what the canonical table and the length list give together.
//   literal/length entry:  symbol << 16 | length << 5 | length
//     a literal also has literal_entry_flag; where the table index holds a
//     second literal code after the first (both at least 1 bit, together at
//     most literal_table_bits), the entry carries both:
//     second << 24 | first << 16 | two_literals_flag | literal_entry_flag
//       | first_length << 5 | first_length + second_length
//   position entry:        base << 16 | extra_bits << 5 | length
//   either, tree:          node << 16 | tree_entry_flag
// The low 5 bits are the bits the entry consumes (0 to 16); a position is base
// plus the extra_bits bits that follow the code.
constexpr std::uint32_t tree_entry_flag = 0x8000;
constexpr std::uint32_t literal_entry_flag = 0x4000;
constexpr std::uint32_t two_literals_flag = 0x2000;
constexpr std::uint32_t entry_length_mask = 0x1F;

// The length of an entry's first (or only) code.
inline int first_code_length(std::uint32_t entry) { return int(entry >> 5 & entry_length_mask); }

std::uint32_t literal_entry(const decoder_state& state, int symbol);
std::uint32_t position_entry(const decoder_state& state, int symbol);

// Re-derives both packed tables from literal_table and small_table (read as
// the position code) with the current length lists. Called once the three
// codes of a block header have been read, whatever their lists held.
void derive_packed_entries(decoder_state& state);
