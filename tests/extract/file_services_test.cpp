#include "posix/file_services.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/cli_harness.hpp"

using namespace oxv::detail;

namespace {

TEST(host_output_name, separators_drive_and_leading_slashes) {
    const struct {
        const char* stored;
        const char* host;
    } cases[] = {
        {"A.TXT", "A.TXT"},       {"DIR\\SUB\\F", "DIR/SUB/F"}, {"\\abs", "abs"}, {"\\\\\\x", "x"},
        {"C:\\x", "x"},           {"C:x", "x"},                 {"c:/y", "y"},    {"1:x", "1:x"},
        {"..\\..\\x", "../../x"}, {"", ""},                     {"\\", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(host_output_name(c.stored), c.host) << c.stored;
}

// One walk decides everything about a name before anything is created.
TEST(output_place, verdicts_of_names) {
    scratch_directory scratch;
    std::filesystem::create_directory(scratch.path + "/real");
    std::filesystem::create_directory_symlink("real", scratch.path + "/link");
    std::filesystem::create_symlink("nowhere", scratch.path + "/dangling");
    write_file(scratch.path + "/real/file", {1});
    const int directory = open(scratch.path.c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    using oxv::error;
    const struct {
        const char* name;
        error verdict;
    } cases[] = {
        {"x", error::none},
        {"real/x", error::none},
        {"real//x", error::none},
        {"a..b", error::none},
        {"..x/y", error::cannot_open},
        {"missing/x", error::cannot_open},
        {"real/file/x", error::cannot_open},  // a file where a directory should be
        {"", error::unsafe_path},
        {"..", error::unsafe_path},
        {"../x", error::unsafe_path},
        {"a/../x", error::unsafe_path},
        {"a/..", error::unsafe_path},
        {"real/../x", error::unsafe_path},
        {"link/x", error::unsafe_path},
        {"dangling/x", error::unsafe_path},
        {"link", error::output_exists},  // the name itself is tested for existence instead
        {"dangling", error::output_exists},
        {"real", error::output_exists},
        {"real/", error::output_exists},
        {"real/file", error::output_exists},
    };
    for (const auto& c : cases) EXPECT_EQ(output_place(directory, c.name, false).verdict(), c.verdict) << c.name;
    // A name longer than the file system holds is refused at once, not when
    // the file is named after its data were written.
    const std::string longest(std::size_t(pathconf(scratch.path.c_str(), _PC_NAME_MAX)), 'n');
    EXPECT_EQ(output_place(directory, longest, false).verdict(), error::none);
    EXPECT_EQ(output_place(directory, longest + "n", false).verdict(), error::cannot_open);
    EXPECT_EQ(output_place(directory, "real/" + longest + "n", false).verdict(), error::cannot_open);
    close(directory);
}

// output_path, the rule as text that writers of other containers take,
// agrees with the walk: the same verdict for each name, and the file of an
// accepted name lands in the directory its path names.
TEST(output_path, agrees_with_the_walk_below_a_directory) {
    using oxv::error;
    const struct {
        const char* name;
        error verdict;
        const char* path;
    } cases[] = {
        {"a/b", error::none, "a/b"},
        {"a//b", error::none, "a/b"},
        {"./a/./b", error::none, "a/b"},
        {"a..b/.c", error::none, "a..b/.c"},
        {"C:x", error::none, "C:x"},  // a drive prefix is output_name's to remove
        {"a/", error::output_exists, ""},
        {"a/.", error::output_exists, ""},
        {".", error::output_exists, ""},
        {"./", error::output_exists, ""},
        {"", error::unsafe_path, ""},
        {"/a", error::unsafe_path, ""},
        {"..", error::unsafe_path, ""},
        {"a/../b", error::unsafe_path, ""},
        {"a/..", error::unsafe_path, ""},
    };
    for (const auto& c : cases) {
        std::string path = "left over";
        EXPECT_EQ(oxv::output_path(c.name, path), c.verdict) << c.name;
        EXPECT_EQ(path, c.path) << c.name;
        scratch_directory scratch;
        const int directory = open(scratch.path.c_str(), O_PATH | O_DIRECTORY);
        ASSERT_GE(directory, 0);
        {
            const output_place place(directory, c.name, true);
            EXPECT_EQ(place.verdict(), c.verdict) << c.name;
            if (c.verdict == error::none) {
                const std::filesystem::path expected = std::filesystem::path(scratch.path) / c.path;
                EXPECT_EQ(place.leaf(), expected.filename().string()) << c.name;
                struct stat parent;
                struct stat named;
                ASSERT_EQ(fstat(place.parent(), &parent), 0);
                ASSERT_EQ(stat(expected.parent_path().c_str(), &named), 0) << c.name;
                EXPECT_EQ(parent.st_ino, named.st_ino) << c.name;
            }
        }
        close(directory);
    }
}

}  // namespace
