#include "shown_text.hpp"

namespace {

bool is_control_byte(unsigned char byte) { return byte < 0x20 || (byte >= 0x7F && byte <= 0x9F); }

bool is_continuation_byte(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

}  // namespace

std::string without_controls(std::string_view utf8) {
    std::string text;
    text.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        const auto byte = static_cast<unsigned char>(utf8[at]);
        const bool c1_control = byte == 0xC2 && at + 1 < utf8.size() &&
                                static_cast<unsigned char>(utf8[at + 1]) <= 0x9F &&
                                is_continuation_byte(static_cast<unsigned char>(utf8[at + 1]));
        if (c1_control) ++at;  // U+0080-U+009F, two bytes
        text += byte < 0x20 || byte == 0x7F || c1_control ? '?' : utf8[at];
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
