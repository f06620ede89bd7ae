#include "shown_text.hpp"

namespace {

bool is_control_byte(unsigned char byte) { return byte < 0x20 || (byte >= 0x7F && byte <= 0x9F); }

}  // namespace

std::string shown(const console_stream& stream, std::string_view name) {
    std::string text(name);
    if (stream.terminal) {
        for (char& c : text) {
            if (is_control_byte(static_cast<unsigned char>(c))) c = '?';
        }
    }
    return text;
}
