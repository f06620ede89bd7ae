/*
 * Gives the front its text for each library error and ends a run that cannot go on.
 * library_message picks a line by error code and splices in the name or number where the code
 * calls for it. fatal writes such a line between newlines, flushes, and hands back the exit status
 * for main to return.
 */
#include "fatal.hpp"

#include <string>

// The program's own table of its lines for the library's errors.
std::string library_message(oxv::error code, std::string_view name, int number) {
    switch (code) {
        case oxv::error::none: return "OK";
        case oxv::error::cannot_open: return "Can't open " + std::string(name);
        case oxv::error::not_an_archive: return std::string(name) + " is not an OXV archive";
        case oxv::error::invalid_comment_header: return "Invalid comment header";
        case oxv::error::bad_header: return "Bad header";
        case oxv::error::header_crc: return "Header CRC error!";
        case oxv::error::read_failure: return "Can't read file or unexpected end of file";
        case oxv::error::bad_huffman_code: return "Bad Huffman code";
        case oxv::error::out_of_memory: return "Out of memory";
        case oxv::error::write_failure: return "Can't write file. Disk full?";
        case oxv::error::unsupported_version: return "Unsupported version: " + std::to_string(number);
        case oxv::error::encrypted: return "File is password encrypted";
        case oxv::error::unsupported_method: return "Unsupported method: " + std::to_string(number);
        case oxv::error::unsupported_file_type: return "Unsupported file type: " + std::to_string(number);
        case oxv::error::unsafe_path: return "Unsafe path";
        case oxv::error::output_exists: return "exists";
        case oxv::error::kept_file: return "is an archive of this run";
        case oxv::error::crc_mismatch: return "CRC error!";
        case oxv::error::entry_too_large: return "Entry larger than the size limit";
        case oxv::error::skipped_damage: return "Damaged bytes skipped";
        case oxv::error::further_archive: return "Further archive";
        // misuse has no line of its own: it leaves the switch and reaches the shared text below,
        // as would any value of the enum that no case names.
        case oxv::error::misuse: break;
    }
    return "Invalid use of the library";
}

int fatal(std::FILE* out, std::string_view message) {
    std::fputc('\n', out);
    std::fwrite(message.data(), 1, message.size(), out);
    std::fputc('\n', out);
    // Flushed at once, so the line is on the stream before the caller goes on to return the
    // status.
    std::fflush(out);
    return fatal_status;
}
