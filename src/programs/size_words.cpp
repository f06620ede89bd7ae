#include "size_words.hpp"

namespace {

// The power of two a size's suffix stands for: none, K, M or G in either
// case; -1 for any other.
int suffix_shift(std::string_view suffix) {
    if (suffix.empty()) return 0;
    if (suffix.size() != 1) return -1;
    switch (suffix[0]) {
        case 'k': case 'K': return 10;
        case 'm': case 'M': return 20;
        case 'g': case 'G': return 30;
        default: return -1;
    }
}

}  // namespace

std::optional<std::uint64_t> size_in_bytes(std::string_view text, std::uint64_t most) {
    std::uint64_t size = 0;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && size <= most) {
        size = size * 10 + std::uint64_t(text[digits++] - '0');
    }
    const int shift = suffix_shift(text.substr(digits));
    if (digits == 0 || shift < 0 || size == 0 || size > (most >> shift)) return std::nullopt;
    return size << shift;
}
