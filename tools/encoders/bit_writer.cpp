/*
 * Packs bit fields most significant first: put_bits shifts each value into a 64-bit pending
 * register and moves out every whole byte, and finish_bits pads, hands the bytes over and resets
 * the writer.
 */
#include "bit_writer.hpp"

#include <cassert>
#include <utility>

void put_bits(bit_writer& writer, std::uint32_t value, int count) {
    assert(count >= 0 && count <= 32);
    if (count == 0) return;
    // The mask is built in 64 bits so that count 32 does not shift a 32-bit one by its full width.
    const std::uint64_t mask = (std::uint64_t{1} << count) - 1;
    // pending holds at most 7 bits, so 7 + 32 bits fit the 64-bit register.
    writer.pending = (writer.pending << count) | (value & mask);
    writer.pending_count += count;
    // With 5 bits pending and count 4 there are 9, so one byte goes out as pending >> 1 and 1 bit
    // remains.
    while (writer.pending_count >= 8) {
        writer.pending_count -= 8;
        writer.bytes.push_back(static_cast<std::uint8_t>(writer.pending >> writer.pending_count));
    }
    // Bits already sent are cleared, keeping pending below 2^7 for the next call.
    writer.pending &= (std::uint64_t{1} << writer.pending_count) - 1;
}

std::uint64_t bits_written(const bit_writer& writer) {
    return std::uint64_t{writer.bytes.size()} * 8 + static_cast<std::uint64_t>(writer.pending_count);
}

std::vector<std::uint8_t> finish_bits(bit_writer& writer) {
    // Padding goes through put_bits, so the final byte is flushed the same way as every other
    // byte.
    if (writer.pending_count > 0) put_bits(writer, 0, 8 - writer.pending_count);
    std::vector<std::uint8_t> result = std::move(writer.bytes);
    writer = bit_writer{};
    return result;
}
