#include <gtest/gtest.h>

#include <filesystem>

#include "named_archives.hpp"
#include "support/cli_harness.hpp"

namespace {

TEST(complete_archive_name, forms) {
    scratch_directory scratch;
    const std::string d = scratch.path + "/";
    write_file(d + "upper.OXV", {});
    write_file(d + "both.oxv", {});
    write_file(d + "both.OXV", {});
    write_file(d + "carved", {});
    write_file(d + "carved.oxv", {});
    write_file(d + "f0001234", {});
    std::filesystem::create_directory(d + "folder");
    const struct {
        std::string typed;
        std::string used;
    } cases[] = {
        {d + "arc", d + "arc.oxv"},          // neither exists: the name tried
        {d + "arc.", d + "arc"},             // a trailing dot names a file without extension
        {d + "arc.zip", d + "arc.zip"},
        {d + "old.dir/arc", d + "old.dir/arc.oxv"},  // a dot in the directory part does not count
        {"c:arc", "c:arc.oxv"},
        {"..\\arc", "..\\arc.oxv"},
        {"", ".oxv"},
        {d + "upper", d + "upper.OXV"},      // only the upper-case file exists
        {d + "both", d + "both.oxv"},
        {d + "f0001234", d + "f0001234"},      // neither form exists, the name as given does
        {d + "carved", d + "carved.oxv"},      // the ".oxv" form comes first
        {d + "folder", d + "folder.oxv"},      // a directory is no archive
        {"/dev/null", "/dev/null"},
        {std::string(600, 'a'), std::string(600, 'a') + ".oxv"},  // never cut
    };
    for (const auto& c : cases) {
        EXPECT_EQ(complete_archive_name(c.typed.c_str()), c.used) << c.typed;
    }
}

}  // namespace
