// Several entries at once: whatever the archive, -j 4 and the default print,
// return and write exactly what -j 1 does. Each archive is built to break one
// of the things a decode ahead must prove before its result is used. Most
// entries are large enough that every one after the first may be decoded
// ahead; which of them a run takes decoded ahead depends on timing, so the
// library's tests (tests/ahead) decode every entry of these archives ahead
// one by one and hold each proved result to the walk's.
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
