/*
 * Takes an entry's decoded bytes. emit caps them at the room left, folds them into the CRC, and
 * passes them to the sink, masked to seven bits for text. stored_entry_copy reads a stored entry's
 * data in pieces and emits each one.
 */
#include "decode/entry_output.hpp"

#include <algorithm>

#include "core/failure.hpp"

namespace oxv::detail {

namespace {

constexpr std::size_t stored_piece_size = 4096;

}  // namespace

void entry_output::emit(const std::uint8_t* bytes, std::size_t count) {
    // Bytes past the room are dropped, but those within it are counted and delivered before the
    // failure: with room 100, emitting 150 bytes delivers 100 and then fails with entry_too_large.
    const bool too_large = count > room_;
    if (too_large) count = std::size_t(room_);
    room_ -= count;
    crc_register_ = crc32_update(crc_register_, bytes, count, crc_path_);
    if (sink_ != nullptr) deliver(bytes, count);
    if (too_large) fail(error::entry_too_large);
}

void entry_output::deliver(const std::uint8_t* bytes, std::size_t count) {
    if (text_) {
        write_text(bytes, count);
    } else if (!sink_->write(bytes, count)) {
        fail(error::write_failure);
    }
}

void entry_output::write_text(const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t seven_bit[stored_piece_size];
    while (count > 0) {
        const std::size_t piece = count < sizeof seven_bit ? count : sizeof seven_bit;
        // Text output loses each byte's top bit, so 0xE9 is written as 0x69.
        for (std::size_t i = 0; i < piece; ++i) seven_bit[i] = bytes[i] & 0x7F;
        if (!sink_->write(seven_bit, piece)) fail(error::write_failure);
        bytes += piece;
        count -= piece;
    }
}

// The size is the unsigned count the file stores, so an entry of 2 GiB or
// more is copied whole rather than left unread.
stored_entry_copy::stored_entry_copy(entry_source& source, entry_output& output)
    : source_(source),
      output_(output),
      buffer_(checked_alloc(stored_piece_size)),
      piece_(std::uint32_t(stored_piece_size - std::uint64_t(source.input->position()) % stored_piece_size)) {
    output_.step();
}

bool stored_entry_copy::step() {
    if (source_.undrawn == 0) return false;
    const std::uint32_t piece = std::min(piece_, source_.undrawn);
    // A short read fails the entry, so a partial piece is never emitted.
    if (source_.input->read(buffer_.get(), piece) != piece) fail(error::read_failure);
    output_.step();
    source_.undrawn -= piece;
    output_.emit(buffer_.get(), piece);
    // The constructor sized the first piece to end at the input's next multiple of 4096: at
    // position 5000 that piece is 3192 bytes. Every piece after it is a full 4096.
    piece_ = stored_piece_size;
    return true;
}

}  // namespace oxv::detail
