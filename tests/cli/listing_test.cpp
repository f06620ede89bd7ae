// Command L end to end: the entry lines, the totals and the header features
// that the reader must step over or transform.
#include <gtest/gtest.h>

#include "cli_fixtures.hpp"

namespace {

// Ends the entry lines and comes before the totals line; the loop below cuts each listing at it so
// only the entry lines are compared.
const std::string separator = "------------ ---------- ---------- ----- -----------------\n";

// Builds an entry whose data are `compressed` bytes of 0x55, with the original size and CRC set on
// their own, so the listing shows the values as given without decoding anything.
entry_spec described_entry(const std::string& name, std::uint8_t method, std::uint32_t compressed,
                           std::uint32_t original, std::uint32_t crc) {
    entry_spec entry;
    entry.name = name;
    entry.method = method;
    entry.raw_data = std::vector<std::uint8_t>(compressed, 0x55);
    entry.original_size = original;
    entry.file_crc = crc;
    entry.stamp = sample_stamp;
    return entry;
}

TEST(listing, lines_and_totals) {
    auto readme = described_entry("README.TXT", 1, 512, 1000, 0x1234ABCD);
    auto long_name = described_entry("DIR\\LONGFILENAME.TEXT", 2, 9000, 20000, 0x5A3C9E01);
    long_name.file_type = 1;
    long_name.access_mode = 0x21;
    auto notes = described_entry("NOTES", 0, 700, 700, 0x3F0E77A2);
    // Host 2 is another host: the attribute column of its line stays blank.
    notes.host_os = 2;
    notes.flags = 0x01 | 0x08;
    notes.stamp = make_dos_stamp(2003, 11, 5, 23, 59, 58);
    scratch_directory scratch;
    // Without a command the listing is made, as the same columns show.
    const cli_result two = run_on(scratch, build_archive(archive_of({readme, long_name})), {"arc"});
    EXPECT_EQ(two.output,
              "README.TXT         1000        512 0.512 95-03-12 10:20:30 1234ABCD A--W B 1   \n"
              "LONGFILENAME.TEXT\n"
              "                  20000       9000 0.450 95-03-12 10:20:30 5A3C9E01 A--R T+2   \n" +
                  separator + "     2 files      21000       9512 0.453 95-03-12 10:20:30\n");
    EXPECT_EQ(two.status, 0);
    const cli_result three = run_on(scratch, build_archive(archive_of({notes})), {"l", "arc"});
    // The first 80 bytes are exactly the NOTES line with its newline: 23 for name and size, then
    // ratio, date, time and CRC up to 67, then 12 more and the newline. Year 2003 shows as 03.
    EXPECT_EQ(three.output.substr(0, 80),
              "NOTES               700        700 1.000 03-11-05 23:59:58 3F0E77A2      B 0G X\n");
}

// Twelve characters fit the name column and thirteen wrap. A stamp of 0 shows as 80-00-00
// 00:00:00. Types 2, 3 and 9 show D and 4 shows V. Method 77, flags 0xE2 and needed version 9
// still give an ordinary line, with the method printed as a number.
TEST(listing, every_entry_gets_one_line_whatever_it_holds) {
    const struct {
        const char* name;
        std::uint16_t file_type;
        std::uint8_t method;
        std::uint8_t flags;
        std::uint8_t needed_version;
        std::uint32_t stamp;
        std::string line;
    } cases[] = {
        {"TWELVE.CHARS", 0, 0, 0, 1, 0, "TWELVE.CHARS          3          3 1.000 80-00-00 00:00:00 352441C2 A--W B 0   \n"},
        {"THIRTEEN.CHRS", 0, 0, 0, 1, 0,
         "THIRTEEN.CHRS\n                      3          3 1.000 80-00-00 00:00:00 352441C2 A--W B 0   \n"},
        {"T2", 2, 0, 0, 1, 0, "T2                    3          3 1.000 80-00-00 00:00:00 352441C2 A--W D 0   \n"},
        {"T3", 3, 0, 0, 1, 0, "T3                    3          3 1.000 80-00-00 00:00:00 352441C2 A--W D 0   \n"},
        {"T4", 4, 0, 0, 1, 0, "T4                    3          3 1.000 80-00-00 00:00:00 352441C2 A--W V 0   \n"},
        {"T9", 9, 0, 0, 1, 0, "T9                    3          3 1.000 80-00-00 00:00:00 352441C2 A--W D 0   \n"},
        {"M7", 0, 77, 0xE2, 9, 0, "M7                    3          3 1.000 80-00-00 00:00:00 352441C2 A--W B 77   \n"},
        {"V", 0, 0, 0x04, 1, 0, "V                     3          3 1.000 80-00-00 00:00:00 352441C2 A--W B 0 V \n"},
    };
    for (const auto& c : cases) {
        entry_spec entry = stored_entry(c.name, "abc");
        // Each file_type here fits in a byte, so the narrowing loses nothing.
        entry.file_type = std::uint8_t(c.file_type);
        entry.method = c.method;
        // Reset after changing the method so both sizes stay 3 and the CRC column shows 352441C2
        // in every case.
        entry.raw_data = bytes_of("abc");
        entry.flags = c.flags;
        entry.needed_version = c.needed_version;
        entry.stamp = c.stamp;
        scratch_directory scratch;
        const cli_result result = run_on(scratch, build_archive(archive_of({entry})), {"l", "arc"});
        // When the separator is missing, find gives npos and substr keeps the whole output, so the
        // comparison fails visibly instead of throwing.
        EXPECT_EQ(result.output.substr(0, result.output.find(separator)), c.line) << c.name;
        EXPECT_EQ(result.status, 0);
    }
}

// Extended headers, long names, high-bit bytes and slashes, as the reader
// leaves them in the stored name.
TEST(listing, header_features) {
    auto extended = stored_entry("EXT", "abc");
    // A maximal 65535-byte extended header and a one-byte one must both be stepped over to reach
    // the name.
    extended.extended_headers = {std::vector<std::uint8_t>(65535, 0xEA), std::vector<std::uint8_t>(1, 0x60)};
    auto long_name = stored_entry(std::string(600, 'N'), "abc");
    // The comment is placed behind all 600 name bytes, while the listing shows only the first 511.
    long_name.comment = "the comment starts behind the whole raw name";
    long_name.name_offset = 0;
    auto native_high = stored_entry("caf\xE9", "abc");
    auto foreign_high = stored_entry("caf\xE9", "abc");
    // Another host's byte 0xE9 has bit 7 cleared, giving 'i', hence "cafi".
    foreign_high.host_os = 2;
    // Under host 1, 0xAF with bit 7 cleared is '/', and each '/' shows as '\', giving d\e\f.
    auto slashes = stored_entry("d\xAF" "e/f", "abc");
    slashes.host_os = 1;
    slashes.flags = 0x10;
    slashes.name_offset = 0;
    auto x_flag = stored_entry("dir/x", "abc");
    x_flag.name_offset = 0;
    auto past_end = stored_entry("short", "abc");
    past_end.name_offset = 400;  // beyond the name: the bare name is empty
    scratch_directory scratch;
    // x_flag is left out of this archive.
    const cli_result result =
        run_on(scratch, build_archive(archive_of({extended, long_name, native_high, foreign_high, slashes, past_end})),
               {"l", "arc"});
    // Every entry holds "abc", so six entries total 18 bytes each way at ratio 1.000.
    const std::string tail = "          3          3 1.000 95-03-12 10:20:30 352441C2 ";
    EXPECT_EQ(result.output, "EXT         " + tail + "A--W B 0   \n" + std::string(511, 'N') + "\n            " + tail +
                                 "A--W B 0   \n"
                                 "caf\xE9        " + tail + "A--W B 0   \n"
                                 "cafi        " + tail + "     B 0   \n"
                                 "d\\e\\f       " + tail + "     B 0   \n"
                                 "            " + tail + "A--W B+0   \n" +
                                 separator + "     6 files         18         18 1.000 95-03-12 10:20:30\n");
}

// A size of 2^31 or more never moves the archive backwards: the listing goes
// forward and the next header read meets the end of the file.
TEST(listing, huge_sizes_move_forward) {
    auto huge = stored_entry("HUGE", "abc");
    // Printed as signed 32-bit values: 0x80000000 shows -2147483648 and 0xFFFFFFFF shows -1.
    huge.compressed_size = 0x80000000u;
    huge.original_size = 0xFFFFFFFFu;
    scratch_directory scratch;
    const cli_result result = run_on(scratch, build_archive(archive_of({huge, stored_entry("NEXT", "x")})), {"l", "arc"});
    // No totals line follows the read error.
    EXPECT_EQ(result.output, "HUGE                 -1 -2147483648 0.001 95-03-12 10:20:30 352441C2 A--W B 0   \n"
                             "\nCan't read file or unexpected end of file\n");
    EXPECT_EQ(result.status, 1);
}

}  // namespace

