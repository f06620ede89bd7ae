// Encoder of the method 4 stream: LZ77 without Huffman codes. Every item
// starts with a unary-prefixed length code (0 for a literal byte, which
// follows in 8 bits), and a match continues with a unary-prefixed pointer
// code for its distance.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bit_writer.hpp"

struct fast_options {
    int max_chain = 64;     // hash-chain steps per match search
    int nice_length = 256;  // a match this long ends a search
    // Choose matches by their exact cost in bits (a literal costs 9), rather
    // than by length with a one-byte look-ahead.
    bool cost_based_parse = true;
    bool lazy = true;  // without cost_based_parse: look one byte ahead before taking a match
    bool literals_only = false;
    std::uint16_t max_distance = 15872;  // 1 to 15872
};

std::vector<std::uint8_t> encode_fast_stream(std::span<const std::uint8_t> data, const fast_options& options);

// Codes data from `history` on, continuing the writer's stream: a stream
// coded piece by piece, each piece given with the bytes before it that its
// matches may reach (the last 15872 are enough).
void encode_fast_stream(bit_writer& writer, std::span<const std::uint8_t> data, std::size_t history,
                        const fast_options& options);
