// Method 4: LZ77 without Huffman codes. Each item starts with a length code:
// k one bits (k up to 7), a 0 bit unless k is 7, then a k-bit number; the
// value is 2^k - 1 plus that number. Value 0 is a literal whose 8 bits follow
// (9 bits in all); any other value is a match of value + 2 bytes followed by a
// pointer code: k one bits (k up to 4), a 0 bit unless k is 4, then a
// (9 + k)-bit number; the pointer is 512 * (2^k - 1) plus that number and the
// match copies from pointer + 1 bytes back. Every bit pattern is valid, so the
// zero bits after the entry's data decode as literal zero bytes.
//
// The stream was designed to be read through a 16-bit register refilled from
// the byte-at-a-time input whenever a take finds too few bits in it; the
// archive then stands as far ahead as the bits that register holds. The
// decoder reads straight from the bit buffer and only keeps count of what the
// register would hold, for finish_bit_input.
#include "decode/fast_decoder.hpp"

#include <algorithm>
#include <bit>

#include "common/run_context.hpp"
#include "decode/bit_input.hpp"
#include "decode/match_window.hpp"

namespace {

constexpr int register_bits = 16;
constexpr int literal_bits = 8;
constexpr int longest_length_prefix = 7;
constexpr int longest_pointer_prefix = 4;
constexpr int shortest_pointer_width = 9;
constexpr std::uint32_t shortest_match = 2;  // length = value + 2

// What the register holds after takes single bits one at a time: a take that
// finds it empty refills it to 16 bits first.
int held_after_bit_takes(int held, int takes) {
    return takes <= held ? held - takes : held - takes + register_bits;
}

// What the register holds after a take of width bits: a take that finds
// fewer than width bits refills it to 16 first.
int held_after_take(int held, int width) {
    return held < width ? register_bits - width : held - width;
}

// A prefix of ones (up to longest) ends with a 0 bit unless it is the longest.
int prefix_length(int ones, int longest) { return ones < longest ? ones + 1 : ones; }

// Decodes items until out reaches stop or fewer than 8 input bytes are
// buffered. One refill per item is enough: a match takes at most 7 + 7 + 4 + 13
// bits.
void decode_items(bit_input& input, match_window& window, const std::uint8_t* stop, int& held) {
    std::uint64_t bits = input.bits;
    int count = input.bit_count;
    const std::uint8_t* next = input.next;
    const std::uint8_t* const next_limit = input.end - 8;
    std::uint8_t* out = window.out;
    int register_held = held;
    while (out < stop && next <= next_limit) {
        refill_bits(bits, count, next);
        if ((bits >> 63) == 0) {
            *out++ = std::uint8_t(bits >> (63 - literal_bits));
            bits <<= 1 + literal_bits;
            count -= 1 + literal_bits;
            register_held = held_after_take(held_after_bit_takes(register_held, 1), literal_bits);
            continue;
        }
        const int length_ones = std::min(std::countl_one(bits), longest_length_prefix);
        const int length_prefix = prefix_length(length_ones, longest_length_prefix);
        bits <<= length_prefix;
        const std::uint32_t value = (1u << length_ones) - 1 + top_bits(bits, length_ones);
        bits <<= length_ones;
        register_held = held_after_take(held_after_bit_takes(register_held, length_prefix), length_ones);

        const int pointer_ones = std::min(std::countl_one(bits), longest_pointer_prefix);
        const int pointer_prefix = prefix_length(pointer_ones, longest_pointer_prefix);
        bits <<= pointer_prefix;
        const int pointer_width = shortest_pointer_width + pointer_ones;
        const std::uint32_t pointer =
            (1u << shortest_pointer_width) * ((1u << pointer_ones) - 1) + top_bits(bits, pointer_width);
        bits <<= pointer_width;
        register_held = held_after_take(held_after_bit_takes(register_held, pointer_prefix), pointer_width);

        count -= length_prefix + length_ones + pointer_prefix + pointer_width;
        const std::uint32_t length = value + shortest_match;
        copy_match(out, pointer + 1, length);
        out += length;
    }
    input.bits = bits;
    input.bit_count = count;
    input.next = next;
    window.out = out;
    held = register_held;
}

}  // namespace

void decode_fast_entry(run_context& context) {
    match_window window;
    start_match_window(context, window);
    bit_input input;
    start_bit_input(context, input);
    const std::int64_t target = context.header.original_size;
    int held = 0;
    while (produced_bytes(window) < target) {
        if (input.end - input.next < 8) refill_input_buffer(context, input);
        decode_items(input, window, pause_point(window, target), held);
        emit_full_windows(context, window);
    }
    emit_last_piece(context, window);
    finish_bit_input(context, input, held);
}
