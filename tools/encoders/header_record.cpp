/*
 * Serializes a header record from fields given in full: the basic header's fixed fields in a set
 * order and little-endian, then the NUL-terminated name and comment and any tail bytes, framed by
 * the marker, the basic size and a CRC. Extended headers follow, each with its size and its own
 * CRC, and a zero size ends them. Nothing but the basic size and the CRCs is computed here, so
 * first_size, the sizes, file_crc and name_offset must come filled in, for example from
 * bare_name_offset, checked_size and crc32_of.
 */
#include "header_record.hpp"

#include <array>
#include <stdexcept>

namespace {

// Slicing by eight: crc_tables[k][b] is the CRC register after byte b
// followed by k zero bytes, so eight bytes are folded with eight lookups.
using crc_table = std::array<std::uint32_t, 256>;

constexpr std::array<crc_table, 8> make_crc_tables() {
    std::array<crc_table, 8> tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i;
        // Each table-0 entry is a byte shifted through the reflected CRC-32 polynomial eight
        // times, low bit first; each later table carries a table k - 1 entry through one more zero
        // byte.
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

std::vector<std::uint8_t> basic_header(const header_fields& fields) {
    std::vector<std::uint8_t> basic;
    // first_size is written as given; the fixed fields take 30 bytes before fixed_extra, so a
    // header with no extra normally carries 30.
    put_u8(basic, fields.first_size);
    put_u8(basic, fields.maker_version);
    put_u8(basic, fields.needed_version);
    put_u8(basic, fields.host_os);
    put_u8(basic, fields.flags);
    put_u8(basic, fields.method);
    put_u8(basic, fields.file_type);
    put_u8(basic, fields.reserved7);
    put_u32(basic, fields.stamp);
    put_u32(basic, fields.compressed_size);
    put_u32(basic, fields.original_size);
    put_u32(basic, fields.file_crc);
    put_u16(basic, fields.name_offset);
    put_u16(basic, fields.access_mode);
    put_u16(basic, fields.host_data);
    put_bytes(basic, fields.fixed_extra);
    put_text(basic, fields.name);
    put_text(basic, fields.comment);
    put_bytes(basic, fields.basic_tail);
    // The size must fit the 16-bit field that header_record writes before the basic header.
    if (basic.size() > 0xFFFF) throw std::length_error("basic header larger than 65535 bytes");
    return basic;
}

}  // namespace

std::vector<std::uint8_t> header_record(const header_fields& fields) {
    const std::vector<std::uint8_t> basic = basic_header(fields);
    std::vector<std::uint8_t> record;
    put_u16(record, archive_marker);
    put_u16(record, static_cast<std::uint16_t>(basic.size()));
    put_bytes(record, basic);
    // This CRC covers only the basic header, not the marker or the size field.
    put_u32(record, crc32_of(basic));
    for (const std::vector<std::uint8_t>& extended : fields.extended_headers) {
        // Each extended header carries a 16-bit size and a CRC of its own bytes.
        if (extended.size() > 0xFFFF) throw std::length_error("extended header larger than 65535 bytes");
        put_u16(record, static_cast<std::uint16_t>(extended.size()));
        put_bytes(record, extended);
        put_u32(record, crc32_of(extended));
    }
    // A zero size ends the extended headers.
    put_u16(record, 0);
    return record;
}

// The marker with a basic size of 0 in place of a header marks the end of the archive.
std::vector<std::uint8_t> end_marker_record() {
    std::vector<std::uint8_t> record;
    put_u16(record, archive_marker);
    put_u16(record, 0);
    return record;
}

// Offset of the bare file name: "a/b\c.txt" gives 4, and a name with no separator gives 0.
std::uint16_t bare_name_offset(std::string_view name) {
    const std::size_t separator = name.find_last_of("\\/");
    return separator == std::string_view::npos ? 0 : static_cast<std::uint16_t>(separator + 1);
}

std::uint32_t checked_size(std::size_t size) {
    // Sizes are stored in 32 bits, so anything larger throws instead of wrapping.
    if (size > 0xFFFFFFFFu) throw std::length_error("entry larger than 4 GiB");
    return static_cast<std::uint32_t>(size);
}

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) {
    // The register starts at all ones and is complemented at the end, so an empty span gives 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        const std::uint32_t low = crc ^ (std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
                                         std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24);
        // The first four bytes are folded into the register as one little-endian word, and each
        // byte uses the table numbered by how many bytes of the group follow it.
        crc = crc_tables[7][low & 0xFF] ^ crc_tables[6][(low >> 8) & 0xFF] ^ crc_tables[5][(low >> 16) & 0xFF] ^
              crc_tables[4][low >> 24] ^ crc_tables[3][bytes[at + 4]] ^ crc_tables[2][bytes[at + 5]] ^
              crc_tables[1][bytes[at + 6]] ^ crc_tables[0][bytes[at + 7]];
    }
    for (; at < bytes.size(); ++at) crc = crc_tables[0][(crc ^ bytes[at]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Bits 25 to 31 hold the years since 1980, then the month, day, hour and minute, with the seconds
// halved in bits 0 to 4. For example, 2001-02-03 04:05 gives year field 21, and 59 seconds store
// as 29.
std::uint32_t make_dos_stamp(int year, int month, int day, int hour, int minute, int second) {
    return (static_cast<std::uint32_t>(year - 1980) << 25) | (static_cast<std::uint32_t>(month) << 21) |
           (static_cast<std::uint32_t>(day) << 16) | (static_cast<std::uint32_t>(hour) << 11) |
           (static_cast<std::uint32_t>(minute) << 5) | static_cast<std::uint32_t>(second / 2);
}
