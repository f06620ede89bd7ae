// The archive writer's byte layout, its defaults and overrides, the CRC and
// the stamp packing, and the MSB-first bit writer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive_writer.hpp"
#include "bit_writer.hpp"

namespace {

using bytes = std::vector<std::uint8_t>;

// Reads four bytes at at as a little-endian value, so {0x78, 0x56, 0x34, 0x12} gives 0x12345678;
// nothing checks bounds, and at + 3 must lie inside b.
std::uint32_t u32_at(const bytes& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

// Reads two bytes at at as a little-endian value; the bytes are promoted to int before the shift,
// so the high byte is kept until the cast back to 16 bits.
std::uint16_t u16_at(const bytes& b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }

// Joins the parts in order, so an expected archive can be written one annotated field per part.
bytes concat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Checks a whole archive: the main header, one entry, its stored data and the end marker. Each
// basic_size of 37 is 30 fixed bytes plus the name and comment with their NULs: "M.OXV\0" and "\0"
// give 6 + 1, and "D\F\0" and "hi\0" give 4 + 3. The main header's access mode, left unset, comes
// out as 0x20.
TEST(archive_writer, tiny_archive_byte_for_byte) {
    archive_spec layout;
    layout.main_header.name = "M.OXV";
    layout.main_header.stamp = 0x12345678;
    entry_spec entry;
    entry.name = std::string("D\\F");
    entry.comment = std::string("hi");
    entry.data = bytes_of("abc");
    entry.stamp = 0x12345678;
    entry.access_mode = 0x21;
    layout.entries.push_back(entry);

    // CRCs from an independent CRC-32 implementation.
    const bytes expected = concat({
        {0x60, 0xEA, 37, 0},                                  // marker, basic_size
        {30, 6, 1, 0, 0, 0, 0, 0},                            // first_size .. byte 7
        {0x78, 0x56, 0x34, 0x12},                             // stamp
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                 // sizes and CRC of no data
        {0, 0, 0x20, 0, 0, 0},                                // name_offset, access_mode, host_data
        bytes_of("M.OXV"), {0}, {0},                          // name, empty comment
        {0xE4, 0x21, 0x07, 0xCD},                             // header CRC
        {0, 0},                                               // no extended headers
        {0x60, 0xEA, 37, 0},
        {30, 6, 1, 0, 0, 0, 0, 0},
        {0x78, 0x56, 0x34, 0x12},
        {3, 0, 0, 0, 3, 0, 0, 0, 0xC2, 0x41, 0x24, 0x35},     // compressed, original, file CRC of "abc"
        {2, 0, 0x21, 0, 0, 0},                                // name_offset behind the '\'
        bytes_of("D\\F"), {0}, bytes_of("hi"), {0},
        {0x1A, 0xE3, 0x1B, 0xF6},
        {0, 0},
        bytes_of("abc"),                                      // stored data
        {0x60, 0xEA, 0, 0},                                   // end marker
    });
    EXPECT_EQ(build_archive(layout), expected);
}

// The default name_offset is the index just past the last '\' or '/', or 0 when there is none. In
// "a/b\c" the '\' sits at 3, giving 4, and in "DIR\" it gives 4, the length itself.
TEST(archive_writer, default_name_offset_follows_last_separator) {
    const struct {
        const char* name;
        std::uint16_t offset;
    } cases[] = {{"FILE", 0}, {"D\\FILE", 2}, {"a/b\\c", 4}, {"a\\b/c", 4}, {"DIR\\", 4}, {"", 0}};
    for (const auto& c : cases) {
        entry_spec entry;
        entry.name = c.name;
        const bytes record = build_header_record(entry, {});
        // The record begins with a 2-byte marker and a 2-byte basic_size, so byte 24 of the basic
        // header lies at 4 + 24.
        EXPECT_EQ(u16_at(record, 4 + 24), c.offset) << c.name;
    }
}

// Every field is forced, some against the data (1000 compressed bytes for three, a basic_size of
// 2601), and each must appear exactly as given rather than recomputed.
TEST(archive_writer, overrides_land_where_the_reader_looks) {
    entry_spec entry;
    entry.name = "N";
    entry.data = bytes_of("xyz");
    entry.method = 9;  // not a method: the data go out as they are
    entry.first_size = 33;
    entry.maker_version = 1;
    entry.needed_version = 4;
    entry.host_os = 2;
    entry.flags = 0x11;
    entry.file_type = 1;
    entry.reserved7 = 0x77;
    entry.name_offset = 500;
    entry.access_mode = 0x27;
    entry.host_data = 0xBEEF;
    entry.fixed_extra = {0xA1, 0xA2, 0xA3};
    entry.basic_tail = {0xB1, 0xB2};
    entry.compressed_size = 1000;
    entry.original_size = 0x80000000u;
    entry.file_crc = 0xDEADBEEF;
    entry.header_crc = 0x01020304;
    entry.basic_size = 2601;
    entry.marker = 0x1234;
    const bytes data = encode_entry_data(entry);
    EXPECT_EQ(data, bytes_of("xyz"));
    const bytes record = build_header_record(entry, data);

    EXPECT_EQ(u16_at(record, 0), 0x1234);
    EXPECT_EQ(u16_at(record, 2), 2601);
    // The slice is cut by the record's real ends rather than by the forced basic_size: 4 bytes of
    // marker and size in front, and behind it the 4-byte header CRC and the 2-byte zero that ends
    // the extended headers.
    const bytes basic(record.begin() + 4, record.end() - 6);
    // The 8 one-byte fields come first, then the stamp (unset, so 0), 1000 as E8 03, 0x80000000
    // and 0xDEADBEEF; then 500 as F4 01, the access mode and host_data; then fixed_extra, the name
    // and empty comment with their NULs, and basic_tail last.
    const bytes expected_basic = concat({{33, 1, 4, 2, 0x11, 9, 1, 0x77},
                                         {0, 0, 0, 0, 0xE8, 0x03, 0, 0, 0, 0, 0, 0x80, 0xEF, 0xBE, 0xAD, 0xDE},
                                         {0xF4, 0x01, 0x27, 0, 0xEF, 0xBE},
                                         {0xA1, 0xA2, 0xA3},
                                         bytes_of("N"), {0}, {0},
                                         {0xB1, 0xB2}});
    EXPECT_EQ(basic, expected_basic);
    EXPECT_EQ(u32_at(record, record.size() - 6), 0x01020304u);
    EXPECT_EQ(u16_at(record, record.size() - 2), 0);
}

// With nothing forced, the values are computed: basic_size is 30 + 2 bytes of fixed_extra + "N\0"
// + an empty comment's NUL = 35, and first_size is 30 + 2 = 32.
TEST(archive_writer, true_values_by_default) {
    entry_spec entry;
    entry.name = "N";
    entry.fixed_extra = {1, 2};
    entry.data = bytes_of("some data, some data, some data");
    entry.method = 4;
    const bytes data = encode_entry_data(entry);
    const bytes record = build_header_record(entry, data);
    const std::uint16_t basic_size = u16_at(record, 2);
    EXPECT_EQ(basic_size, 30 + 2 + 2 + 1);
    EXPECT_EQ(record[4], 32);  // first_size covers fixed_extra
    EXPECT_EQ(u32_at(record, 4 + 12), data.size());
    EXPECT_EQ(u32_at(record, 4 + 16), entry.data.size());
    EXPECT_EQ(u32_at(record, 4 + 20), crc32_of(entry.data));
    const bytes basic(record.begin() + 4, record.begin() + 4 + basic_size);
    // The header CRC follows the basic header directly and covers exactly its basic_size bytes.
    EXPECT_EQ(u32_at(record, 4 + basic_size), crc32_of(basic));
}

// Each extended header is a 2-byte size, the payload and a CRC-32 of the payload; the list ends
// with a zero size. 65535 is the largest size 2 bytes can hold.
TEST(archive_writer, extended_headers_carry_their_crc) {
    entry_spec entry;
    entry.name = "N";
    entry.extended_headers = {bytes_of("xyz"), bytes(65535, 7)};
    const bytes record = build_header_record(entry, {});
    // Skips the marker and size, the basic header and its 4-byte CRC.
    std::size_t at = 4 + u16_at(record, 2) + 4;
    EXPECT_EQ(u16_at(record, at), 3);
    EXPECT_EQ(bytes(record.begin() + long(at) + 2, record.begin() + long(at) + 5), bytes_of("xyz"));
    EXPECT_EQ(u32_at(record, at + 5), 0xEB8EBA67u);
    at += 2 + 3 + 4;
    EXPECT_EQ(u16_at(record, at), 65535);
    at += 2 + 65535;
    EXPECT_EQ(u32_at(record, at), crc32_of(bytes(65535, 7)));
    EXPECT_EQ(u16_at(record, at + 4), 0);
    // The record ends right after the last CRC and the 2-byte zero terminator.
    EXPECT_EQ(record.size(), at + 6);
}

// Without the end marker, the archive is only the leading bytes, the main header and the trailing
// bytes; the main header's data is never written, yet its header still states 13, the length of
// "never written".
TEST(archive_writer, leading_and_trailing_bytes_and_no_end_marker) {
    archive_spec layout;
    layout.leading_bytes = bytes(1000, 0x60);
    layout.trailing_bytes = bytes_of("tail");
    layout.end_marker = false;
    layout.main_header.name = std::string("A");
    layout.main_header.data = bytes_of("never written");
    const bytes archive = build_archive(layout);
    const bytes header = build_header_record(layout.main_header, layout.main_header.data);
    EXPECT_EQ(archive, concat({bytes(1000, 0x60), header, bytes_of("tail")}));
    EXPECT_EQ(u32_at(header, 4 + 12), 13u);  // the main header still states the size of its data
}

// The empty input gives 0, and "123456789" gives the standard CRC-32 check value.
TEST(archive_writer, crc32_matches_the_standard) {
    const struct {
        const char* text;
        std::uint32_t crc;
    } cases[] = {{"", 0}, {"a", 0xE8B7BE43u}, {"abc", 0x352441C2u}, {"123456789", 0xCBF43926u}};
    for (const auto& c : cases) EXPECT_EQ(crc32_of(bytes_of(c.text)), c.crc) << c.text;
}

// The date word forms the high 16 bits: (year - 1980) * 512 + month * 32 + day. The time word
// forms the low 16 bits: hour * 2048 + minute * 32 + second / 2. 1980-01-01 gives 0x21 for the
// date and 0 for the time; 2107, the top of the 7-bit year, gives 127 * 512 + 384 + 31 = 0xFF9F.
TEST(archive_writer, dos_stamp_packing) {
    const struct {
        int year, month, day, hour, minute, second;
        std::uint32_t stamp;
    } cases[] = {
        {1980, 1, 1, 0, 0, 0, 0x00210000u},
        // Date word: (1995 - 1980) * 512 + 3 * 32 + 12 = 7680 + 96 + 12 = 7788 = 0x1E6C;
        // time word: 10 * 2048 + 20 * 32 + 30 / 2 = 20480 + 640 + 15 = 21135 = 0x528F.
        {1995, 3, 12, 10, 20, 30, 0x1E6C528Fu},
        {2107, 12, 31, 23, 59, 59, 0xFF9FBF7Du},  // odd seconds round down
    };
    for (const auto& c : cases)
        EXPECT_EQ(make_dos_stamp(c.year, c.month, c.day, c.hour, c.minute, c.second), c.stamp) << c.year;
}

// Bits are written most significant first, with no padding between calls: 101 then 11111 fill
// 0xBF, and 12 bits of 0xFFF0 give 0xFF and four zeros. 0x89ABCDEF then follows those four zeros,
// so 52 bits take 7 bytes, and the last byte is padded with 4 zero bits to 0xF0.
TEST(bit_writer, most_significant_bit_first_without_alignment) {
    bit_writer writer;
    put_bits(writer, 5, 3);        // 101
    put_bits(writer, 0, 0);        // nothing
    put_bits(writer, 0x1F, 5);     // 11111 completes 0xBF
    put_bits(writer, 0xFFF0, 12);  // only the low 12 bits: 1111 1111 0000
    EXPECT_EQ(bits_written(writer), 20u);
    put_bits(writer, 0x89ABCDEF, 32);
    EXPECT_EQ(bits_written(writer), 52u);
    EXPECT_EQ(finish_bits(writer), (bytes{0xBF, 0xFF, 0x08, 0x9A, 0xBC, 0xDE, 0xF0}));  // padded with zeros
    // finish_bits also empties the writer, so a second call returns no bytes.
    EXPECT_EQ(bits_written(writer), 0u);
    EXPECT_TRUE(finish_bits(writer).empty());
}

}  // namespace
