/*
 * In-place helpers on 0-terminated texts: a bounded copy, a directory-prefix length, and character
 * rewrites that each walk up to the terminator.
 */
#include "common/text_helpers.hpp"

void copy_bounded(char* destination, const char* source, std::size_t size) {
    std::size_t i = 0;
    for (; i + 1 < size && source[i] != '\0'; ++i) destination[i] = source[i];
    destination[i] = '\0';
}

std::size_t split_path(const char* path) {
    std::size_t prefix = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i) {
        // The prefix keeps its separator: "a/b:c" gives 4, "C:x" gives 2.
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':') prefix = i + 1;
    }
    return prefix;
}

void uppercase_text(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text >= 'a' && *text <= 'z') *text = char(*text - 'a' + 'A');
    }
}

void strip_high_bit(char* text) {
    // Clearing bit 7 folds every byte into 0 to 127.
    for (; *text != '\0'; ++text) *text = char(*text & 0x7F);
}

void slashes_to_backslashes(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text == '/') *text = '\\';
    }
}
