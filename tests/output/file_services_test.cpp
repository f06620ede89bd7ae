/*
 * Checks how stored archive names become host paths and which of them may be written.
 * host_output_name turns backslashes into slashes and drops a letter drive and leading separators,
 * while a digit before the colon stays. is_safe_output_name refuses empty names, any '..'
 * component and paths through a symbolic link to a directory.
 */
#include "output/file_services.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/cli_harness.hpp"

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
    const std::string old = std::filesystem::current_path();
    // The names are relative, so they resolve inside the scratch directory holding "real" and the
    // link to it; the old directory is restored at the end.
    ASSERT_EQ(chdir(scratch.path.c_str()), 0);
    std::filesystem::create_directory("real");
    std::filesystem::create_directory_symlink("real", "link");
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"x", true},       {"real/x", true},     {"missing/x", true}, {"a..b", true},   {"..x/y", true},
        {"", false},       {"..", false},        {"../x", false},     {"a/../x", false}, {"a/..", false},
        {"link/x", false}, {"real/../x", false}, {"link", true},  // the name itself is tested for existence instead
    };
    for (const auto& c : cases) EXPECT_EQ(is_safe_output_name(c.name), c.safe) << c.name;
    ASSERT_EQ(chdir(old.c_str()), 0);
}

}  // namespace
