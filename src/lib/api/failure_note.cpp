/*
 * Builds a failure's one-line text from its facts. what_failed picks the sentence from the code
 * and from whether an entry is known, sentence appends the offset and the system error's message,
 * and the note keeps the code and system error beside the text. For example, crc_mismatch in entry
 * a.txt at offset 100 with no system error reads "CRC error in entry a.txt at offset 100".
 */
#include "api/failure_note.hpp"

#include <new>
#include <system_error>

namespace oxv::detail {

namespace {

// " in entry NAME", or nothing for a failure of no entry.
std::string in_entry(const failure_facts& facts) {
    return facts.entry != nullptr ? " in entry " + facts.entry->stored_name : "";
}

// Used where file names an output rather than the archive.
std::string for_entry(const failure_facts& facts) {
    return facts.entry != nullptr ? " for entry " + facts.entry->stored_name : "";
}

// The value an entry's refusal is about.
std::string refused(const failure_facts& facts, int value) {
    // Without an entry there is no header the value came from, so the sentence stays bare, e.g.
    // "Unsupported method".
    if (facts.entry == nullptr) return "";
    std::string text(" ");
    text.append(std::to_string(value)).append(in_entry(facts));
    return text;
}

// The sentence up to the offset and the cause.
std::string what_failed(const failure_facts& facts) {
    const std::string file(facts.file);
    // A default header lets the cases below name entry fields without a null check; refused reads
    // them only when an entry is given.
    const entry_header no_entry;
    const entry_header& entry = facts.entry != nullptr ? *facts.entry : no_entry;
    switch (facts.code) {
        case error::cannot_open:
            // With an entry, file is the output being created; without one it is the archive, and
            // an empty name gives the sentence with no name.
            if (facts.entry != nullptr) return "Can't create " + file + for_entry(facts);
            return file.empty() ? "Can't open the archive" : "Can't open the archive " + file;
        case error::not_an_archive: return "Not an OXV archive: no main header in its first 25000 bytes";
        case error::invalid_comment_header: return "Invalid comment header: the main header is the end marker";
        case error::bad_header: return "Bad header: no marker, or larger than 2600 bytes";
        case error::header_crc: return "Header CRC error";
        case error::read_failure:
            // A system error means the read itself failed; none means the archive ran short of
            // bytes.
            return (facts.system_error != 0 ? "Can't read the archive" : "Unexpected end of the archive") +
                   in_entry(facts);
        case error::write_failure:
            return facts.entry != nullptr ? "Can't write entry " + entry.stored_name : "Can't write";
        case error::encrypted:
            return facts.entry != nullptr ? "Entry " + entry.stored_name + " is password encrypted" : "Encrypted";
        // For example, needed version 51 in entry x gives "Unsupported version 51 in entry x".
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
    // No failure gives no text.
    if (facts.code == error::none) return "";
    std::string text = what_failed(facts);
    // A negative offset means it is not known, so it is left out.
    if (facts.offset >= 0) text.append(" at offset ").append(std::to_string(facts.offset));
    // The errno text, e.g. ": No such file or directory" for ENOENT.
    if (facts.system_error != 0) text.append(": ").append(std::generic_category().message(facts.system_error));
    return text;
}

}  // namespace

// Building the text may run out of memory; the note then keeps the code and system error with an
// empty text rather than throwing.
failure_note::failure_note(const failure_facts& facts) noexcept : code_(facts.code), system_error_(facts.system_error) {
    try {
        text_ = sentence(facts);
    } catch (const std::bad_alloc&) {
        text_.clear();
    }
}

}  // namespace oxv::detail
