/*
 * Maps each error code to text and to a category. error_name gives the enumerator's own
 * identifier, error_group sorts the errors into the groups a caller can act on, group_name names a
 * group, and outcome_name gives the word a report shows for what became of an entry, falling back
 * on error_name. Each is a switch over an enum whose cases all return, so only a value cast in
 * from outside the enumerators reaches the fallback after the switch.
 */
#include "oxv/types.hpp"

namespace oxv {

// The identifier spelled as in the code, for logs and machine-read reports; message() gives the
// prose a user sees.
const char* error_name(error code) {
    switch (code) {
        case error::none: return "none";
        case error::cannot_open: return "cannot_open";
        case error::not_an_archive: return "not_an_archive";
        case error::invalid_comment_header: return "invalid_comment_header";
        case error::bad_header: return "bad_header";
        case error::header_crc: return "header_crc";
        case error::read_failure: return "read_failure";
        case error::bad_huffman_code: return "bad_huffman_code";
        case error::out_of_memory: return "out_of_memory";
        case error::write_failure: return "write_failure";
        case error::unsupported_version: return "unsupported_version";
        case error::encrypted: return "encrypted";
        case error::unsupported_method: return "unsupported_method";
        case error::unsupported_file_type: return "unsupported_file_type";
        case error::unsafe_path: return "unsafe_path";
        case error::output_exists: return "output_exists";
        case error::crc_mismatch: return "crc_mismatch";
        case error::misuse: return "misuse";
        case error::entry_too_large: return "entry_too_large";
        case error::skipped_damage: return "skipped_damage";
        case error::further_archive: return "further_archive";
        case error::kept_file: return "kept_file";
    }
    // Reached only by a value outside the enumerators.
    return "unknown";
}

// Each switch names every error, so that the compiler tells of a new one
// left out of a group.
group error_group(error code) {
    switch (code) {
        case error::none: return group::none;
        case error::not_an_archive:
        case error::invalid_comment_header:
        case error::bad_header:
        case error::header_crc:
        case error::skipped_damage:
        // skipped_damage and further_archive sit here although ends_archive lets reading go on
        // past them: the group tells what kind of trouble it was, not whether reading stops.
        case error::further_archive: return group::damaged_archive;
        case error::read_failure:
        case error::bad_huffman_code:
        // crc_mismatch counts as damaged data here, yet is_damage leaves it out, so salvage mode
        // does not treat it as damage to resynchronise past.
        case error::crc_mismatch: return group::damaged_data;
        case error::unsupported_version:
        case error::encrypted:
        case error::unsupported_method:
        case error::unsupported_file_type: return group::unsupported;
        case error::unsafe_path:
        case error::output_exists:
        case error::kept_file: return group::output;
        case error::cannot_open:
        case error::out_of_memory:
        case error::write_failure: return group::system;
        case error::entry_too_large: return group::limit;
        case error::misuse: return group::misuse;
    }
    // A value outside the enumerators is taken as misuse of the library.
    return group::misuse;
}

const char* group_name(group value) {
    switch (value) {
        case group::none: return "none";
        case group::damaged_archive: return "damaged_archive";
        case group::damaged_data: return "damaged_data";
        case group::unsupported: return "unsupported";
        case group::output: return "output";
        case group::system: return "system";
        case group::limit: return "limit";
        case group::misuse: return "misuse";
    }
    // Reached only by a value outside the group enumerators.
    return "unknown";
}

// Several errors of an entry come to one outcome: the report says what
// became of the entry, and the error's message says why.
const char* outcome_name(error code) {
    switch (code) {
        case error::none: return "ok";
        case error::crc_mismatch: return "crc_error";
        case error::bad_huffman_code:
        case error::read_failure: return "damaged";
        case error::unsupported_version:
        case error::unsupported_method:
        case error::unsupported_file_type: return "unsupported";
        case error::entry_too_large: return "too_large";
        case error::output_exists: return "exists_skipped";
        case error::kept_file: return "archive_skipped";
        // Errors with no report word of their own, such as encrypted or unsafe_path, show under
        // their error_name, so an encrypted entry reports "encrypted".
        default: return error_name(code);
    }
}

}  // namespace oxv
