#include "shown_text.hpp"

namespace {

bool is_control_byte(unsigned char byte) { return byte < 0x20 || (byte >= 0x7F && byte <= 0x9F); }

bool is_continuation_byte(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

bool byte_in(std::string_view text, std::size_t at, unsigned char low, unsigned char high) {
    if (at >= text.size()) return false;
    const auto byte = static_cast<unsigned char>(text[at]);
    return byte >= low && byte <= high;
}

// The length in UTF-8 of the character at text[at] when it is a control
// character (U+0000-U+001F, U+007F, U+0080-U+009F) or one that shows
// nothing but changes how the text around it reads: the marks, embeddings,
// overrides and isolates of bidirectional text (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069), zero-width spaces and joiners (U+200B-U+200D,
// U+FEFF) and the line and paragraph separators (U+2028, U+2029), with which
// "RLO" + "TXT.EXE" shows as a name ending in ".TXT"; else 0.
std::size_t escaped_length(std::string_view text, std::size_t at) {
    if (byte_in(text, at, 0x00, 0x1F) || byte_in(text, at, 0x7F, 0x7F)) return 1;
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead == 0xC2 && byte_in(text, at + 1, 0x80, 0x9F)) return 2;
    if (lead == 0xD8 && byte_in(text, at + 1, 0x9C, 0x9C)) return 2;
    if (lead == 0xE2 && byte_in(text, at + 1, 0x80, 0x80) &&
        (byte_in(text, at + 2, 0x8B, 0x8F) || byte_in(text, at + 2, 0xA8, 0xAE))) {
        return 3;
    }
    if (lead == 0xE2 && byte_in(text, at + 1, 0x81, 0x81) && byte_in(text, at + 2, 0xA6, 0xA9)) return 3;
    if (lead == 0xEF && byte_in(text, at + 1, 0xBB, 0xBB) && byte_in(text, at + 2, 0xBF, 0xBF)) return 3;
    return 0;
}

}  // namespace

std::string without_controls(std::string_view utf8) {
    std::string text;
    text.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const std::size_t escaped = escaped_length(utf8, at);
        text += escaped > 0 ? '?' : utf8[at];
        at += escaped > 0 ? escaped : 1;
    }
    return text;
}

std::string shown(const console_stream& stream, std::string_view name) {
    if (stream.utf8) return without_controls(oxv::text_utf8(name, oxv::name_mode::utf8));
    std::string text(name);
    if (stream.terminal) {
        for (char& c : text) {
            if (is_control_byte(static_cast<unsigned char>(c))) c = '?';
        }
    }
    return text;
}

std::string shown_name(const console_stream& stream, const oxv::entry_header& header, oxv::name_form form,
                       oxv::name_mode mode) {
    if (stream.utf8) return shown(stream, oxv::name_utf8(header, form, mode));
    return shown(stream, form == oxv::name_form::bare ? header.bare_name() : std::string_view(header.stored_name));
}

std::size_t shown_width(const console_stream& stream, std::string_view text) {
    if (!stream.utf8) return text.size();
    std::size_t characters = 0;
    for (const char c : text) characters += is_continuation_byte(static_cast<unsigned char>(c)) ? 0 : 1;
    return characters;
}

std::string padded(const console_stream& stream, std::string text, std::size_t width) {
    const std::size_t taken = shown_width(stream, text);
    if (taken < width) text.append(width - taken, ' ');
    return text;
}
