// Methods 1-3 streams written symbol by symbol, for tests that need exact
// block headers: codes that reuse earlier tables, matches reaching before
// the entry's start, damaged lists.
//
// This writer is apart from the encoder's block writer (tools/) on purpose:
// it writes what that writer never would (every code-length symbol given a
// code, all 510 lengths sent one symbol each, counts, zero runs and lengths
// as the test gives them, codes that are incomplete or over 16 bits), and a
// fault shared with the encoder cannot hide the same fault in the decoder.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "bit_writer.hpp"
#include "huffman_encoder.hpp"

// 3 bits; from 7 on, 111 and one 1 bit per step above 7, ended by a 0 bit;
// after thirteen of them that last bit is consumed but not looked at.
inline void put_small_length(bit_writer& writer, int length) {
    if (length < 7) {
        put_bits(writer, std::uint32_t(length), 3);
        return;
    }
    put_bits(writer, 7, 3);
    for (int step = 7; step < length; ++step) put_bits(writer, 1, 1);
    put_bits(writer, 0, 1);
}

// A small code: its count, then the lengths that are read. zero_run, when not
// negative, is the 2-bit run that the code-length code reads after its third
// length.
inline void put_small_code(bit_writer& writer, int count, const std::vector<int>& lengths, int zero_run) {
    put_bits(writer, std::uint32_t(count), 5);
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        put_small_length(writer, lengths[i]);
        if (i == 2 && zero_run >= 0) put_bits(writer, std::uint32_t(zero_run), 2);
    }
}

inline void put_code(bit_writer& writer, const std::vector<std::uint8_t>& lengths, int symbol) {
    const std::vector<std::uint16_t> codes = assign_canonical_codes(lengths);
    put_bits(writer, codes[std::size_t(symbol)], lengths[std::size_t(symbol)]);
}

// The code-length code of most tests: every symbol has a code, 0-12 of four
// bits and 13-18 of five.
inline const std::vector<std::uint8_t> all_code_lengths = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5};

inline void put_all_code_length_code(bit_writer& writer) {
    put_small_code(writer, 19, std::vector<int>(all_code_lengths.begin(), all_code_lengths.end()), 0);
}

// All 510 literal/length code lengths, one code-length symbol each.
inline void put_literal_lengths(bit_writer& writer, const std::vector<std::uint8_t>& lengths) {
    put_bits(writer, 510, 9);
    for (const std::uint8_t length : lengths)
        put_code(writer, all_code_lengths, length == 0 ? 0 : length + 2);
}

struct block_code {
    std::vector<std::uint8_t> literal_lengths = std::vector<std::uint8_t>(510, 0);
    std::vector<std::uint8_t> position_lengths = std::vector<std::uint8_t>(17, 0);
};

// Codes in which every symbol has a code of 8 or 9 (literal/length) and 4 or
// 5 bits (position).
inline block_code flat_code() {
    return {build_code_lengths(std::vector<std::uint32_t>(510, 1), 16),
            build_code_lengths(std::vector<std::uint32_t>(17, 1), 16)};
}

inline void put_block_header(bit_writer& writer, std::uint32_t symbols, const block_code& code) {
    put_bits(writer, symbols & 0xFFFF, 16);
    put_all_code_length_code(writer);
    put_literal_lengths(writer, code.literal_lengths);
    put_small_code(writer, 17, std::vector<int>(code.position_lengths.begin(), code.position_lengths.end()),
                   -1);
}

inline void put_literal(bit_writer& writer, const block_code& code, int byte) {
    put_code(writer, code.literal_lengths, byte);
}

inline void put_match(bit_writer& writer, const block_code& code, int length, std::uint32_t position) {
    put_code(writer, code.literal_lengths, length + 253);
    const int symbol = std::bit_width(position);
    put_code(writer, code.position_lengths, symbol);
    if (symbol > 1) put_bits(writer, position - (1u << (symbol - 1)), symbol - 1);
}

// A block whose three codes are single constant symbols, which consume no
// bits: 54 header bits, then nothing.
inline void put_constant_block(bit_writer& writer, std::uint32_t symbols, int literal_symbol,
                        int position_symbol = 0) {
    put_bits(writer, symbols & 0xFFFF, 16);
    put_bits(writer, 0, 5);  // code-length code: constant 0
    put_bits(writer, 0, 5);
    put_bits(writer, 0, 9);
    put_bits(writer, std::uint32_t(literal_symbol), 9);
    put_bits(writer, 0, 5);
    put_bits(writer, std::uint32_t(position_symbol), 5);
}
