// An MSB-first bit writer: the first bit put becomes bit 7 of the first byte,
// as the decoders read their streams. Used by the encoders and by tests that
// assemble streams by hand.
#pragma once

#include <cstdint>
#include <vector>

struct bit_writer {
    std::vector<std::uint8_t> bytes;  // whole bytes written so far
    std::uint64_t pending = 0;        // the low `pending_count` bits are not yet in `bytes`
    int pending_count = 0;            // 0 to 7 between calls
};

// Appends the low `count` bits of value, most significant first; count 0 to 32.
void put_bits(bit_writer& writer, std::uint32_t value, int count);

// Number of bits put so far.
std::uint64_t bits_written(const bit_writer& writer);

// Pads with zero bits to a whole byte and hands over the bytes; the writer is
// left empty.
std::vector<std::uint8_t> finish_bits(bit_writer& writer);
