#include "output/output_sink.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/run_context.hpp"
#include "common/stream_layer.hpp"
#include "format/crc32.hpp"
#include "front/fatal.hpp"

namespace {

constexpr std::size_t stored_piece_size = 4096;
constexpr char spinner_characters[] = "|/-\\";

// Writes every byte or ends the run. The output goes straight to the file, so
// no failure can hide in a buffer until the file is closed.
void write_all(run_context& context, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = write(context.output_stream, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) fatal(context, "Can't write file. Disk full?");
        bytes += written;
        count -= std::size_t(written);
    }
}

void write_text(run_context& context, const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t seven_bit[stored_piece_size];
    while (count > 0) {
        const std::size_t piece = count < sizeof seven_bit ? count : sizeof seven_bit;
        for (std::size_t i = 0; i < piece; ++i) seven_bit[i] = bytes[i] & 0x7F;
        write_all(context, seven_bit, piece);
        bytes += piece;
        count -= piece;
    }
}

}  // namespace

void emit_block(run_context& context, const std::uint8_t* bytes, std::size_t count) {
    context.crc_register = crc32_update(context.crc_register, bytes, count);
    if (context.output_suppressed) return;
    if (context.header.file_type == 1) {
        write_text(context, bytes, count);
    } else {
        write_all(context, bytes, count);
    }
}

void spin_progress(run_context& context) {
    std::fprintf(context.console, "(%c)\b\b\b", spinner_characters[context.spinner_position]);
    context.spinner_position = (context.spinner_position + 1) % 4;
}

// The size is read as the unsigned count the file stores, so an entry of 2 GiB
// or more is copied whole rather than left unread.
void copy_stored_entry(run_context& context) {
    const auto buffer = checked_alloc(context, stored_piece_size);
    std::uint32_t remaining = std::uint32_t(context.header.compressed_size);
    const std::int64_t start = tell_stream(context.archive_stream);
    spin_progress(context);
    std::uint32_t piece = std::uint32_t(stored_piece_size - std::uint64_t(start) % stored_piece_size);
    while (remaining > 0) {
        if (piece > remaining) piece = remaining;
        if (read_block(buffer.get(), piece, context.archive_stream) != piece) {
            fatal(context, "Can't read file or unexpected end of file");
        }
        spin_progress(context);
        remaining -= piece;
        context.header.compressed_size = std::int32_t(remaining);
        emit_block(context, buffer.get(), piece);
        piece = stored_piece_size;
    }
}
