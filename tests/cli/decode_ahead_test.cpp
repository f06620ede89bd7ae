// Several entries at once: whatever the archive, -j 4 and the default print,
// return and write exactly what -j 1 does. Each archive is built to break one
// of the things a decode ahead must prove before its result is used. Most
// entries are large enough that every one after the first may be decoded
// ahead.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "cli_fixtures.hpp"
#include "support/ahead_entries.hpp"

namespace {

namespace fs = std::filesystem;

// What a run left: every file below the directory with its bytes, date and
// mode.
std::map<std::string, std::string> tree_of(const std::string& directory) {
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(directory)) {
        struct stat info;
        lstat(item.path().c_str(), &info);
        const auto bytes = item.is_regular_file() ? read_file(item.path()) : std::vector<std::uint8_t>{};
        tree[fs::relative(item.path(), directory)] = std::to_string(info.st_mode) + " " +
                                                     std::to_string(info.st_mtime) + " " +
                                                     std::string(bytes.begin(), bytes.end());
    }
    return tree;
}

// Runs the command with -j 1, with -j 4 and without -j, each in a fresh
// directory that holds a file EXISTS.TXT, and expects the same in everything.
void expect_same_runs(const std::vector<std::uint8_t>& bytes, const std::vector<std::string>& command,
                      const std::string& label) {
    std::string previous_output;
    std::map<std::string, std::string> previous_tree;
    int previous_status = -2;
    for (const char* threads : {"1", "4", ""}) {
        const scratch_directory scratch;
        const std::string work = scratch.path + "/work";
        fs::create_directory(work);
        write_file(work + "/EXISTS.TXT", bytes_of("here before"));
        fs::last_write_time(work + "/EXISTS.TXT", fs::file_time_type{});
        write_file(scratch.path + "/arc.oxv", bytes);
        std::vector<std::string> arguments;
        if (*threads != '\0') arguments = {"-j", threads};
        arguments.insert(arguments.end(), command.begin(), command.end());
        arguments.push_back("../arc");
        const cli_result result = run_oxvex(work, arguments);
        const auto tree = tree_of(work);
        if (previous_status != -2) {
            EXPECT_EQ(result.output, previous_output) << label;
            EXPECT_EQ(result.status, previous_status) << label;
            EXPECT_EQ(tree, previous_tree) << label;
        }
        previous_output = result.output;
        previous_status = result.status;
        previous_tree = tree;
    }
}

struct archive_case {
    const char* label;
    std::vector<entry_spec> entries;
};

std::vector<archive_case> archive_cases() {
    entry_spec text = coded_entry("TEXT.TXT", 1, 70000, 3);
    text.file_type = 1;
    text.host_os = 2;
    entry_spec read_only = coded_entry("RO.BIN", 4, 70000, 4);
    read_only.access_mode = 0x21;
    read_only.stamp = make_dos_stamp(2001, 7, 8, 9, 10, 12);
    entry_spec bad_crc = coded_entry("BADCRC.BIN", 4, 70000, 5);
    bad_crc.file_crc = 0x12345678;
    entry_spec longer = coded_entry("LONGER.BIN", 4, 70000, 6);
    longer.compressed_size = std::uint32_t(encode_entry_data(longer).size() + 40);
    entry_spec trailing = coded_entry("TRAILING.BIN", 4, 70000, 7);
    trailing.raw_data = encode_entry_data(trailing);
    trailing.raw_data->insert(trailing.raw_data->end(), 64, 0x55);
    entry_spec extended = coded_entry("EXTENDED.BIN", 1, 70000, 8);
    extended.extended_headers = {bytes_of("extra")};
    entry_spec unsupported = coded_entry("NEWER.BIN", 1, 100, 9);
    unsupported.needed_version = 9;
    entry_spec large = stored_entry("LARGE.BIN", "");
    large.data = text_data(std::size_t(6) << 20, 10);
    const entry_spec letters = alphabet_entry("LETTERS.BIN", 1, "abcdefghijklmnopqrstuvwxyz");
    const entry_spec digits = alphabet_entry("DIGITS.BIN", 3, "0123456789");
    entry_spec many[] = {coded_entry("A.BIN", 0, 70000, 11), coded_entry("B.BIN", 1, 80000, 12),
                         coded_entry("C.BIN", 2, 70000, 13), coded_entry("D.BIN", 3, 75000, 14),
                         coded_entry("E.BIN", 4, 90000, 15), coded_entry("EXISTS.TXT", 1, 500, 16)};
    return {
        {"every method, text, dates, modes, a file already there",
         {many[0], many[1], many[2], many[3], many[4], many[5], text, read_only, extended, unsupported, many[1]}},
        {"tables reused from the entry before, twice",
         {letters, entry_reusing_tables("R1.BIN"), entry_reusing_tables("R2.BIN"), digits,
          entry_reusing_tables("R3.BIN"), letters, digits, entry_reusing_tables("R4.BIN"), many[4]}},
        {"tree nodes reached through the code-length code",
         {letters, entry_with_long_position_codes("LONG.BIN"), constant_entry("CONST.BIN"),
          code_length_code_as_position_code("NODE.BIN")}},
        {"matches before the entry's start",
         {many[1], huffman_match_before_start("H.BIN"), many[4], fast_match_before_start("F.BIN"), many[0]}},
        {"a CRC error, then an entry larger than a decode ahead holds", {many[4], bad_crc, large, many[2], many[1]}},
        {"the next header inside the data", {many[1], trailing, many[2], many[3]}},
        {"data running past the next header", {many[2], longer, many[4], many[1]}},
        {"a fatal error in the middle",
         {many[0], many[1], entry_with_bad_code("BAD.BIN"), many[2], many[3], many[4]}},
    };
}

TEST(decode_ahead, four_threads_do_what_one_does) {
    for (const archive_case& c : archive_cases()) {
        const std::vector<std::uint8_t> archive = build_archive(archive_of(c.entries));
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"t"}, {"-q", "e"}, {"x"}, {"-i", "*.bin", "x"}}) {
            expect_same_runs(archive, command, std::string(c.label) + " " + command.back());
        }
    }
}

// A run cut short by the archive's end, in an entry's data or in a header,
// keeps every file made before.
TEST(decode_ahead, a_truncated_archive_leaves_what_one_thread_leaves) {
    const std::vector<std::uint8_t> archive = build_archive(archive_of(archive_cases()[0].entries));
    for (const std::size_t length : {archive.size() / 2, archive.size() - 20}) {
        const std::vector<std::uint8_t> cut(archive.begin(), archive.begin() + std::ptrdiff_t(length));
        expect_same_runs(cut, {"x"}, "cut at " + std::to_string(length));
    }
}

}  // namespace
