// Every read of the archive outside entry data goes through here. Header
// fields are taken only from the basic_size bytes just read: a field, name or
// comment that would lie beyond them reads as zero or as an empty text.
#include "format/header_reader.hpp"

#include <cstring>

#include "common/run_context.hpp"
#include "common/stream_layer.hpp"
#include "common/text_helpers.hpp"
#include "format/crc32.hpp"
#include "front/fatal.hpp"

namespace {

constexpr const char* read_failure = "Can't read file or unexpected end of file";

// Reads up to count bytes into header_buffer and folds those actually read
// into crc_register. A short read is left to the checked read that follows.
void read_block_crc(run_context& context, std::size_t count) {
    const std::size_t got = read_block(context.header_buffer, count, context.archive_stream);
    context.crc_register = crc32_update(context.crc_register, context.header_buffer, got);
}

// The bytes of the basic header just read, and a cursor over its fixed part.
// Values past the end of the basic header read as zero.
struct header_view {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t cursor = 0;
};

std::uint32_t take_le(header_view& view, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i, ++view.cursor) {
        if (view.cursor < view.size) value |= std::uint32_t(view.bytes[view.cursor]) << (8 * i);
    }
    return value;
}

std::uint8_t take_u8(header_view& view) { return std::uint8_t(take_le(view, 1)); }
std::uint16_t take_u16_le(header_view& view) { return std::uint16_t(take_le(view, 2)); }
std::uint32_t take_u32_le(header_view& view) { return take_le(view, 4); }

void take_fixed_fields(header_view& view, header_record& header) {
    header.first_size = take_u8(view);
    header.maker_version = take_u8(view);
    header.needed_version = take_u8(view);
    header.host_os = take_u8(view);
    header.flags = take_u8(view);
    header.method = take_u8(view);
    header.file_type = take_u8(view);
    take_u8(view);  // not used
    header.stamp = take_u32_le(view);
    header.compressed_size = std::int32_t(take_u32_le(view));
    header.original_size = std::int32_t(take_u32_le(view));
    header.file_crc = take_u32_le(view);
    header.name_offset = take_u16_le(view);
    header.access_mode = take_u16_le(view);
    header.host_data = take_u16_le(view);
}

// Copies the 0-terminated text at offset within the basic header into
// destination, keeping at most size - 1 characters; a text that runs to the
// end of the basic header without its 0 byte ends there. Returns the offset
// just past the raw text's terminator.
std::size_t take_text(const header_view& view, std::size_t offset, char* destination, std::size_t size) {
    std::size_t end = offset;
    while (end < view.size && view.bytes[end] != 0) ++end;
    const std::size_t length = end - offset < size - 1 ? end - offset : size - 1;
    if (length > 0) std::memcpy(destination, view.bytes + offset, length);
    destination[length] = '\0';
    return end + 1;
}

void take_name_and_comment(const header_view& view, header_record& header) {
    const std::size_t name_start = header.first_size;
    const std::size_t comment_start =
        take_text(view, name_start, header.stored_name, sizeof header.stored_name);
    take_text(view, comment_start, header.comment, sizeof header.comment);
    if (header.host_os != 0) {
        strip_high_bit(header.stored_name);
        strip_high_bit(header.comment);
    }
    if (header.flags & flag_path_slashes) slashes_to_backslashes(header.stored_name);
}

void skip_extended_headers(run_context& context) {
    for (std::uint16_t size = read_u16_le(context); size != 0; size = read_u16_le(context)) {
        seek_stream(context.archive_stream, std::int64_t(size) + 4, SEEK_CUR);
    }
}

// Looks from position on for the bytes 0x60 0xEA below limit; returns the
// marker's offset with the stream just behind it, or -1.
std::int64_t search_marker(run_context& context, std::int64_t position, std::int64_t limit) {
    // Every byte read lies below limit + 2, inside the file: no read here fails.
    std::uint8_t byte = read_byte_checked(context);
    while (position < limit) {
        const std::uint8_t next = read_byte_checked(context);
        if (byte == 0x60 && next == 0xEA) return position;
        byte = next;
        ++position;
    }
    return -1;
}

}  // namespace

std::uint8_t read_byte_checked(run_context& context) {
    const int byte = std::getc(context.archive_stream);
    if (byte == EOF) fatal(context, read_failure);
    return std::uint8_t(byte);
}

std::uint16_t read_u16_le(run_context& context) {
    const std::uint16_t low = read_byte_checked(context);
    return std::uint16_t(low | (read_byte_checked(context) << 8));
}

std::uint32_t read_u32_le(run_context& context) {
    const std::uint32_t low = read_u16_le(context);
    return low | (std::uint32_t(read_u16_le(context)) << 16);
}

std::int64_t find_first_header(run_context& context) {
    std::FILE* stream = context.archive_stream;
    const std::int64_t start = tell_stream(stream);
    seek_stream(stream, 0, SEEK_END);
    std::int64_t limit = tell_stream(stream) - 2;
    if (limit > max_scan_offset) limit = max_scan_offset;

    for (std::int64_t candidate = start; candidate < limit; ++candidate) {
        seek_stream(stream, candidate, SEEK_SET);
        candidate = search_marker(context, candidate, limit);
        if (candidate < 0) return -1;
        const std::uint16_t size = read_u16_le(context);
        if (size > max_header_size) continue;
        context.crc_register = crc_preset;
        read_block_crc(context, size);
        if (read_u32_le(context) == ~context.crc_register) {
            seek_stream(stream, candidate, SEEK_SET);
            return candidate;
        }
    }
    return -1;
}

bool read_next_header(run_context& context, bool first_header) {
    if (read_u16_le(context) != header_id) {
        if (first_header) fatal(context, "%s is not an OXV archive", context.archive_name.c_str());
        fatal(context, "Bad header");
    }
    header_record& header = context.header;
    header.basic_size = read_u16_le(context);
    if (header.basic_size == 0) return false;
    if (header.basic_size > max_header_size) fatal(context, "Bad header");

    context.crc_register = crc_preset;
    read_block_crc(context, header.basic_size);
    context.header_crc = read_u32_le(context);
    if (context.header_crc != ~context.crc_register) fatal(context, "Header CRC error!");

    header_view view{context.header_buffer, header.basic_size};
    take_fixed_fields(view, header);
    take_name_and_comment(view, header);
    skip_extended_headers(context);
    return true;
}

const char* bare_name(const header_record& header) {
    const std::size_t length = std::strlen(header.stored_name);
    return header.name_offset <= length ? header.stored_name + header.name_offset : "";
}

void skip_entry_data(run_context& context) {
    const std::uint32_t distance = std::uint32_t(context.header.compressed_size);
    seek_stream(context.archive_stream, std::int64_t(distance), SEEK_CUR);
}
