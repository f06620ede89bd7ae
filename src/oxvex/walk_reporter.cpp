/*
 * Holds the pieces that the reporters share: the number shown for an unsupported entry, the reason
 * and line of a skipped region, the line of a further archive, the closing error count and the
 * complaints for unmatched patterns. None of them holds state; each writes to the file or streams
 * it is given, so text_reporter and verbose_listing print the same words for the same event.
 */
#include "walk_reporter.hpp"

#include "fatal.hpp"
#include "shown_text.hpp"

// Gives one line per pattern, in the summary's order; an empty list prints nothing.
void complain_of_unmatched_patterns(const console& streams, const walk_summary& summary) {
    for (const std::string& pattern : summary.unmatched_patterns) streams.complain("no entry matches " + pattern);
}

int refusal_number(const oxv::entry_header& header, oxv::error reason) {
    switch (reason) {
        case oxv::error::unsupported_version: return header.needed_version;
        // For example, unsupported_method shows header.method; any other reason falls back to the
        // file type.
        case oxv::error::unsupported_method: return header.method;
        default: return header.file_type;
    }
}

// A region that runs to the end was cut short whatever failed at its start;
// one in front of the first header lost the main header.
std::string damage_reason(const oxv::damage_region& region) {
    // Checked first, so a region that reaches the end reads as cut short even when its reason is
    // not_an_archive.
    if (region.reaches_end) return "archive cut short";
    if (region.reason == oxv::error::not_an_archive) return "no main header in its place";
    return library_message(region.reason, "");
}

void print_region_line(std::FILE* out, const oxv::damage_region& region) {
    std::fprintf(out, "Skipping   %lld bytes from offset %lld: %s\n", static_cast<long long>(region.length),
                 static_cast<long long>(region.offset), damage_reason(region).c_str());
}

void print_further_archive_line(const console_stream& lines, std::int64_t offset, const oxv::entry_header& main_header,
                                oxv::name_mode mode) {
    std::fprintf(lines.file, "Further archive at offset %lld: %s\n", static_cast<long long>(offset),
                 shown_name(lines, main_header, oxv::name_form::stored_path, mode).c_str());
}

void print_error_count(std::FILE* out, std::int64_t error_count) {
    // Zero or a negative count adds nothing after the closing lines.
    if (error_count <= 0) return;
    char text[48];
    // 48 bytes hold the widest case: 6 for "Found ", up to 20 for an int64, 10 for " error(s)!",
    // and the terminator.
    std::snprintf(text, sizeof text, "Found %5lld error(s)!", static_cast<long long>(error_count));
    fatal(out, text);
}
