/*
 * Passes each decoded piece through a byte limit, the CRC and a sink if there is one. The limit
 * check comes last, so the bytes that fit are counted and written before entry_too_large is
 * raised.
 */
#include "decode/entry_output.hpp"

#include "base/failure.hpp"

namespace oxv::detail {

namespace {

// The bytes of a text entry cleared of bit 7 at a time, on the stack.
constexpr std::size_t text_piece_size = 4096;

}  // namespace

void entry_output::emit(const std::uint8_t* bytes, std::size_t count) {
    const bool too_large = count > room_;
    // With room 10 and count 15, the first 10 bytes go out and room drops to 0, then emit fails.
    if (too_large) count = std::size_t(room_);
    room_ -= count;
    // The CRC takes the bytes as decoded, before a text entry clears bit 7.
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
    std::uint8_t seven_bit[text_piece_size];
    while (count > 0) {
        const std::size_t piece = count < sizeof seven_bit ? count : sizeof seven_bit;
        for (std::size_t i = 0; i < piece; ++i) seven_bit[i] = bytes[i] & 0x7F;
        if (!sink_->write(seven_bit, piece)) fail(error::write_failure);
        bytes += piece;
        count -= piece;
    }
}

}  // namespace oxv::detail
