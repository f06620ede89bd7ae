#include "decode/entry_output.hpp"

#include "core/failure.hpp"
#include "format/stream_layer.hpp"

namespace oxv::detail {

namespace {

constexpr std::size_t stored_piece_size = 4096;

}  // namespace

void entry_output::emit(const std::uint8_t* bytes, std::size_t count) {
    crc_register_ = crc32_update(crc_register_, bytes, count, crc_path_);
    if (sink_ == nullptr) return;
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
        for (std::size_t i = 0; i < piece; ++i) seven_bit[i] = bytes[i] & 0x7F;
        if (!sink_->write(seven_bit, piece)) fail(error::write_failure);
        bytes += piece;
        count -= piece;
    }
}

// The size is the unsigned count the file stores, so an entry of 2 GiB or
// more is copied whole rather than left unread.
void copy_stored_entry(entry_source& source, entry_output& output) {
    const auto buffer = checked_alloc(stored_piece_size);
    const std::int64_t start = tell_stream(source.stream);
    output.step();
    std::uint32_t piece = std::uint32_t(stored_piece_size - std::uint64_t(start) % stored_piece_size);
    while (source.undrawn > 0) {
        if (piece > source.undrawn) piece = source.undrawn;
        if (read_block(buffer.get(), piece, source.stream) != piece) fail(error::read_failure);
        output.step();
        source.undrawn -= piece;
        output.emit(buffer.get(), piece);
        piece = stored_piece_size;
    }
}

}  // namespace oxv::detail
