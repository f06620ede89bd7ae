#include "api/failure_note.hpp"

#include <new>
#include <string_view>
#include <system_error>

#include "oxv/oxv.hpp"

namespace oxv::detail {

namespace {

// UTF-8 text with each control character (U+0000-U+001F, U+007F-U+009F) as
// '?': a name in the sentence cannot move a terminal's cursor, clear its
// screen or change its colours when the sentence is printed.
std::string without_controls(std::string_view utf8) {
    std::string text;
    text.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        const auto byte = static_cast<unsigned char>(utf8[at]);
        const bool c1_control = byte == 0xC2 && at + 1 < utf8.size() &&
                                static_cast<unsigned char>(utf8[at + 1]) >= 0x80 &&
                                static_cast<unsigned char>(utf8[at + 1]) <= 0x9F;
        if (c1_control) ++at;  // U+0080-U+009F, two bytes
        text += byte < 0x20 || byte == 0x7F || c1_control ? '?' : utf8[at];
    }
    return text;
}

// The entry's stored path with '/' separators, as the interfaces give paths
// to their users, in the automatic name mode: code page 437 unless it is
// UTF-8 already, so that the sentence is UTF-8 whatever bytes the name holds.
std::string entry_name(const entry_header& entry) {
    return without_controls(with_slashes(name_utf8(entry, name_form::stored_path, name_mode::automatic)));
}

// A text of the host, a path (the archive's, an output's) or the system's
// message, as UTF-8: bytes that form none as U+FFFD.
std::string host_text(std::string_view text) { return without_controls(text_utf8(text, name_mode::utf8)); }

// " in entry NAME", or nothing for a failure of no entry.
std::string in_entry(const failure_facts& facts) {
    return facts.entry != nullptr ? " in entry " + entry_name(*facts.entry) : "";
}

std::string for_entry(const failure_facts& facts) {
    return facts.entry != nullptr ? " for entry " + entry_name(*facts.entry) : "";
}

// The value an entry's refusal is about.
std::string refused(const failure_facts& facts, int value) {
    if (facts.entry == nullptr) return "";
    std::string text(" ");
    text.append(std::to_string(value)).append(in_entry(facts));
    return text;
}

// The sentence up to the offset and the cause.
std::string what_failed(const failure_facts& facts) {
    const std::string file = host_text(facts.file);
    const entry_header no_entry;
    const entry_header& entry = facts.entry != nullptr ? *facts.entry : no_entry;
    switch (facts.code) {
        case error::cannot_open:
            if (facts.entry != nullptr) return "Can't create " + file + for_entry(facts);
            return file.empty() ? "Can't open the archive" : "Can't open the archive " + file;
        case error::not_an_archive: return "Not an OXV archive: no main header in its first 25000 bytes";
        case error::invalid_comment_header: return "Invalid comment header: the main header is the end marker";
        case error::bad_header: return "Bad header: no marker, or larger than 2600 bytes";
        case error::header_crc: return "Header CRC error";
        case error::read_failure:
            return (facts.system_error != 0 ? "Can't read the archive" : "Unexpected end of the archive") +
                   in_entry(facts);
        case error::write_failure:
            return facts.entry != nullptr ? "Can't write entry " + entry_name(entry) : "Can't write";
        case error::encrypted:
            return facts.entry != nullptr ? "Entry " + entry_name(entry) + " is password encrypted" : "Encrypted";
        case error::unsupported_version: return "Unsupported version" + refused(facts, entry.needed_version);
        case error::unsupported_method: return "Unsupported method" + refused(facts, entry.method);
        case error::unsupported_file_type: return "Unsupported file type" + refused(facts, entry.file_type);
        case error::unsafe_path: return "Unsafe output name " + file + for_entry(facts);
        case error::output_exists: return "Output " + file + " exists" + for_entry(facts);
        case error::kept_file: return "Output " + file + " is a kept file" + for_entry(facts);
        case error::crc_mismatch: return "CRC error" + in_entry(facts);
        default: return message(facts.code) + in_entry(facts);
    }
}

std::string sentence(const failure_facts& facts) {
    if (facts.code == error::none) return "";
    std::string text = what_failed(facts);
    if (facts.offset >= 0) text.append(" at offset ").append(std::to_string(facts.offset));
    if (facts.system_error != 0) {
        text.append(": ").append(host_text(std::generic_category().message(facts.system_error)));
    }
    return text;
}

}  // namespace

failure_note::failure_note(const failure_facts& facts) noexcept : code_(facts.code), system_error_(facts.system_error) {
    try {
        text_ = sentence(facts);
    } catch (const std::bad_alloc&) {
        text_.clear();
    }
}

}  // namespace oxv::detail
