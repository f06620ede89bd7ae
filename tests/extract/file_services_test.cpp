#include "extract/file_services.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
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

}  // namespace
