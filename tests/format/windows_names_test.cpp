// The names a Windows host refuses, as rules on text alone, so that they are
// checked on every host.
#include <gtest/gtest.h>

#include "api/output_names.hpp"

using oxv::detail::unsafe_windows_output_name;

namespace {

TEST(unsafe_windows_output_name, names_windows_gives_another_meaning) {
    const char* const refused[] = {
        "CON", "con", "Con.txt", "dir/nul", "NUL.tar.gz", "aux/x", "prn", "COM1", "com9.log", "LPT1",
        "lpt9.", "CON .txt", "name.", "name ", "dir./x", "a:b", "a:stream:$DATA", "c:x", "a\\b",
        "tab\tname", "bell\x07", "a<b", "a>b", "a\"b", "a|b", "a?b", "a*b",
        // What every host refuses.
        "", "/abs", "../x", "a/../../x",
    };
    for (const char* name : refused) EXPECT_TRUE(unsafe_windows_output_name(name)) << name;
}

TEST(unsafe_windows_output_name, plain_names_pass) {
    const char* const accepted[] = {
        "CONSOLE", "CON1", "COM0", "COM10", "LPT", "xCON", "nul_x", "my.con", ".hidden", "a/./b", "dir/",
        "spaced name.txt", "a..b", "caf\xc3\xa9.txt",
    };
    for (const char* name : accepted) EXPECT_FALSE(unsafe_windows_output_name(name)) << name;
}

}  // namespace
