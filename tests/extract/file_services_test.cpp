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

TEST(is_safe_output_name, dot_dot_empty_and_linked_directories) {
    scratch_directory scratch;
    std::filesystem::create_directory(scratch.path + "/real");
    std::filesystem::create_directory_symlink("real", scratch.path + "/link");
    const int directory = open(scratch.path.c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"x", true},       {"real/x", true},     {"missing/x", true}, {"a..b", true},   {"..x/y", true},
        {"", false},       {"..", false},        {"../x", false},     {"a/../x", false}, {"a/..", false},
        {"link/x", false}, {"real/../x", false}, {"link", true},  // the name itself is tested for existence instead
    };
    for (const auto& c : cases) EXPECT_EQ(is_safe_output_name(directory, c.name), c.safe) << c.name;
    close(directory);
}

}  // namespace
