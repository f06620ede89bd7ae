// Names as a terminal that shows UTF-8 shows them: control characters and
// the invisible characters that change how the text around them reads show
// as '?', each in one column; every other character shows as it is.
#include <gtest/gtest.h>

#include "shown_text.hpp"

namespace {

TEST(without_controls, escapes_controls_and_invisible_characters) {
    const struct {
        const char* what;
        std::string text;
        std::string shown;
    } cases[] = {
        {"C0 and DEL", "A\x01\x1B\x7F" "B", "A???B"},
        {"C1", "A\xC2\x85" "B", "A?B"},
        {"right-to-left override", "RLO\xE2\x80\xAETXT.EXE", "RLO?TXT.EXE"},
        {"embeddings and pop", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "????"},
        {"isolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "????"},
        {"marks", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "???"},
        {"zero-width", "A\xE2\x80\x8B\xE2\x80\x8C\xE2\x80\x8D\xEF\xBB\xBF" "B", "A????B"},
        {"separators", "A\xE2\x80\xA8\xE2\x80\xA9" "B", "A??B"},
        // Their neighbours show: a hair space, the per-mille sign, U+2065,
        // U+FEFE, a no-break space, letters.
        {"neighbours", "\xE2\x80\x8A\xE2\x80\xB0\xE2\x81\xA5\xEF\xBB\xBE\xC2\xA0\xC3\xA9\xCE\x93",
         "\xE2\x80\x8A\xE2\x80\xB0\xE2\x81\xA5\xEF\xBB\xBE\xC2\xA0\xC3\xA9\xCE\x93"},
        {"cut short", "A\xE2\x80", "A\xE2\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(without_controls(c.text), c.shown) << c.what;
}

// Each escaped character takes one column, as the '?' it shows as.
TEST(without_controls, columns_of_a_name_with_an_override) {
    const console_stream utf8_terminal{nullptr, true, true};
    const std::string shown = ::shown(utf8_terminal, "RLO\xE2\x80\xAETXT.EXE");
    EXPECT_EQ(shown, "RLO?TXT.EXE");
    EXPECT_EQ(shown_width(utf8_terminal, shown), 11u);
}

}  // namespace
