#include "text_reporter.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fatal.hpp"
#include "listing.hpp"
#include "shown_text.hpp"

namespace {

// Each frame, the cursor then back where the frame began.
constexpr std::string_view spinner_frame_texts[] = {"(|)\b\b\b", "(/)\b\b\b", "(-)\b\b\b", "(\\)\b\b\b"};

}  // namespace

text_reporter::text_reporter(char command, const console& streams, console_stream lines, bool spinner,
                             oxv::output_naming naming)
    : command_(command), streams_(streams), lines_(lines), spinner_(spinner), naming_(naming) {}

std::string text_reporter::shown_name(std::string_view name) const { return shown(lines_, name); }

std::string text_reporter::shown_stored_path(const entry_at& entry) const {
    return ::shown_name(lines_, entry.header, oxv::name_form::stored_path, naming_.mode);
}

// The file written, as created on a UTF-8 terminal; elsewhere as made of the
// stored bytes (and lower-cased by -L), so that redirected lines keep them.
std::string text_reporter::shown_output_name(const entry_at& entry) const {
    if (lines_.utf8) return shown(lines_, entry.output_name);
    const oxv::name_form form = command_ == 'E' ? oxv::name_form::bare : oxv::name_form::stored_path;
    return shown(lines_, oxv::extraction_directory::stored_bytes_output_name(entry.header, form, naming_));
}

// Why a file could not be made, as the system says it, on standard error;
// the designed line on standard output has no room for it.
void text_reporter::tell_system_cause(const entry_at& entry) {
    if (entry.system_error == 0) return;
    if (entry.system_error == ENOENT) ++missing_directories_;
    streams_.complain(shown(streams_.err(), entry.output_name) + ": " + std::strerror(entry.system_error));
}

void text_reporter::print_line(const std::string& text) const {
    std::fwrite(text.data(), 1, text.size(), lines_.file);
    std::fputc('\n', lines_.file);
}

void text_reporter::archive_opened(const std::string& name, const oxv::entry_header* main_header) {
    archive_name_ = name;
    if (main_header != nullptr) archive_stamp_ = main_header->stamp;
}

void text_reporter::entry_listed(const oxv::entry_header& header) {
    print_listing_line(lines_, header, naming_.mode);
}

// Under T the stored path; under E and X the file written.
void text_reporter::entry_started(const entry_at& entry) {
    if (command_ == 'T') {
        std::fprintf(lines_.file, "Testing    %s  ", padded(lines_, shown_stored_path(entry), 25).c_str());
        return;
    }
    std::fprintf(lines_.file, "Extracting %s", padded(lines_, shown_output_name(entry), 25).c_str());
    if (entry.header.host_os != oxv::native_host && entry.header.file_type == 0) {
        std::fputs("  Binary file!", lines_.file);
    }
    std::fputs("  ", lines_.file);
}

void text_reporter::progress_step() {
    if (!spinner_) return;
    const std::string_view frame = spinner_frame_texts[spinner_position_];
    std::fwrite(frame.data(), 1, frame.size(), lines_.file);
    spinner_position_ = (spinner_position_ + 1) % 4;
}

void text_reporter::entry_checked(const entry_at& entry, oxv::error verdict) {
    if (verdict == oxv::error::none) {
        std::fputs("CRC OK\n", lines_.file);
    } else if (verdict == oxv::error::cannot_open) {
        print_line(library_message(verdict, shown_output_name(entry)));
        tell_system_cause(entry);
    } else {
        print_line(library_message(verdict, "") + (entry.kept_existing ? ", existing file kept" : ""));
    }
}

// The reason, then "Skipped" with the entry's stored path; an output that
// exists or is one of the run's archives names the file, and one that could
// not be made has its message alone.
void text_reporter::entry_refused(const entry_at& entry, oxv::error cause) {
    switch (cause) {
        case oxv::error::cannot_open:
            print_line(library_message(cause, shown_output_name(entry)));
            tell_system_cause(entry);
            return;
        case oxv::error::output_exists:
        case oxv::error::kept_file: {
            const std::string name = shown_output_name(entry);
            std::fprintf(lines_.file, "%s ", padded(lines_, name, 25).c_str());
            print_line(library_message(cause, "") + ", Skipped " + name);
            return;
        }
        default:
            print_line(library_message(cause, "", refusal_number(entry.header, cause)) + ", Skipped " +
                       shown_stored_path(entry));
    }
}

// The damage's message, and that the file holds what came before it.
void text_reporter::entry_kept_partial(const entry_at& entry, oxv::error cause) {
    print_line(library_message(cause, shown_output_name(entry)) + ", partial file kept");
}

void text_reporter::region_skipped(const oxv::damage_region& region) { print_region_line(lines_.file, region); }

void text_reporter::further_archive(std::int64_t offset, const oxv::entry_header& main_header) {
    print_further_archive_line(lines_, offset, main_header, naming_.mode);
}

// Damage ends the run with its message alone; otherwise the closing lines,
// the count of errors when there were any, and on standard error each
// pattern that found nothing.
void text_reporter::walk_ended(const walk_summary& summary) {
    if (summary.damage != oxv::error::none) {
        fatal(lines_.file, library_message(summary.damage, shown_name(archive_name_)));
        return;
    }
    if (command_ == 'L') {
        print_listing_totals(lines_.file, summary.entry_count, summary.totals, archive_stamp_);
    } else {
        std::fprintf(lines_.file, "%5lld file(s)\n", static_cast<long long>(summary.entry_count));
    }
    print_error_count(lines_.file, summary.error_count);
    if (missing_directories_ > 0) {
        const bool one = missing_directories_ == 1;
        streams_.complain(std::to_string(missing_directories_) + (one ? " entry" : " entries") +
                          " not extracted: a directory of " + (one ? "its" : "their") +
                          " path is missing; -p creates missing directories");
    }
    complain_of_unmatched_patterns(streams_, summary);
}
