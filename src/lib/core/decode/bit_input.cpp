#include "decode/bit_input.hpp"

#include <algorithm>

#include "base/failure.hpp"

namespace oxv::detail {

namespace {

// Zero bytes appended at a time once the entry's data is all buffered: enough
// to refill rarely, few enough that a small entry costs little.
constexpr std::size_t zero_run_size = 4096;

// The look-ahead of the byte-at-a-time reader: it always holds the next 16
// bits beyond those consumed.
constexpr std::uint64_t reader_lookahead_bits = 16;

// A read that came back short because the source failed, rather than
// because the archive ended: no stream bits stand for the bytes it did not
// give, and the decode ends with the read failure and its errno.
void fail_if_source_failed(const bit_input& input) {
    if (input.source->input->read_failed()) fail(error::read_failure);
}

// Reads count bytes of entry data; what the file does not deliver at its end
// reads as 0xFF, and once a read has come back short the file is not asked
// again.
void buffer_entry_bytes(bit_input& input, std::uint8_t* destination, std::size_t count) {
    const std::size_t delivered =
        input.file_ended ? 0 : input.source->input->read(destination, count);
    if (delivered < count) {
        fail_if_source_failed(input);
        input.file_ended = true;
        std::memset(destination + delivered, 0xFF, count - delivered);
    }
    input.bytes_read += delivered;
    input.entry_bytes_left -= std::uint32_t(count);
}

// Moves the archive input forward by count bytes, stopping at its end as a
// byte reader would.
void skip_archive_bytes(bit_input& input, std::uint64_t count) {
    while (count > 0 && !input.file_ended) {
        const std::size_t piece = std::size_t(std::min<std::uint64_t>(count, input_buffer_size));
        const std::size_t delivered = input.source->input->read(input.buffer, piece);
        if (delivered < piece) {
            fail_if_source_failed(input);
            input.file_ended = true;
        }
        count -= piece;
    }
}

// The stream offset of the first buffered byte not yet in the bit buffer.
std::uint64_t next_offset(const bit_input& input) { return input.end_offset - std::uint64_t(buffered_bytes(input)); }

}  // namespace

void start_bit_input(entry_source& source, bit_input& input, decode_buffers& buffers) {
    input = bit_input{};
    input.source = &source;
    input.buffer = lend(buffers.input, input_buffer_size);
    input.entry_size = source.undrawn;
    input.entry_bytes_left = input.entry_size;
    input.cursor.next = input.end = input.buffer;
    ensure_bits(input);
}

void refill_input_buffer(bit_input& input) {
    std::uint8_t* const buffer = input.buffer;
    const std::size_t kept = std::size_t(buffered_bytes(input));
    std::memmove(buffer, input.cursor.next, kept);
    std::uint8_t* fill = buffer + kept;
    const std::size_t room = input_buffer_size - kept;
    const std::size_t entry_bytes = std::min<std::size_t>(room, input.entry_bytes_left);
    buffer_entry_bytes(input, fill, entry_bytes);
    fill += entry_bytes;
    const std::size_t zeros = std::min(room - entry_bytes, zero_run_size);
    std::memset(fill, 0, zeros);
    fill += zeros;
    input.cursor.next = buffer;
    input.end = fill;
    input.end_offset += std::uint64_t(fill - buffer) - kept;
}

std::uint64_t consumed_bits(const bit_input& input) {
    return next_offset(input) * 8 - std::uint64_t(input.cursor.count);
}

bool only_zero_bits_ahead(const bit_input& input) {
    return input.cursor.bits == 0 && next_offset(input) >= input.entry_size;
}

// The buffered bytes are zero bytes of the stream still: they stand as well
// for the zero bytes at the offset moved to.
void skip_zero_bits(bit_input& input, std::uint64_t count) {
    const std::uint64_t consumed = consumed_bits(input) + count;
    const std::uint64_t offset = (consumed + 7) / 8;
    input.cursor.count = int(offset * 8 - consumed);
    input.end_offset = offset + std::uint64_t(buffered_bytes(input));
}

void finish_bit_input(bit_input& input, int held_bits) {
    const std::uint64_t bits_drawn = reader_lookahead_bits + consumed_bits(input) + std::uint64_t(held_bits);
    const std::uint64_t drawn = std::min<std::uint64_t>(input.entry_size, (bits_drawn + 7) / 8);
    if (drawn < input.bytes_read) {
        archive_input& archive = *input.source->input;
        if (!archive.seek(archive.position() - std::int64_t(input.bytes_read - drawn))) fail(error::read_failure);
    } else {
        skip_archive_bytes(input, drawn - input.bytes_read);
    }
    input.source->undrawn = input.entry_size - std::uint32_t(drawn);
}

}  // namespace oxv::detail
