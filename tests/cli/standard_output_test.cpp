// -O: the selected entries' bytes on standard output in archive order, every
// line on standard error, the exit status as for E and X.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_fixtures.hpp"

namespace {

namespace fs = std::filesystem;

archive_spec three_entries() {
    entry_spec packed = stored_entry("DIR\\PACKED.BIN", "");
    for (int i = 0; i < 50000; ++i) packed.data.push_back(std::uint8_t("packed "[i % 7]));
    packed.method = 1;
    entry_spec text = stored_entry("NOTE.TXT", "caf\xe9\n");
    text.file_type = 1;
    entry_spec locked = stored_entry("LOCKED", "secret");
    locked.flags = 0x01;
    return archive_of({stored_entry("A.TXT", "first\n"), packed, locked, text});
}

TEST(standard_output, bytes_out_lines_to_standard_error) {
    scratch_directory scratch;
    const archive_spec archive = three_entries();
    write_file(scratch.path + "/arc.oxv", build_archive(archive));
    std::string all_bytes = "first\n";
    all_bytes.append(archive.entries[1].data.begin(), archive.entries[1].data.end());
    all_bytes += "caf\x69\n";  // a text entry loses bit 7, as its file would
    const cli_result result = run_oxvex(scratch.path, {"-O", "-q", "x", "arc"});
    EXPECT_EQ(result.output, all_bytes);
    EXPECT_EQ(result.errors, "Extracting A.TXT                      CRC OK\n"
                             "Extracting DIR/PACKED.BIN             CRC OK\n"
                             "File is password encrypted, Skipped LOCKED\n"
                             "Extracting NOTE.TXT                   CRC OK\n"
                             "    3 file(s)\n" +
                                 fatal_text("Found     1 error(s)!"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path), fs::directory_iterator()), 1);  // arc.oxv alone

    // With -i one file; E names it by its bare name. Nothing is checked
    // against the directory: a name that exists there is no matter.
    write_file(scratch.path + "/PACKED.BIN", bytes_of("old"));
    const cli_result one = run_oxvex(scratch.path, {"e", "arc", "-Oqi", "*packed*"});
    EXPECT_EQ(one.output, std::string(archive.entries[1].data.begin(), archive.entries[1].data.end()));
    EXPECT_EQ(one.errors, "Extracting PACKED.BIN                 CRC OK\n    1 file(s)\n");
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(read_file(scratch.path + "/PACKED.BIN"), bytes_of("old"));
}

TEST(standard_output, errors_and_misuse) {
    scratch_directory scratch;
    entry_spec wrong = stored_entry("WRONG", "bytes");
    wrong.file_crc = 7;
    const auto bytes = build_archive(archive_of({wrong}));
    write_file(scratch.path + "/arc.oxv", bytes);
    write_file(scratch.path + "/cut.oxv", {bytes.begin(), bytes.end() - 6});
    const struct {
        std::vector<std::string> arguments;
        std::string output;
        std::string errors;
    } cases[] = {
        // A CRC error still hands out the bytes, as a file would keep them.
        {{"-O", "-q", "e", "arc"}, "bytes", "Extracting WRONG                      CRC error!\n    1 file(s)\n" +
                                                fatal_text("Found     1 error(s)!")},
        // Bytes out are out: those read before the archive ended stay written.
        {{"-O", "-q", "e", "cut"}, "byt",
         "Extracting WRONG                      " + fatal_text("Can't read file or unexpected end of file") +
             "oxvex: the archive is damaged; --salvage may recover more of it\n"},
        {{"-O", "-q", "e", "missing"}, "",
         fatal_text("Can't open missing.oxv") + "oxvex: missing.oxv: No such file or directory\n"},
        {{"-O", "q", "arc"}, "", fatal_text("Bad OXVEX command: q")},
        {{"-O", "t", "arc"}, "", "oxvex: -O goes with e and x\n"},
        {{"-O", "arc"}, "", "oxvex: -O goes with e and x\n"},
    };
    for (const auto& c : cases) {
        const cli_result result = run_oxvex(scratch.path, c.arguments);
        EXPECT_EQ(result.output, c.output) << c.arguments[2];
        EXPECT_EQ(result.errors, c.errors) << c.arguments[2];
        EXPECT_EQ(result.status, 1);
    }
}

}  // namespace
