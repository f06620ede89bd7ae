/*
 * Builds the bytes of an archive from a specification that can ask for damaged fields. Each
 * entry's data is encoded by its method unless raw bytes are given. Its header record is made from
 * the entry's fields, with any that are not overridden computed from the data. Marker, basic size
 * and header CRC overrides are then written over the finished record. build_archive joins the
 * leading bytes, the main header record, each entry's record and data, an optional end marker and
 * the trailing bytes.
 */
#include "archive_writer.hpp"

#include <string_view>

namespace {

constexpr std::size_t fixed_header_size = 30;

void put_u16_at(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) {
    // Little-endian: 0x1234 puts 0x34 at at and 0x12 at at + 1.
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32_at(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out[at++] = static_cast<std::uint8_t>(value >> shift);
}

void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The record's fields: the entry's own, with the true values where it
// overrides none.
header_fields fields_of(const entry_spec& entry, std::span<const std::uint8_t> entry_data) {
    header_fields fields;
    // By default the first size is the fixed part plus the fixed extra: 4 extra bytes give 34.
    fields.first_size = entry.first_size.value_or(static_cast<std::uint8_t>(fixed_header_size + entry.fixed_extra.size()));
    fields.maker_version = entry.maker_version;
    fields.needed_version = entry.needed_version;
    fields.host_os = entry.host_os;
    fields.flags = entry.flags;
    fields.method = entry.method;
    fields.file_type = entry.file_type;
    fields.reserved7 = entry.reserved7;
    fields.stamp = entry.stamp;
    // The compressed size counts the encoded data, while the original size and the CRC come from
    // the unencoded data.
    fields.compressed_size = entry.compressed_size.value_or(checked_size(entry_data.size()));
    fields.original_size = entry.original_size.value_or(checked_size(entry.data.size()));
    fields.file_crc = entry.file_crc.value_or(crc32_of(entry.data));
    fields.name_offset = entry.name_offset.value_or(bare_name_offset(entry.name));
    fields.access_mode = entry.access_mode;
    fields.host_data = entry.host_data;
    fields.fixed_extra = entry.fixed_extra;
    fields.name = entry.name;
    fields.comment = entry.comment;
    fields.basic_tail = entry.basic_tail;
    fields.extended_headers = entry.extended_headers;
    return fields;
}

}  // namespace

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> encode_entry_data(const entry_spec& entry) {
    // Raw data replaces the encoding entirely, so the method need not match the bytes.
    if (entry.raw_data) return *entry.raw_data;
    switch (entry.method) {
    case 1:
    case 2:
    case 3:
        // Methods 1 to 3 share one encoder, set by entry.huffman; method 4 uses the fast encoder,
        // and any other method is stored unchanged.
        return encode_huffman_stream(entry.data, entry.huffman);
    case 4:
        return encode_fast_stream(entry.data, entry.fast);
    default:
        return entry.data;
    }
}

std::vector<std::uint8_t> build_header_record(const entry_spec& entry, std::span<const std::uint8_t> entry_data) {
    std::vector<std::uint8_t> record = header_record(fields_of(entry, entry_data));
    // The damage asked for, written over the true record: marker, size and
    // the CRC behind the basic header as written.
    const std::size_t basic_size = std::size_t{record[2]} | std::size_t{record[3]} << 8;
    if (entry.marker) put_u16_at(record, 0, *entry.marker);
    if (entry.basic_size) put_u16_at(record, 2, *entry.basic_size);
    if (entry.header_crc) put_u32_at(record, 4 + basic_size, *entry.header_crc);
    return record;
}

std::vector<std::uint8_t> build_archive(const archive_spec& layout) {
    std::vector<std::uint8_t> archive = layout.leading_bytes;
    // The main header's data is encoded only to fill its record's sizes and CRC; the data itself
    // is not appended.
    const std::vector<std::uint8_t> main_data = encode_entry_data(layout.main_header);
    append(archive, build_header_record(layout.main_header, main_data));
    for (const entry_spec& entry : layout.entries) {
        const std::vector<std::uint8_t> data = encode_entry_data(entry);
        append(archive, build_header_record(entry, data));
        append(archive, data);
    }
    if (layout.end_marker) append(archive, end_marker_record());
    append(archive, layout.trailing_bytes);
    return archive;
}
