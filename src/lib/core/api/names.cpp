// Names and comments of an archive as UTF-8. The native host wrote them in
// code page 437; newer tools write UTF-8 in the same bytes.
#include <cctype>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "oxv/oxv.hpp"

namespace oxv {

namespace {

// The characters of code page 437 from 0x80 on, as Unicode code points.
constexpr char16_t code_page_437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// A code point of the Basic Multilingual Plane, at least 0x80, as UTF-8.
void append_utf8(std::string& out, char16_t code) {
    if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
    } else {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
    }
    out += char(0x80 | (code & 0x3F));
}

constexpr char16_t replacement_character = 0xFFFD;

bool in_range(char byte, unsigned low, unsigned high) {
    const auto value = static_cast<unsigned char>(byte);
    return value >= low && value <= high;
}

// The length of the well-formed UTF-8 sequence at the start of text, or 0:
// no overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t sequence_length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return 1;
    // The range of the second byte and the length, by the lead byte.
    unsigned low = 0x80, high = 0xBF;
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0 || length > text.size() || !in_range(text[1], low, high)) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!in_range(text[i], 0x80, 0xBF)) return 0;
    }
    return length;
}

// Whether the text is well-formed UTF-8 with a sequence of two bytes or more.
bool multi_byte_utf8(std::string_view text) {
    bool multi_byte = false;
    while (!text.empty()) {
        const std::size_t length = sequence_length(text);
        if (length == 0) return false;
        multi_byte = multi_byte || length > 1;
        text.remove_prefix(length);
    }
    return multi_byte;
}

std::string from_code_page_437(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            append_utf8(out, code_page_437_high[byte - 0x80]);
        }
    }
    return out;
}

// The code point of a well-formed sequence of the given length.
char32_t code_point(std::string_view sequence) {
    constexpr unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t code = static_cast<unsigned char>(sequence[0]) & lead_bits[sequence.size()];
    for (std::size_t i = 1; i < sequence.size(); ++i) code = (code << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
    return code;
}

// The byte of code page 437 that shows the code point, or -1 when none does.
int code_page_437_byte(char32_t code) {
    if (code < 0x80) return int(code);
    for (std::size_t i = 0; i < std::size(code_page_437_high); ++i) {
        if (code_page_437_high[i] == code) return int(0x80 + i);
    }
    return -1;
}

std::string from_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = sequence_length(text);
        if (length == 0) {
            append_utf8(out, replacement_character);
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return out;
}

}  // namespace

std::optional<name_mode> name_mode_named(std::string_view word) {
    for (std::size_t mode = 0; mode < name_mode_words.size(); ++mode) {
        if (word == name_mode_words[mode]) return static_cast<name_mode>(mode);
    }
    return std::nullopt;
}

bool is_archive_file_name(std::string_view file_name) {
    constexpr std::string_view suffix = ".oxv";
    if (file_name.size() < suffix.size()) return false;
    const std::string_view end = file_name.substr(file_name.size() - suffix.size());
    for (std::size_t at = 0; at < suffix.size(); ++at) {
        if (std::tolower(static_cast<unsigned char>(end[at])) != suffix[at]) return false;
    }
    return true;
}

std::string text_utf8(std::string_view text, name_mode mode) {
    switch (mode) {
        case name_mode::automatic: return multi_byte_utf8(text) ? std::string(text) : from_code_page_437(text);
        case name_mode::cp437: return from_code_page_437(text);
        case name_mode::utf8: return from_utf8(text);
        case name_mode::raw: break;
    }
    return std::string(text);
}

std::string name_utf8(const entry_header& header, name_form form, name_mode mode) {
    if (mode == name_mode::automatic) mode = multi_byte_utf8(header.stored_name) ? name_mode::utf8 : name_mode::cp437;
    return text_utf8(form == name_form::bare ? header.bare_name() : std::string_view(header.stored_name), mode);
}

std::optional<std::string> text_cp437(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    while (!utf8.empty()) {
        const std::size_t length = sequence_length(utf8);
        const int byte = length == 0 ? -1 : code_page_437_byte(code_point(utf8.substr(0, length)));
        if (byte < 0) return std::nullopt;
        out += char(byte);
        utf8.remove_prefix(length);
    }
    return out;
}

}  // namespace oxv
