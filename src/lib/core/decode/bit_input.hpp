// Bit input of the compressed entries: the entry's data as one stream of bits,
// the most significant bit of each byte first.
//
// The stream the decoders see is the entry's compressed_size bytes from the
// archive (a byte missing at the end of the file reads as 0xFF; a failed read
// of the source fails the decode with read_failure) followed by zero bytes
// without end. It is read from the archive in large blocks that
// never pass the entry's data, and held in a 64-bit bit buffer.
//
// The archive position, though, must end up where a reader that draws one byte
// at a time into a 16-bit look-ahead would leave it, because the next header is
// read exactly there: after t bits consumed, ceil((16 + t) / 8) bytes, at most
// compressed_size, and never past the end of the file. finish_bit_input puts it
// there and leaves in the source's undrawn the count of bytes never drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/decode_buffers.hpp"
#include "format/archive_input.hpp"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace oxv::detail {

constexpr std::size_t input_buffer_size = 65536;

// The bit buffer and the read position in the buffered bytes. The decoders'
// loops copy it out of bit_input into a local cursor and store it back when
// they stop: a local can live in registers, where the bit_input, which the
// loops' byte stores might alias for all the compiler knows, cannot.
struct bit_cursor {
    // The next stream bits, the next one in bit 63. The top count bits are
    // held; the bits below them are zero or the stream bits that follow, so
    // OR-ing the following bytes in again changes nothing.
    std::uint64_t bits = 0;
    int count = 0;                       // 0 to 63
    const std::uint8_t* next = nullptr;  // the first buffered byte not yet in bits
};

struct bit_input {
    bit_cursor cursor;
    const std::uint8_t* end = nullptr;   // the end of the buffered bytes
    std::uint64_t end_offset = 0;        // stream offset of end
    std::uint32_t entry_size = 0;        // compressed_size at the start, as stored (unsigned)
    std::uint32_t entry_bytes_left = 0;  // entry bytes not yet buffered
    std::uint64_t bytes_read = 0;        // bytes the archive delivered for this entry
    bool file_ended = false;             // a read came back short: the rest reads as 0xFF
    entry_source* source = nullptr;
    std::uint8_t* buffer = nullptr;      // input_buffer_size bytes lent by the decode_buffers
};

// Takes the input buffer from the buffers, reads the first block of the
// entry's data from the source's input and fills the bit buffer.
void start_bit_input(entry_source& source, bit_input& input, decode_buffers& buffers);

// Moves the unconsumed bytes to the front of the buffer and appends the next
// bytes of the stream: entry data while there is any, then zero bytes.
// Afterwards at least 8 bytes are buffered.
void refill_input_buffer(bit_input& input);

// Positions the archive input and sets the source's undrawn count as the
// byte-at-a-time reader would have them, given the held_bits that a decoder
// keeps in a register of its own beyond those it consumed.
void finish_bit_input(bit_input& input, int held_bits);

std::uint64_t consumed_bits(const bit_input& input);

// Whether every bit from the next one on is zero: the held bits are, and the
// entry's data lie behind.
bool only_zero_bits_ahead(const bit_input& input);

// Consumes count bits where only_zero_bits_ahead holds, without reading them.
void skip_zero_bits(bit_input& input, std::uint64_t count);

// WebAssembly has no byte swap, which LLVM spells out in 22 instructions
// there; a shuffle of the bytes in a vector register is one.
inline std::uint64_t load_big_endian_64(const std::uint8_t* bytes) {
#if defined(__wasm_simd128__)
    const v128_t word = wasm_v128_load64_zero(bytes);
    return std::uint64_t(wasm_i64x2_extract_lane(
        wasm_i8x16_shuffle(word, word, 7, 6, 5, 4, 3, 2, 1, 0, 8, 9, 10, 11, 12, 13, 14, 15), 0));
#else
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return __builtin_bswap64(value);
#endif
}

// With at least 8 buffered bytes from next on: raises count to 56 or more.
[[gnu::always_inline]] inline void refill(bit_cursor& cursor) {
    cursor.bits |= load_big_endian_64(cursor.next) >> cursor.count;
    cursor.next += std::uint32_t(63 - cursor.count) >> 3;
    cursor.count |= 56;
}

// Drops count held bits (0 to the count held).
[[gnu::always_inline]] inline void consume(bit_cursor& cursor, int count) {
    cursor.bits <<= count;
    cursor.count -= count;
}

// The top count bits (0 to 32) of a bit buffer as a number; 0 for a count of 0.
inline std::uint32_t top_bits(std::uint64_t bits, int count) {
    return std::uint32_t((bits >> 1) >> (63 - count));
}

// Takes count held bits (0 to 32) as an unsigned number.
inline std::uint32_t take_held_bits(bit_cursor& cursor, int count) {
    const std::uint32_t value = top_bits(cursor.bits, count);
    consume(cursor, count);
    return value;
}

// Bytes buffered from the cursor's next on.
inline std::ptrdiff_t buffered_bytes(const bit_input& input) { return input.end - input.cursor.next; }

// At least 56 bits held afterwards.
inline void ensure_bits(bit_input& input) {
    if (input.cursor.count >= 56) return;
    if (buffered_bytes(input) < 8) refill_input_buffer(input);
    refill(input.cursor);
}

// Takes the next count bits (0 to 32) as an unsigned number.
inline std::uint32_t take_bits(bit_input& input, int count) {
    ensure_bits(input);
    return take_held_bits(input.cursor, count);
}

}  // namespace oxv::detail
