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
#include <cstring>

#include "decode/bit_input.hpp"
#include "decode/match_window.hpp"

namespace oxv::detail {

namespace {

constexpr int register_bits = 16;
constexpr int literal_bits = 8;
constexpr int longest_length_prefix = 7;
constexpr int longest_pointer_prefix = 4;
constexpr int shortest_pointer_width = 9;
constexpr std::uint32_t shortest_match = 2;  // length = value + 2

// What the register holds after takes single bits one at a time: a take that
// finds it empty refills it to 16 bits first.
constexpr int held_after_bit_takes(int held, int takes) {
    return takes <= held ? held - takes : held - takes + register_bits;
}

// What the register holds after a take of width bits: a take that finds
// fewer than width bits refills it to 16 first.
constexpr int held_after_take(int held, int width) {
    return held < width ? register_bits - width : held - width;
}

// A prefix of ones (up to longest) ends with a 0 bit unless it is the longest.
constexpr int prefix_length(int ones, int longest) { return ones < longest ? ones + 1 : ones; }

// What the register holds after a literal, a 1-bit take and then an 8-bit
// one, worked out: from 9 bits on, 9 fewer; 0 gives 15 and then 7; 1 to 8 end
// in a refill before the 8-bit take, which leaves 8.
constexpr int held_after_literal(int held) { return held >= 9 ? held - 9 : held == 0 ? 7 : 8; }
static_assert([] {
    for (int held = 0; held <= register_bits; ++held) {
        if (held_after_literal(held) != held_after_take(held_after_bit_takes(held, 1), literal_bits))
            return false;
    }
    return true;
}());

// Zero bits decode as literal zero bytes, as after the entry's data: six of
// them take 54 bits, which one refill holds.
constexpr int zero_run_literals = 6;

// What the register holds after a literal and after six, looked up: worked
// out, the count would take branches that data decide.
struct literals_register_table {
    std::uint8_t one[register_bits + 1];
    std::uint8_t zero_run[register_bits + 1];
};

constexpr literals_register_table held_after_literals = [] {
    literals_register_table table{};
    for (int held = 0; held <= register_bits; ++held) {
        table.one[held] = std::uint8_t(held_after_literal(held));
        int after = held;
        for (int literal = 0; literal < zero_run_literals; ++literal) after = held_after_literal(after);
        table.zero_run[held] = std::uint8_t(after);
    }
    return table;
}();

// What the register holds after a match, by the one bits of its two codes:
// the length code's prefix bit by bit and its number, then the pointer
// code's. Looked up rather than worked out, to keep the register's count off
// the path of each match; each dimension a power of two, so that the index
// is put together with shifts.
struct match_register_table {
    std::uint8_t held[8][8][32];
};
static_assert(longest_length_prefix < 8 && longest_pointer_prefix < 8 && register_bits < 32);

constexpr match_register_table held_after_match = [] {
    match_register_table table{};
    for (int length_ones = 1; length_ones <= longest_length_prefix; ++length_ones) {
        for (int pointer_ones = 0; pointer_ones <= longest_pointer_prefix; ++pointer_ones) {
            for (int held = 0; held <= register_bits; ++held) {
                int after = held_after_bit_takes(held, prefix_length(length_ones, longest_length_prefix));
                after = held_after_take(after, length_ones);
                after = held_after_bit_takes(after, prefix_length(pointer_ones, longest_pointer_prefix));
                after = held_after_take(after, shortest_pointer_width + pointer_ones);
                table.held[length_ones][pointer_ones][held] = std::uint8_t(after);
            }
        }
    }
    return table;
}();

// The bit cursor, the output position and the register's fill while items
// are decoded, kept apart from bit_input and match_window so that they can
// live in registers.
struct item_cursor : bit_cursor {
    std::uint8_t* out;
    int held;
};

// The most one item reads: 7 + 7 bits of length code, 4 + 13 of pointer code.
constexpr int longest_item_bits = 7 + 7 + 4 + 13;
constexpr int literal_item_bits = 1 + literal_bits;
constexpr int longest_item_bytes = (longest_item_bits + 7) / 8;
// After a refill (56 bits or more), two literals and the longest item fit.
static_assert(2 * literal_item_bits + longest_item_bits <= 56);

bool literal_comes(const item_cursor& cursor) { return (cursor.bits >> 63) == 0; }

void put_literal(item_cursor& cursor) {
    *cursor.out++ = std::uint8_t(cursor.bits >> (63 - literal_bits));
    consume(cursor, literal_item_bits);
    cursor.held = held_after_literals.one[cursor.held];
}

// The one bits that open the code at the front of bits, up to longest (at
// most 7): a 1 bit planted after the longest prefix ends the count there.
[[gnu::always_inline]] inline int prefix_ones(std::uint64_t bits, int longest) {
    return std::countl_zero(~bits | (std::uint64_t(1) << (63 - longest)));
}

// What the bits of a code of a unary prefix of ones (up to longest) and a
// number of base_width + ones bits, read as one number, stand above its value.
constexpr std::uint32_t code_excess(int ones, int longest, int base_width) {
    const int width = base_width + ones;
    const std::uint32_t ones_value = (1u << ones) - 1;
    const std::uint32_t prefix_value = ones_value << (prefix_length(ones, longest) - ones);
    return (prefix_value << width) - (ones_value << base_width);
}

// The bits of the code at the front of bits that opens with ones (its count
// of them up to longest): the prefix, ones + 1 bits but longest bits at the
// most, counted like the ones with the planted bit one place earlier, so that
// both counts go at once; then the number's base_width + ones bits.
[[gnu::always_inline]] inline int prefixed_code_bits(std::uint64_t bits, int ones, int longest, int base_width) {
    return prefix_ones(bits, longest - 1) + 1 + ones + base_width;
}

// What a match's codes, read as numbers, stand above its length and its
// distance, by their ones (modulo 2^32).
struct code_excesses {
    std::uint32_t length[longest_length_prefix + 1];
    std::uint32_t distance[longest_pointer_prefix + 1];
};

constexpr code_excesses excess_of = [] {
    code_excesses table{};
    for (int ones = 0; ones <= longest_length_prefix; ++ones)
        table.length[ones] = code_excess(ones, longest_length_prefix, 0) - shortest_match;
    for (int ones = 0; ones <= longest_pointer_prefix; ++ones)
        table.distance[ones] = code_excess(ones, longest_pointer_prefix, shortest_pointer_width) - 1;
    return table;
}();

// The top count bits (1 to 63) of bits as a number.
[[gnu::always_inline]] inline std::uint32_t code_number(std::uint64_t bits, int count) {
    return std::uint32_t(bits >> (64 - count));
}

// A match, its length code (1 to 7 ones, value 1 to 254) at the front: the
// length code's and the pointer code's bits are each dropped with one shift.
[[gnu::always_inline]] inline void put_match(item_cursor& cursor, int length_ones) {
    const int length_bits = prefixed_code_bits(cursor.bits, length_ones, longest_length_prefix, 0);
    const std::uint64_t after_length = cursor.bits << length_bits;
    const int pointer_ones = prefix_ones(after_length, longest_pointer_prefix);
    const int pointer_bits =
        prefixed_code_bits(after_length, pointer_ones, longest_pointer_prefix, shortest_pointer_width);
    const std::uint32_t length = code_number(cursor.bits, length_bits) - excess_of.length[length_ones];
    const std::uint32_t distance = code_number(after_length, pointer_bits) - excess_of.distance[pointer_ones];
    cursor.bits = after_length << pointer_bits;
    cursor.count -= length_bits + pointer_bits;
    cursor.held = held_after_match.held[length_ones][pointer_ones][cursor.held];
    copy_match(cursor.out, distance, length);
    cursor.out += length;
}

static_assert(zero_run_literals * literal_item_bits <= 56);

bool zero_run_comes(const item_cursor& cursor) {
    return (cursor.bits >> (64 - zero_run_literals * literal_item_bits)) == 0;
}

void put_zero_run(item_cursor& cursor) {
    std::memset(cursor.out, 0, zero_run_literals);
    cursor.out += zero_run_literals;
    consume(cursor, zero_run_literals * literal_item_bits);
    cursor.held = held_after_literals.zero_run[cursor.held];
}

[[gnu::always_inline]] inline void put_item(item_cursor& cursor) {
    const int length_ones = prefix_ones(cursor.bits, longest_length_prefix);
    if (length_ones == 0) {
        put_literal(cursor);
    } else {
        put_match(cursor, length_ones);
    }
}

// How many items can certainly be decoded before out reaches stop or the
// buffered input runs out: each writes at most longest_match bytes and reads
// at most longest_item_bytes, the refills 8 bytes ahead.
std::uint32_t items_within_reach(const item_cursor& cursor, const std::uint8_t* stop,
                                 const std::uint8_t* next_limit) {
    const std::ptrdiff_t input = next_limit - cursor.next - 8;
    if (input <= 0) return 0;
    return std::uint32_t(
        std::min<std::ptrdiff_t>((stop - cursor.out) / longest_match, input / longest_item_bytes));
}

// Decodes items until out reaches stop or fewer than 8 input bytes are
// buffered.
[[gnu::always_inline]] inline void decode_items_inline(bit_input& input, match_window& window,
                                                       const std::uint8_t* stop, int& held) {
    item_cursor cursor{input.cursor, window.out, held};
    const std::uint8_t* const next_limit = input.end - 8;
    // In batches whose length is checked once: a pass decodes up to three
    // items from one refill, literals first.
    for (;;) {
        std::uint32_t budget = items_within_reach(cursor, stop, next_limit);
        if (budget < 3) break;
        do {
            refill(cursor);
            if (zero_run_comes(cursor) && budget >= zero_run_literals) [[unlikely]] {
                put_zero_run(cursor);
                budget -= zero_run_literals;
                continue;
            }
            if (literal_comes(cursor)) {
                put_literal(cursor);
                --budget;
                if (literal_comes(cursor)) {
                    put_literal(cursor);
                    --budget;
                }
            }
            put_item(cursor);
            --budget;
        } while (budget >= 3);
    }
    // Near the stop or the end of the buffered input.
    while (cursor.out < stop && cursor.next <= next_limit) {
        refill(cursor);
        put_item(cursor);
    }
    input.cursor = cursor;
    window.out = cursor.out;
    held = cursor.held;
}

[[gnu::noinline, gnu::aligned(loop_alignment)]] void decode_items_portable(bit_input& input, match_window& window,
                                                                             const std::uint8_t* stop, int& held) {
    decode_items_inline(input, window, stop, held);
}

#if defined(__x86_64__)
// The same loop with the BMI2 instructions, whose variable shifts are single
// operations that leave the flags alone, and with LZCNT, which counts a
// prefix's ones in one operation.
[[gnu::target("bmi2,lzcnt"), gnu::aligned(loop_alignment)]] void decode_items_bmi2(
    bit_input& input, match_window& window, const std::uint8_t* stop, int& held) {
    decode_items_inline(input, window, stop, held);
}
#endif

void decode_items([[maybe_unused]] decode_loop loop, bit_input& input, match_window& window,
                  const std::uint8_t* stop, int& held) {
#if defined(__x86_64__)
    if (loop == decode_loop::bmi2) {
        decode_items_bmi2(input, window, stop, held);
        return;
    }
#endif
    decode_items_portable(input, window, stop, held);
}

// What the register holds after count zero literals: from any fill, three
// literals bring it to 8, which a literal keeps.
int held_after_zero_literals(int held, std::int64_t count) {
    for (std::int64_t literal = 0; literal < std::min<std::int64_t>(count, 3); ++literal) {
        held = held_after_literals.one[held];
    }
    return held;
}
static_assert(held_after_literal(8) == 8);

// With only zero bits ahead, every item up to stop is a literal zero: the
// bytes are written at once and their bits stepped over. A declared size far
// beyond the entry's data then costs what writing zeros costs.
void put_zero_literals(bit_input& input, match_window& window, const std::uint8_t* stop, int& held) {
    const std::int64_t count = stop - window.out;
    std::memset(window.out, 0, std::size_t(count));
    window.out += count;
    skip_zero_bits(input, std::uint64_t(count) * literal_item_bits);
    held = held_after_zero_literals(held, count);
}

}  // namespace

fast_entry_decoding::fast_entry_decoding(decode_buffers& buffers, entry_source& source, std::int64_t original_size,
                                         entry_output& output, decode_loop loop)
    : output_(output), original_size_(original_size), loop_(loop) {
    start_match_window(output_, window_, buffers);
    start_bit_input(source, input_, buffers);
}

bool fast_entry_decoding::step() {
    if (finish_when_produced(output_, window_, input_, original_size_, held_, finished_)) return false;
    if (buffered_bytes(input_) < 8) refill_input_buffer(input_);
    const std::uint8_t* const stop = pause_point(window_, original_size_);
    if (only_zero_bits_ahead(input_)) {
        put_zero_literals(input_, window_, stop, held_);
    } else {
        decode_items(loop_, input_, window_, stop, held_);
    }
    emit_full_windows(output_, window_);
    return true;
}

void decode_fast_entry(decode_buffers& buffers, entry_source& source, std::int64_t original_size,
                       entry_output& output, decode_loop loop) {
    fast_entry_decoding decoding(buffers, source, original_size, output, loop);
    while (decoding.step()) {
    }
}

}  // namespace oxv::detail
