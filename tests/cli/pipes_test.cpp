// Archives that cannot seek: standard input as "-", a FIFO, /dev/stdin, a
// descriptor's name; each read forward only with the output of a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "cli_fixtures.hpp"

namespace {

namespace fs = std::filesystem;

entry_spec entry_with_method(const std::string& name, std::size_t size, std::uint8_t method) {
    entry_spec entry = stored_entry(name, "");
    for (std::size_t i = 0; i < size; ++i) entry.data.push_back(std::uint8_t("pipes and FIFOs "[i % 16] + i / 4096));
    entry.method = method;
    return entry;
}

// Leading bytes, every method, an entry large enough to be read in many
// pieces, one refused and one with a CRC error, so that stepping over data
// and the verdicts all happen on the forward-only input.
std::vector<std::uint8_t> mixed_archive() {
    archive_spec archive = archive_of({entry_with_method("STORED.BIN", 100000, 0),
                                       entry_with_method("DIR\\ONE.BIN", 60000, 1),
                                       entry_with_method("FOUR.BIN", 70000, 4)});
    entry_spec locked = entry_with_method("LOCKED.BIN", 3000, 0);
    locked.flags = 0x01;
    entry_spec wrong = entry_with_method("WRONG.BIN", 5000, 2);
    wrong.file_crc = 1234;
    archive.entries.push_back(locked);
    archive.entries.push_back(wrong);
    archive.leading_bytes.assign(3000, 0x60);
    return build_archive(archive);
}

TEST(pipes, standard_input_reads_as_the_file_does) {
    scratch_directory scratch;
    const auto bytes = mixed_archive();
    write_file(scratch.path + "/arc.oxv", bytes);
    for (const std::string command : {"l", "t", "x"}) {
        for (const std::string threads : {"-j1", "-j2"}) {
            fs::remove_all(scratch.path + "/DIR");
            for (const char* name : {"STORED.BIN", "FOUR.BIN", "WRONG.BIN"}) fs::remove(scratch.path + "/" + name);
            const cli_result from_file = run_oxvex(scratch.path, {threads, "-p", command, "arc"});
            fs::remove_all(scratch.path + "/DIR");
            for (const char* name : {"STORED.BIN", "FOUR.BIN", "WRONG.BIN"}) fs::remove(scratch.path + "/" + name);
            const cli_result piped =
                run_oxvex(scratch.path, {threads, "-p", command, "-"}, {.piped_input = bytes});
            EXPECT_EQ(piped.output, from_file.output) << command << threads;
            EXPECT_EQ(piped.errors, from_file.errors) << command << threads;
            EXPECT_EQ(piped.status, from_file.status) << command << threads;
            EXPECT_EQ(piped.status, command == "l" ? 0 : 1);
        }
    }
    EXPECT_EQ(read_file(scratch.path + "/DIR/ONE.BIN"), entry_with_method("", 60000, 1).data);
}

// A FIFO, /dev/stdin and a descriptor's name carry no ".oxv": opened as
// named. A pipe that carries no archive is told as any other file.
TEST(pipes, names_that_cannot_seek) {
    scratch_directory scratch;
    const auto bytes = build_archive(archive_of({stored_entry("A.TXT", "abc")}));
    write_file(scratch.path + "/arc.oxv", bytes);
    const std::string expected = run_oxvex(scratch.path, {"t", "arc"}).output;
    ASSERT_EQ(mkfifo((scratch.path + "/fifo").c_str(), 0600), 0);
    const struct {
        std::string script;
        std::string output;
    } cases[] = {
        {"cat arc.oxv > fifo & exec \"$0\" t fifo", expected},
        {"cat arc.oxv | exec \"$0\" t /dev/stdin", expected},
        {"exec \"$0\" t /dev/stdin < arc.oxv", expected},
        {"exec 3< arc.oxv; exec \"$0\" t /dev/fd/3", expected},
        {"echo not an archive | exec \"$0\" t -", fatal_text("- is not an OXV archive")},
        {"exec \"$0\" t - < /dev/null", fatal_text("- is not an OXV archive")},
    };
    for (const auto& c : cases) {
        const cli_result result = run_shell(scratch.path, c.script);
        EXPECT_EQ(result.output, c.output) << c.script;
    }
}

}  // namespace
