// A plain model of the bit input and of both decoders, step by step as the
// stream format describes them: a 16-bit look-ahead refilled one byte at a
// time with fgetc, a ring window of 26624 bytes, matches copied byte by byte,
// the 16-bit register of method 4. It keeps its own run-wide tables and
// makes the same choices for damaged data as the real decoders. Tests hold
// the fast code to it bit for bit, byte for byte, and byte drawn for byte
// drawn.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// Thrown where the real decoders end the run with "Bad Huffman code".
struct reference_stop {};

struct reference_state {
    // Bit input.
    std::FILE* stream = nullptr;
    std::uint32_t compressed_left = 0;  // entry bytes not yet drawn
    std::uint16_t bit_buffer = 0;
    std::uint8_t pending_byte = 0;
    int pending_bits = 0;
    // Methods 1-3, kept across blocks and entries.
    std::uint16_t block_remaining = 0;
    std::uint8_t small_lengths[19] = {};
    std::uint16_t small_table[256] = {};
    std::uint8_t literal_lengths[510] = {};
    std::uint16_t literal_table[4096] = {};
    std::uint16_t tree_left[1019] = {};
    std::uint16_t tree_right[1019] = {};
    // Method 4.
    std::uint16_t shift_register = 0;
    int shift_count = 0;
    // What the last entry produced.
    std::vector<std::uint8_t> output;
    std::vector<std::size_t> emit_sizes;
    int spinner_frames = 0;
};

void reference_start_bit_input(reference_state& state, std::FILE* stream, std::uint32_t compressed_size);
void reference_advance_bits(reference_state& state, int count);
std::uint32_t reference_take_bits(reference_state& state, int count);

// Decode one entry from stream (at the entry's data); the output, emit sizes
// and spinner frames are left in state. compressed_left ends as the count of
// bytes never drawn.
void reference_decode_huffman_entry(reference_state& state, std::FILE* stream, std::uint32_t compressed_size,
                                    std::int32_t original_size);
void reference_decode_fast_entry(reference_state& state, std::FILE* stream, std::uint32_t compressed_size,
                                 std::int32_t original_size);
