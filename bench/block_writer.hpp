// Methods 1-3 blocks with codes chosen by the caller, for the benchmark
// archives that the encoder in tools/ does not make: a whole piece in one
// block, blocks of one symbol with codes resent, codes laid out by hand.
// Every symbol put is also applied to `produced`, so the caller knows the
// bytes the stream decodes to (for the entry's size and CRC).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bit_writer.hpp"

constexpr int literal_symbol_total = 510;   // 256 bytes, then match lengths 3 to 256
constexpr int position_symbol_total = 17;   // position 0, then 2^(j-1) + j - 1 extra bits

// A code as a block header sends it: a length per symbol, or the count-0
// form of one constant symbol that costs no bits.
struct sent_code {
    std::vector<std::uint8_t> lengths;  // empty for the constant form
    std::vector<std::uint16_t> codes;   // canonical codes of the lengths
    int constant_symbol = 0;
};

sent_code constant_code(int symbol);
// The lengths must form a complete code of at most 16 bits.
sent_code code_of_lengths(std::vector<std::uint8_t> lengths);
// An optimal code of at most 16 bits; the constant form when at most one
// symbol is used.
sent_code code_for_frequencies(std::span<const std::uint32_t> frequencies);

struct block_stream {
    bit_writer bits;
    std::vector<std::uint8_t> produced;  // what the symbols put so far decode to
};

// Block size field (65536 goes out as 0), code-length code, literal/length
// lengths, position code.
void put_block_header(block_stream& stream, std::uint32_t symbols, const sent_code& literal,
                      const sent_code& position);
void put_literal(block_stream& stream, const sent_code& literal, std::uint8_t byte);
// length 3 to 256, distance 1 to 26624.
void put_match(block_stream& stream, const sent_code& literal, const sent_code& position, int length,
               std::uint32_t distance);

// The data as a single block: a lazy LZ77 parse and optimal codes for it, as
// an archiver that cuts its input into window-sized pieces writes each piece.
std::vector<std::uint8_t> encode_single_block(std::span<const std::uint8_t> data);
