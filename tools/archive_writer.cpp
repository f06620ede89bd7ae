/*
 * Builds archive bytes from a spec, encoding each entry's data by its method and then building its
 * header record. Every header field has a default computed from the data, such as sizes, CRCs and
 * the name offset, unless the spec sets it, so the spec can also describe malformed archives.
 * build_archive writes, in order, the leading bytes, the main header record without data, each
 * entry's record followed by its data, an optional end marker and the trailing bytes. All
 * multi-byte fields are little-endian, and CRC-32 uses slicing-by-eight tables built at compile
 * time.
 */
#include "archive_writer.hpp"

#include <array>
#include <stdexcept>
#include <string_view>

namespace {

// The fixed fields from first_size through host_data: 8 single bytes, 3 four-byte values and 3
// two-byte values, 8 + 12 + 6 = 18, plus the 4-byte stamp's second half counted among the
// four-byte fields: 8 + 16 + 6 = 30.
constexpr std::size_t fixed_header_size = 30;

// Slicing by eight: crc_tables[k][b] is the CRC register after byte b
// followed by k zero bytes, so eight bytes are folded with eight lookups.
using crc_table = std::array<std::uint32_t, 256>;

constexpr std::array<crc_table, 8> make_crc_tables() {
    std::array<crc_table, 8> tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i;
        // One table-0 entry is byte i shifted through the reflected CRC-32 polynomial one bit at a
        // time, low bit first.
        for (int round = 0; round < 8; ++round) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        tables[0][i] = r;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
    return tables;
}

constexpr std::array<crc_table, 8> crc_tables = make_crc_tables();

void put_u8(std::vector<std::uint8_t>& out, std::uint8_t value) { out.push_back(value); }

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void put_text(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// Index just past the last slash or backslash: "dir\sub\a.bin" has its last separator at 7, giving
// 8; a name with no separator gives 0.
std::uint16_t default_name_offset(std::string_view name) {
    const std::size_t separator = name.find_last_of("\\/");
    return separator == std::string_view::npos ? 0 : static_cast<std::uint16_t>(separator + 1);
}

std::uint32_t checked_size(std::size_t size) {
    // Sizes go into 32-bit fields, so a larger size throws instead of being truncated.
    if (size > 0xFFFFFFFFu) throw std::length_error("entry larger than 4 GiB");
    return static_cast<std::uint32_t>(size);
}

}  // namespace

// The register starts at all ones and is complemented at the end, so an empty span gives 0.
std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        // The first four bytes are folded into the register as one little-endian word; each byte
        // is then looked up in the table numbered by how many bytes of the group follow it, from 7
        // for bytes[at] down to 0 for bytes[at + 7].
        const std::uint32_t low = crc ^ (std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
                                         std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24);
        crc = crc_tables[7][low & 0xFF] ^ crc_tables[6][(low >> 8) & 0xFF] ^ crc_tables[5][(low >> 16) & 0xFF] ^
              crc_tables[4][low >> 24] ^ crc_tables[3][bytes[at + 4]] ^ crc_tables[2][bytes[at + 5]] ^
              crc_tables[1][bytes[at + 6]] ^ crc_tables[0][bytes[at + 7]];
    }
    // Fewer than eight bytes remain, so they are folded one at a time with table 0.
    for (; at < bytes.size(); ++at) crc = crc_tables[0][(crc ^ bytes[at]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Year since 1980 in bits 25 to 31, month in bits 21 to 24, day in 16 to 20, hour in 11 to 15,
// minute in 5 to 10, and seconds halved in 0 to 4. For example, 2001-02-03 04:05:06 gives (21 <<
// 25) | (2 << 21) | (3 << 16) | (4 << 11) | (5 << 5) | 3. Values are not range-checked.
std::uint32_t make_dos_stamp(int year, int month, int day, int hour, int minute, int second) {
    return (static_cast<std::uint32_t>(year - 1980) << 25) | (static_cast<std::uint32_t>(month) << 21) |
           (static_cast<std::uint32_t>(day) << 16) | (static_cast<std::uint32_t>(hour) << 11) |
           (static_cast<std::uint32_t>(minute) << 5) | static_cast<std::uint32_t>(second / 2);
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> encode_entry_data(const entry_spec& entry) {
    // raw_data, when set, is written as it stands and no method is applied to it.
    if (entry.raw_data) return *entry.raw_data;
    switch (entry.method) {
    case 1:
    case 2:
    case 3:
        // Methods 1 to 3 share the Huffman encoder, 4 uses the fast encoder, and any other method
        // stores the data unchanged.
        return encode_huffman_stream(entry.data, entry.huffman);
    case 4:
        return encode_fast_stream(entry.data, entry.fast);
    default:
        return entry.data;
    }
}

std::vector<std::uint8_t> build_header_record(const entry_spec& entry, std::span<const std::uint8_t> entry_data) {
    std::vector<std::uint8_t> basic;
    // By default first_size is 30 plus the fixed_extra bytes, which is where the name starts
    // inside the basic header.
    put_u8(basic, entry.first_size.value_or(static_cast<std::uint8_t>(fixed_header_size + entry.fixed_extra.size())));
    put_u8(basic, entry.maker_version);
    put_u8(basic, entry.needed_version);
    put_u8(basic, entry.host_os);
    put_u8(basic, entry.flags);
    put_u8(basic, entry.method);
    put_u8(basic, entry.file_type);
    put_u8(basic, entry.reserved7);
    put_u32(basic, entry.stamp);
    // The compressed size is measured on the encoded bytes, while the original size and the file
    // CRC below are measured on entry.data.
    put_u32(basic, entry.compressed_size.value_or(checked_size(entry_data.size())));
    put_u32(basic, entry.original_size.value_or(checked_size(entry.data.size())));
    put_u32(basic, entry.file_crc.value_or(crc32_of(entry.data)));
    put_u16(basic, entry.name_offset.value_or(default_name_offset(entry.name)));
    put_u16(basic, entry.access_mode);
    put_u16(basic, entry.host_data);
    put_bytes(basic, entry.fixed_extra);
    put_text(basic, entry.name);
    put_text(basic, entry.comment);
    put_bytes(basic, entry.basic_tail);
    // The basic size has to fit the 16-bit field written before it in the record.
    if (basic.size() > 0xFFFF) throw std::length_error("basic header larger than 65535 bytes");

    std::vector<std::uint8_t> record;
    put_u16(record, entry.marker.value_or(archive_marker));
    put_u16(record, entry.basic_size.value_or(static_cast<std::uint16_t>(basic.size())));
    put_bytes(record, basic);
    // The header CRC covers only the basic header, not the marker or the size field.
    put_u32(record, entry.header_crc.value_or(crc32_of(basic)));
    for (const std::vector<std::uint8_t>& extended : entry.extended_headers) {
        if (extended.size() > 0xFFFF) throw std::length_error("extended header larger than 65535 bytes");
        put_u16(record, static_cast<std::uint16_t>(extended.size()));
        put_bytes(record, extended);
        put_u32(record, crc32_of(extended));
    }
    // A zero size ends the list of extended headers.
    put_u16(record, 0);
    return record;
}

std::vector<std::uint8_t> build_archive(const archive_spec& layout) {
    std::vector<std::uint8_t> archive = layout.leading_bytes;
    // The main header's encoded data is needed only for its size and CRC fields; only its record
    // is written to the archive.
    const std::vector<std::uint8_t> main_data = encode_entry_data(layout.main_header);
    put_bytes(archive, build_header_record(layout.main_header, main_data));
    for (const entry_spec& entry : layout.entries) {
        const std::vector<std::uint8_t> data = encode_entry_data(entry);
        put_bytes(archive, build_header_record(entry, data));
        put_bytes(archive, data);
    }
    // An end marker is the marker followed by a basic size of 0.
    if (layout.end_marker) {
        put_u16(archive, archive_marker);
        put_u16(archive, 0);
    }
    put_bytes(archive, layout.trailing_bytes);
    return archive;
}
