// Output names with the capitals of MS-DOS names lowered: that system stored
// each name in capitals, which today's systems show as shouting; a name that
// holds a lower-case letter of its own was written by another system, and is
// kept as it is.
#include <string_view>
#include <vector>

#include "oxv/oxv.hpp"

namespace oxv {

namespace {

enum class letter_case { none, capital, lower };

bool in_range(char byte, unsigned char low, unsigned char high) {
    const auto value = static_cast<unsigned char>(byte);
    return value >= low && value <= high;
}

// The case of the character whose UTF-8 starts at text: A-Z, U+00C0-U+00DE
// and U+0391-U+03A9 are capitals; a-z, U+00E0-U+00FE and U+03B1-U+03C9
// lower-case letters; "×", "÷" and the unassigned U+03A2 neither.
letter_case case_at(std::string_view text) {
    if (in_range(text[0], 'A', 'Z')) return letter_case::capital;
    if (in_range(text[0], 'a', 'z')) return letter_case::lower;
    if (text.size() < 2) return letter_case::none;
    const char lead = text[0];
    const char next = text[1];
    if (lead == '\xC3' && next != '\x97' && next != '\xB7') {
        if (in_range(next, 0x80, 0x9E)) return letter_case::capital;
        if (in_range(next, 0xA0, 0xBE)) return letter_case::lower;
    }
    if (lead == '\xCE' && in_range(next, 0x91, 0xA9) && next != '\xA2') return letter_case::capital;
    if ((lead == '\xCE' && in_range(next, 0xB1, 0xBF)) || (lead == '\xCF' && in_range(next, 0x80, 0x89))) {
        return letter_case::lower;
    }
    return letter_case::none;
}

// Lowers the capital at text[at], which keeps its length in UTF-8: the
// lower-case letters lie 0x20 code points above their capitals.
void lower_at(std::string& text, std::size_t at) {
    const auto next = static_cast<unsigned char>(at + 1 < text.size() ? text[at + 1] : 0);
    if (static_cast<unsigned char>(text[at]) < 0x80) {
        text[at] = char(text[at] + ('a' - 'A'));
    } else if (text[at] == '\xCE' && next >= 0xA0) {  // U+03A0-U+03A9 become U+03C0-U+03C9
        text[at] = '\xCF';
        text[at + 1] = char(next - 0x20);
    } else {
        text[at + 1] = char(next + 0x20);
    }
}

// The case of the letter at name[at]; under raw only A-Z and a-z count.
letter_case case_in(std::string_view name, std::size_t at, bool raw) {
    return raw && static_cast<unsigned char>(name[at]) >= 0x80 ? letter_case::none : case_at(name.substr(at));
}

// Calls visit with the index, start and end of each '/'-separated component
// of a host path.
template <class Visit>
void for_each_component(const std::string& name, Visit visit) {
    std::size_t start = 0;
    for (std::size_t index = 0;; ++index) {
        const std::size_t slash = name.find('/', start);
        const std::size_t end = slash == std::string::npos ? name.size() : slash;
        visit(index, start, end);
        if (slash == std::string::npos) return;
        start = slash + 1;
    }
}

// Which components of the output name lower_case lowers: under it, each of
// a native-host name that holds no lower-case letter of its own, as each
// name of an MS-DOS path was stored in capitals or not.
std::vector<bool> lowered_components(const entry_header& header, const std::string& name, const output_naming& naming) {
    const bool applies = naming.lower_case && header.host_os == native_host;
    const bool raw = naming.mode == name_mode::raw;
    std::vector<bool> lowered;
    for_each_component(name, [&](std::size_t, std::size_t start, std::size_t end) {
        bool holds_lower_case = false;
        for (std::size_t at = start; at < end && !holds_lower_case; ++at) {
            holds_lower_case = case_in(name, at, raw) == letter_case::lower;
        }
        lowered.push_back(applies && !holds_lower_case);
    });
    return lowered;
}

// The name with the capitals of the components marked lowered; the marks
// are those of the name as created, whose components these are in another
// mode.
std::string with_components_lowered(std::string name, const std::vector<bool>& lowered, bool raw) {
    for_each_component(name, [&](std::size_t index, std::size_t start, std::size_t end) {
        if (index >= lowered.size() || !lowered[index]) return;
        for (std::size_t at = start; at < end; ++at) {
            if (case_in(name, at, raw) == letter_case::capital) lower_at(name, at);
        }
    });
    return name;
}

}  // namespace

std::string extraction_directory::output_name(const entry_header& header, name_form form, const output_naming& naming) {
    const std::string name = output_name(header, form, naming.mode);
    return with_components_lowered(name, lowered_components(header, name, naming), naming.mode == name_mode::raw);
}

std::string extraction_directory::stored_bytes_output_name(const entry_header& header, name_form form,
                                                           const output_naming& naming) {
    const std::string named = output_name(header, form, naming.mode);
    return with_components_lowered(output_name(header, form, name_mode::raw), lowered_components(header, named, naming),
                                   true);
}

}  // namespace oxv