namespace {

const std::string verbose_header =
    "  Original Compressed Ratio Method Date       Time     CRC-32   Attr Type Path\n"
    "---------- ---------- ----- ------ ------------------- -------- ---- ---- ----\n";
const std::string verbose_separator =
    "---------- ---------- -----        -------------------                    ----\n";

// -v: the archive's name and the header row, one line per entry with the
// whole path last (never wrapped, however long), read as UTF-8, control
// characters as '?', a directory's path ending in '/'; then the totals with
// the archive's date.
TEST(listing, verbose_lines_and_totals) {
    // 200 D's, 200 S's and the file name, over 400 bytes. In -v the whole path is still printed on
    // the entry's line, with '/' in place of '\'.
    const std::string long_path = std::string(200, 'D') + "\\" + std::string(200, 'S') + "\\LONGFILENAME.TEXT";
    auto readme = described_entry("README.TXT", 1, 512, 1000, 0x1234ABCD);
    auto long_name = described_entry(long_path, 2, 9000, 20000, 0x5A3C9E01);
    long_name.file_type = 1;
    long_name.access_mode = 0x21;
    // 0x1B is a control character itself and also shows as '?'.
    auto notes = described_entry("DOS\\GR\x9ASSE\x1B.TXT", 0, 700, 700, 0x3F0E77A2);
    notes.host_os = 2;
    notes.stamp = make_dos_stamp(2003, 11, 5, 23, 59, 58);
    // Type 3 is shown as D with its path ending in '/', and its zero sizes give a ratio of 0.000.
    auto directory = described_entry("DOS", 0, 0, 0, 0);
    directory.file_type = 3;
    scratch_directory scratch;
    const cli_result listed =
        run_on(scratch, build_archive(archive_of({readme, long_name, notes, directory})), {"-v", "l", "arc"});
    const std::string shown_long_path = std::string(200, 'D') + "/" + std::string(200, 'S') + "/LONGFILENAME.TEXT";
    EXPECT_EQ(listed.output,
              "Archive: arc.oxv\n" + verbose_header +
                  "      1000        512 0.512      1 1995-03-12 10:20:30 1234ABCD A--W    B README.TXT\n"
                  "     20000       9000 0.450      2 1995-03-12 10:20:30 5A3C9E01 A--R    T " +
                  shown_long_path +
                  "\n"
                  // Another host's name has bit 7 cleared: 0x9A reads as 0x1A, a control.
                  "       700        700 1.000      0 2003-11-05 23:59:58 3F0E77A2         B DOS/GR?SSE?.TXT\n"
                  "         0          0 0.000      0 1995-03-12 10:20:30 00000000 A--W    D DOS/\n" +
                  verbose_separator +
                  "     21700      10212 0.471        1995-03-12 10:20:30                    4 files\n");
    EXPECT_EQ(listed.status, 0);
    auto native = described_entry("DOS\\GR\x9ASSE.TXT", 0, 1, 1, 0);
    // With no command, -v alone lists. A single entry gives "1 file" in the singular, and native
    // 0x9A shows as the UTF-8 bytes C3 9C.
    const cli_result one = run_on(scratch, build_archive(archive_of({native})), {"-v", "arc"});
    EXPECT_NE(one.output.find(" B DOS/GR\xC3\x9CSSE.TXT\n"), std::string::npos) << one.output;
    EXPECT_NE(one.output.find(" 1 file\n"), std::string::npos) << one.output;
    // Under raw the stored byte 0x9A is written unchanged.
    const cli_result raw = run_on(scratch, build_archive(archive_of({native})), {"--names=raw", "-v", "arc"});
    EXPECT_NE(raw.output.find(" B DOS/GR\x9ASSE.TXT\n"), std::string::npos) << raw.output;
}

}  // namespace
