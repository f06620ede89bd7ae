// Encoder of the methods 1-3 stream: LZ77 over a 26624-byte window, with the
// literal/length and position codes sent anew for every block of symbols as
// canonical Huffman codes of at most 16 bits.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bit_writer.hpp"

constexpr int literal_symbols = 510;  // 256 bytes and 254 match lengths (3 to 256)
constexpr int position_symbols = 17;  // positions 0 and 1, then 2^(j-1) + (j - 1) bits

struct huffman_options {
    // Largest block, 1 to 65536 symbols; blocks end sooner where new codes
    // save more than their header costs. A block of 65536 symbols goes out
    // with the size field 0.
    std::uint32_t block_symbols = 65536;
    // Blocks end only at multiples of this many symbols: a larger value
    // weighs fewer places to end a block, in less time.
    std::uint32_t split_symbols = 1024;
    int max_chain = 256;    // hash-chain steps per match search
    int nice_length = 256;  // a match this long ends a search
    // Choose matches by the bits they cost under the codes of the symbols
    // chosen so far, rather than by length with a one-byte look-ahead.
    bool cost_based_parse = true;
    bool lazy = true;      // without cost_based_parse: look one byte ahead before taking a match
    int good_length = 32;  // lazy: a current match this long cuts the look-ahead's search to a quarter
    int max_lazy = 128;    // lazy: no look-ahead once the current match is this long
    bool literals_only = false;
    // Largest match position (distance - 1), up to 26623; 0 allows only
    // repeats of the byte just written.
    std::uint16_t max_position = 26623;
    // Longest code, 1 to 16; raised where the symbols in use need more.
    int max_code_length = 16;
    // A code with a single symbol in use goes out in the count-0 form, which
    // costs no bits per symbol. When false it goes out as a two-symbol code,
    // the unused partner taking the second length-1 code; a block without
    // matches then sends position symbols 0 and 1 in the same way.
    bool constant_codes = true;
};

std::vector<std::uint8_t> encode_huffman_stream(std::span<const std::uint8_t> data, const huffman_options& options);

// Codes data from `history` on, continuing the writer's stream: a stream
// coded piece by piece, each piece given with the bytes before it that its
// matches may reach (the last 26624 are enough). Each piece ends a block.
void encode_huffman_stream(bit_writer& writer, std::span<const std::uint8_t> data, std::size_t history,
                           const huffman_options& options);

// Lengths of an optimal prefix code for the given frequencies whose longest
// code has at most max_length bits (raised to the least length that can hold
// the symbols in use): Huffman's construction, or package-merge when that
// gives a longer code. Unused symbols get 0. A single
// symbol in use gets length 1, which the caller must send in its count-0 form.
std::vector<std::uint8_t> build_code_lengths(std::span<const std::uint32_t> frequencies, int max_length);

// Canonical codes for the lengths, as the decoder assigns them: shorter codes
// first, and within one length in increasing symbol order.
std::vector<std::uint16_t> assign_canonical_codes(std::span<const std::uint8_t> lengths);

// A code as a block header sends it: a length per symbol with its canonical
// code, or the count-0 form of one constant symbol that costs no bits.
struct huffman_code {
    std::vector<std::uint8_t> lengths;
    std::vector<std::uint16_t> codes;  // filled only for a block that is written
    bool constant = false;
    std::uint16_t constant_symbol = 0;
};

// Blocks whose codes the caller chooses, for the benchmark inputs that
// encode_huffman_stream does not make: codes laid out by hand, whole codes
// resent for blocks of one symbol.
huffman_code constant_code(int symbol);
// The lengths must form a complete code of at most 16 bits.
huffman_code code_of_lengths(std::vector<std::uint8_t> lengths);
// The header of a block of 1 to 65536 symbols, with the code-length code
// chosen for the literal/length lengths as encode_huffman_stream chooses it.
void put_block_header(bit_writer& writer, std::uint32_t symbols, const huffman_code& literal,
                      const huffman_code& position);
void put_literal(bit_writer& writer, const huffman_code& literal, std::uint8_t byte);
// A match of 3 to 256 bytes at position 0 to 26623 (the distance minus one).
void put_match(bit_writer& writer, const huffman_code& literal, const huffman_code& position, int length,
               std::uint32_t position_value);
