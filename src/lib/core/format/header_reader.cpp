// Every read of the archive outside entry data goes through here. Header
// fields are taken only from the basic_size bytes just read: a field, name or
// comment that would lie beyond them reads as zero or as an empty text.
#include "format/header_reader.hpp"

#include <cstring>

#include "base/failure.hpp"
#include "format/crc32.hpp"

namespace oxv::detail {

namespace {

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

void take_fixed_fields(header_view& view, entry_header& header) {
    header.first_size = take_u8(view);
    header.maker_version = take_u8(view);
    header.needed_version = take_u8(view);
    header.host_os = take_u8(view);
    header.flags = take_u8(view);
    header.method = take_u8(view);
    header.file_type = take_u8(view);
    take_u8(view);  // not used
    header.stamp = take_u32_le(view);
    header.compressed_size = take_u32_le(view);
    header.original_size = take_u32_le(view);
    header.file_crc = take_u32_le(view);
    header.name_offset = take_u16_le(view);
    header.access_mode = take_u16_le(view);
    header.host_data = take_u16_le(view);
}

// Takes the 0-terminated text at offset within the basic header into
// destination, keeping at most limit characters; a text that runs to the end
// of the basic header without its 0 byte ends there. Returns the offset just
// past the raw text's terminator.
std::size_t take_text(const header_view& view, std::size_t offset, std::string& destination, std::size_t limit) {
    std::size_t end = offset;
    while (end < view.size && view.bytes[end] != 0) ++end;
    const std::size_t length = end > offset ? std::min(end - offset, limit) : 0;
    destination.assign(reinterpret_cast<const char*>(view.bytes) + (length > 0 ? offset : 0), length);
    return end + 1;
}

// Bit 7 cleared; a byte that becomes 0 ends the text there.
void strip_high_bit(std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        text[i] = char(text[i] & 0x7F);
        if (text[i] == '\0') {
            text.resize(i);
            return;
        }
    }
}

void slashes_to_backslashes(std::string& text) {
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
}

void take_name_and_comment(const header_view& view, entry_header& header) {
    const std::size_t name_start = header.first_size;
    const std::size_t comment_start = take_text(view, name_start, header.stored_name, stored_name_limit);
    take_text(view, comment_start, header.comment, comment_limit);
    if (header.host_os != native_host) {
        strip_high_bit(header.stored_name);
        strip_high_bit(header.comment);
    }
    if (header.flags & flag_path_slashes) slashes_to_backslashes(header.stored_name);
}

}  // namespace

// Reads up to count bytes into the buffer and folds those actually read into
// the register. A short read is left to the checked read that follows.
void header_reader::read_block_crc(std::size_t count) {
    const std::size_t got = input_.read(buffer_, count);
    crc_register_ = crc32_update(crc_register_, buffer_, got);
}

void header_reader::skip_extended_headers() {
    for (std::uint16_t size = read_u16_le(); size != 0; size = read_u16_le()) {
        move_to(input_.position() + std::int64_t(size) + 4);
    }
}

// Reads the stored CRC that follows a basic header and compares it with the
// register.
bool header_reader::header_crc_matches() {
    const std::uint32_t stored = read_u32_le();
    return stored == ~crc_register_ || !header_crc_checked;
}

// Looks from position on for the bytes 0x60 0xEA below limit; returns the
// marker's offset with the input just behind it, or -1. Of an input of known
// size every byte read lies inside it; of one of unknown size, the end ends
// the search.
std::int64_t header_reader::search_marker(std::int64_t position, std::int64_t limit) {
    int byte = input_.read_byte();
    while (position < limit && byte >= 0) {
        const int next = input_.read_byte();
        if (byte == 0x60 && next == 0xEA) return position;
        byte = next;
        ++position;
    }
    return -1;
}

void header_reader::move_to(std::int64_t offset) {
    if (!input_.seek(offset)) fail(error::read_failure);
}

std::uint8_t header_reader::read_byte_checked() {
    const int byte = input_.read_byte();
    if (byte < 0) fail(error::read_failure);
    return std::uint8_t(byte);
}

std::uint16_t header_reader::read_u16_le() {
    const std::uint16_t low = read_byte_checked();
    return std::uint16_t(low | (read_byte_checked() << 8));
}

std::uint32_t header_reader::read_u32_le() {
    const std::uint32_t low = read_u16_le();
    return low | (std::uint32_t(read_u16_le()) << 16);
}

std::int64_t header_reader::find_first_header() {
    const std::int64_t start = input_.position();
    std::int64_t limit = max_scan_offset;
    if (input_.size() >= 0 && input_.size() - 2 < limit) limit = input_.size() - 2;

    for (std::int64_t candidate = start; candidate < limit; ++candidate) {
        move_to(candidate);
        candidate = search_marker(candidate, limit);
        if (candidate < 0) return -1;
        if (input_.size() < 0 && !marker_leaves_room()) return -1;
        const std::uint16_t size = read_u16_le();
        if (!basic_size_allowed(size)) continue;
        crc_register_ = crc_preset;
        read_block_crc(size);
        if (header_crc_matches()) {
            move_to(candidate);
            return candidate;
        }
    }
    return -1;
}

// Of an input of unknown size, whether a byte follows the marker, as the
// scan's limit has it where the size is known.
bool header_reader::marker_leaves_room() {
    const std::int64_t behind_marker = input_.position();
    const bool room = input_.read_byte() >= 0;
    move_to(behind_marker);
    return room;
}

bool header_reader::read_next_header(entry_header& header, bool first_header) {
    if (!is_header_marker(read_u16_le())) fail(first_header ? error::not_an_archive : error::bad_header);
    header.basic_size = read_u16_le();
    if (header.basic_size == 0) return false;
    if (!basic_size_allowed(header.basic_size)) fail(error::bad_header);

    crc_register_ = crc_preset;
    read_block_crc(header.basic_size);
    if (!header_crc_matches()) fail(error::header_crc);

    header_view view{buffer_, header.basic_size};
    take_fixed_fields(view, header);
    take_name_and_comment(view, header);
    skip_extended_headers();
    return true;
}

}  // namespace oxv::detail
