/*
 * Gives each error the message a user reads, one fixed string per enumerator, while error_name
 * gives the identifier and outcome_name the report word. The strings are static, so a caller may
 * keep the pointer.
 */
#include "oxv/types.hpp"

namespace oxv {

const char* message(error code) {
    switch (code) {
        case error::none: return "OK";
        case error::cannot_open: return "Can't open";
        case error::not_an_archive: return "Not an OXV archive";
        case error::invalid_comment_header: return "Invalid comment header";
        case error::bad_header: return "Bad header";
        // Kept apart from the entry's "CRC error!" below, so a user can tell a damaged header from
        // damaged entry data.
        case error::header_crc: return "Header CRC error!";
        // One message covers both a source read that failed and a file that ended early.
        case error::read_failure: return "Can't read file or unexpected end of file";
        case error::bad_huffman_code: return "Bad Huffman code";
        case error::out_of_memory: return "Out of memory";
        case error::write_failure: return "Can't write file. Disk full?";
        case error::unsupported_version: return "Unsupported version";
        case error::encrypted: return "File is password encrypted";
        case error::unsupported_method: return "Unsupported method";
        case error::unsupported_file_type: return "Unsupported file type";
        case error::unsafe_path: return "Unsafe path";
        case error::output_exists: return "Output exists";
        case error::crc_mismatch: return "CRC error!";
        case error::misuse: return "Invalid use of the library";
        case error::entry_too_large: return "Entry larger than the size limit";
        case error::skipped_damage: return "Damaged bytes skipped";
        case error::further_archive: return "Further archive";
        case error::kept_file: return "Output name holds a kept file";
    }
    // Reached only by a value outside the enumerators, since every case above returns.
    return "Unknown error";
}

}  // namespace oxv
