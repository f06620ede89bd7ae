// The command line and the walk over the headers, end to end.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_fixtures.hpp"

namespace {

// The message every read past the end of an archive ends with, shared by the cases below.
const std::string read_failure = "Can't read file or unexpected end of file";

// Takes the first vector by value, appends the second and returns the result. This lets nested
// calls build padded or trailing byte sequences.
std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(command_line, usage_and_bad_commands) {
    scratch_directory scratch;
    const cli_result bare = run_oxvex(scratch.path, {});
    EXPECT_EQ(bare.status, 0);
    // The bare usage text runs to 19 lines, and its first six lines are compared exactly below.
    EXPECT_EQ(std::count(bare.output.begin(), bare.output.end(), '\n'), 19);
    const std::string commands =
              "Usage:  OXVEX archive[.oxv]    (list archive)\n"
              "        OXVEX e archive        (extract archive)\n"
              "        OXVEX l archive        (list archive)\n"
              "        OXVEX t archive        (test archive)\n"
              "        OXVEX x archive        (extract with pathnames)\n"
              "\n";
    EXPECT_EQ(bare.output.substr(0, commands.size()), commands);
    // Three operands are a command and its archives; without a command, the usage text.
    const cli_result three = run_oxvex(scratch.path, {"list", "arc", "more"});
    // Unlike the bare run, which exits with 0, an unknown first operand among three prints the
    // same usage but exits with 1.
    EXPECT_EQ(three.status, 1);
    EXPECT_EQ(three.output, bare.output);

    const struct {
        std::vector<std::string> arguments;
        std::string output;
    } cases[] = {
        {{"list", "arc"}, fatal_text("Bad OXVEX command: list")},
        {{"q", "arc"}, fatal_text("Bad OXVEX command: q")},
        {{"", "arc"}, fatal_text("Bad OXVEX command: ")},
        {{"t", "arc"}, fatal_text("Can't open arc.oxv")},
        {{"x"}, fatal_text("Can't open x.oxv")},  // one argument is always the archive
        {{"T", "dir.d"}, fatal_text("Can't open dir.d")},
    };
    // With two operands the first is taken as the command. The uppercase "T" is accepted, and a
    // name that already has an extension ("dir.d") is opened as given.
    for (const auto& c : cases) {
        const cli_result result = run_oxvex(scratch.path, c.arguments);
        EXPECT_EQ(result.output, c.output) << c.arguments[0];
        EXPECT_EQ(result.status, 1);
    }
}

// "Can't open" keeps its designed line; the system's cause follows on
// standard error, naming the archive.
TEST(command_line, cant_open_tells_the_cause_on_standard_error) {
    scratch_directory scratch;
    // The permissions are set explicitly, so the only unreadable file is locked.oxv, which has
    // every permission removed.
    std::filesystem::permissions(scratch.path, std::filesystem::perms::all);
    std::filesystem::create_directory(scratch.path + "/dir.d");
    write_file(scratch.path + "/locked.oxv", build_archive(archive_of({})));
    std::filesystem::permissions(scratch.path + "/locked.oxv", std::filesystem::perms::none);
    const struct {
        std::vector<std::string> arguments;
        std::string output;
        std::string errors;
    } cases[] = {
        {{"t", "arc"}, fatal_text("Can't open arc.oxv"), "oxvex: arc.oxv: No such file or directory\n"},
        {{"missing"}, fatal_text("Can't open missing.oxv"), "oxvex: missing.oxv: No such file or directory\n"},
        {{"T", "dir.d"}, fatal_text("Can't open dir.d"), "oxvex: dir.d: Is a directory\n"},
        {{"x", "locked"}, fatal_text("Can't open locked.oxv"), "oxvex: locked.oxv: Permission denied\n"},
        // -O puts the designed line on standard error, the cause after it.
        {{"-O", "e", "arc"}, "", fatal_text("Can't open arc.oxv") + "oxvex: arc.oxv: No such file or directory\n"},
        {{"--json", "t", "arc"}, "",
         "oxvex: Can't open arc.oxv\noxvex: arc.oxv: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        // The run must be one whose file permissions are enforced. A privileged process could open
        // locked.oxv anyway and the expected "Permission denied" would not appear.
        const cli_result result = run_oxvex(scratch.path, c.arguments, {.unprivileged = true});
        // JSON standard output is not compared; only its standard error and status are checked.
        if (c.arguments[0] != "--json") {
            EXPECT_EQ(result.output, c.output) << c.arguments.back();
        }
        EXPECT_EQ(result.errors, c.errors) << c.arguments.back();
        EXPECT_EQ(result.status, 1) << c.arguments.back();
    }
}

TEST(walk, empty_archive_under_each_command) {
    scratch_directory scratch;
    const auto archive = build_archive(archive_of({}));
    const struct {
        std::string command;
        std::string output;
    } cases[] = {
        {"l", "------------ ---------- ---------- ----- -----------------\n"
              "     0 files          0          0 0.000 95-03-12 10:20:30\n"},
        {"t", "    0 file(s)\n"},
        {"e", "    0 file(s)\n"},
        {"x", "    0 file(s)\n"},
    };
    for (const auto& c : cases) {
        // Every command accepts an archive with no entries and exits with 0. Only the listing
        // prints a header line and a totals line.
        const cli_result result = run_on(scratch, archive, {c.command, "arc"});
        EXPECT_EQ(result.output, c.output) << c.command;
        EXPECT_EQ(result.status, 0);
    }
}

// Where the main header can be found, and what ends the run when it cannot.
TEST(walk, main_header_search) {
    const auto archive = build_archive(archive_of({stored_entry("A.TXT", "abc")}));
    const std::string listed_a = "A.TXT";
    // These bytes start a candidate with the archive's marker but an impossible header size. The
    // search must skip it and keep looking.
    const std::vector<std::uint8_t> false_size = {0x60, 0xEA, 0x29, 0x0A};      // size 2601
    const std::vector<std::uint8_t> false_crc = {0x60, 0xEA, 0x01, 0x00, 0x55, 1, 2, 3, 4};
    const std::vector<std::uint8_t> empty_candidate = {0x60, 0xEA, 0, 0, 0, 0, 0, 0};
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string output_start;
        int status;
    } cases[] = {
        {"at offset 0", archive, listed_a, 0},
        {"behind 1000 bytes", concat(std::vector<std::uint8_t>(1000, 'J'), archive), listed_a, 0},
        {"behind 24990 bytes", concat(std::vector<std::uint8_t>(24990, 'J'), archive), listed_a, 0},
        {"behind 25000 bytes", concat(std::vector<std::uint8_t>(25000, 'J'), archive),
         fatal_text("arc.oxv is not an OXV archive"), 1},
        {"empty file", {}, fatal_text("arc.oxv is not an OXV archive"), 1},
        {"two bytes", {0x60, 0xEA}, fatal_text("arc.oxv is not an OXV archive"), 1},
        {"false markers first", concat(concat(concat({0x60, 0x60}, false_size), false_crc), archive), listed_a, 0},
        {"empty candidate", concat(empty_candidate, archive), fatal_text("Invalid comment header"), 1},
        {"candidate running past the end", {'J', 0x60, 0xEA, 0x10, 0x00, 1, 2, 3}, fatal_text(read_failure), 1},
        {"trailing bytes after the end marker", concat(archive, bytes_of("garbage")), listed_a, 0},
    };
    for (const auto& c : cases) {
        scratch_directory scratch;
        const cli_result result = run_on(scratch, c.bytes, {"l", "arc"});
        // Only the start of the output is compared, so the successful cases need just the first
        // listed name.
        EXPECT_EQ(result.output.substr(0, c.output_start.size()), c.output_start) << c.name;
        EXPECT_EQ(result.status, c.status) << c.name;
    }
}

// Damage after the main header ends the run with its message.
TEST(walk, damaged_headers) {
    // Each case damages one field of an otherwise valid single-entry archive. Every run must end
    // with exit status 1.
    const struct {
        const char* name;
        archive_spec archive;
        std::string output;
    } cases[] = {
        {"entry marker", [] {
             auto a = archive_of({stored_entry("A.TXT", "abc")});
             a.entries[0].marker = 0xEA61;
             return a;
         }(), fatal_text("Bad header")},
        {"basic size above 2600", [] {
             auto a = archive_of({stored_entry("A.TXT", "abc")});
             a.entries[0].basic_size = 2601;
             return a;
         }(), fatal_text("Bad header")},
        {"header CRC", [] {
             auto a = archive_of({stored_entry("A.TXT", "abc")});
             a.entries[0].header_crc = 0x12345678;
             return a;
         }(), fatal_text("Header CRC error!")},
        {"no end marker", [] {
             // Without an end marker, A.TXT is still listed in full before the walk reads past the
             // end.
             auto a = archive_of({stored_entry("A.TXT", "abc")});
             a.end_marker = false;
             return a;
         }(), "A.TXT                 3          3 1.000 95-03-12 10:20:30 352441C2 A--W B 0   \n" +
                  fatal_text(read_failure)},
    };
    for (const auto& c : cases) {
        scratch_directory scratch;
        const cli_result result = run_on(scratch, build_archive(c.archive), {"l", "arc"});
        EXPECT_EQ(result.output, c.output) << c.name;
        EXPECT_EQ(result.status, 1) << c.name;
    }
}

// Every prefix of an archive ends with a message or a listing, never a crash.
TEST(walk, every_truncation_ends_with_a_message) {
    auto archive = build_archive(archive_of({stored_entry("A.TXT", "abc"), stored_entry("B.TXT", "defg")}));
    // Tries every length from 0 up to one byte short of the whole archive, so each header and data
    // field is cut at each of its bytes.
    for (std::size_t length = 0; length < archive.size(); ++length) {
        scratch_directory scratch;
        const std::vector<std::uint8_t> prefix(archive.begin(), archive.begin() + std::ptrdiff_t(length));
        const cli_result result = run_on(scratch, prefix, {"t", "arc"});
        EXPECT_EQ(result.status, 1) << length;
        // Whatever the cut, the run fails and its output ends with a complete line.
        EXPECT_EQ(result.output.back(), '\n') << length;
    }
}

}  // namespace
