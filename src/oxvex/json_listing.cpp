#include "json_listing.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "fatal.hpp"
#include "listing.hpp"
#include "oxv/oxv.hpp"

namespace {

// Escapes the characters JSON reserves; anything below 0x20 as \u00XX. The
// bytes of UTF-8 sequences pass as they are.
void append_escaped(std::string& out, char c) {
    static constexpr char hex[] = "0123456789abcdef";
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
    } else if (byte < 0x20) {
        out += "\\u00";
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    } else {
        out += c;
    }
}

// UTF-8 text as a JSON string.
std::string json_string(std::string_view utf8) {
    std::string out = "\"";
    for (const char c : utf8) append_escaped(out, c);
    return out + "\"";
}

// A text of the host (a path, a message) as a JSON string: kept where it is
// UTF-8, with U+FFFD for each byte that starts no well-formed sequence
// (overlong forms, surrogates and code points past U+10FFFF included).
std::string host_text(std::string_view text) { return json_string(oxv::text_utf8(text, oxv::name_mode::utf8)); }

// "YYYY-MM-DDThh:mm:ss", local time as stored.
std::string iso_date(oxv::dos_stamp stamp) {
    char text[20];
    format_stamp(text, stamp);
    text[10] = 'T';
    return std::string("\"") + text + "\"";
}

std::string hex_crc(std::uint32_t crc) {
    char text[16];
    std::snprintf(text, sizeof text, "\"%08lX\"", static_cast<unsigned long>(crc));
    return text;
}

// The cause of a failed open or creation, or null when none is known.
std::string cause_text(int system_error) {
    return system_error != 0 ? host_text(std::strerror(system_error)) : "null";
}

// What an unsupported entry needs, as "method 7".
std::string unsupported_text(const oxv::entry_header& header, oxv::error reason) {
    const char* what = reason == oxv::error::unsupported_version ? "version "
                       : reason == oxv::error::unsupported_method ? "method "
                                                                  : "file type ";
    return host_text(what + std::to_string(refusal_number(header, reason)));
}

// A damaged entry's message, and whether its partial file was kept.
std::string damage_details(oxv::error cause, bool partial_kept) {
    return ", \"error\": " + host_text(library_message(cause, "")) + ", \"partial_kept\": " +
           (partial_kept ? "true" : "false");
}

}  // namespace

// A text of the archive read in the mode: the stored bytes of raw, which
// need not be UTF-8, are read as UTF-8 to keep the document valid.
oxv::name_mode json_listing::text_mode(oxv::name_mode mode) {
    return mode == oxv::name_mode::raw ? oxv::name_mode::utf8 : mode;
}

std::string json_listing::archive_text(std::string_view text) const {
    return json_string(oxv::text_utf8(text, mode_));
}

std::string json_listing::name_text(const oxv::entry_header& header, oxv::name_form form) const {
    return json_string(oxv::with_slashes(oxv::name_utf8(header, form, mode_)));
}

void json_listing::archive_opened(const std::string& name, const oxv::entry_header* main_header) {
    archive_name_ = name;
    std::fprintf(out_, "{\n  \"archive\": ");
    if (main_header == nullptr) {
        std::fputs("null", out_);
    } else {
        std::fprintf(out_, "{\"file\": %s, \"name\": %s, \"date\": %s, \"comment\": %s}",
                     host_text(archive_name_).c_str(), archive_text(main_header->stored_name).c_str(),
                     iso_date(main_header->stamp).c_str(), archive_text(main_header->comment).c_str());
    }
    if (command_ != 'L') std::fprintf(out_, ",\n  \"command\": \"%c\"", command_ - 'A' + 'a');
    std::fputs(",\n  \"entries\": [", out_);
}

void json_listing::entry_listed(const oxv::entry_header& header) {
    const std::int32_t original = std::int32_t(header.original_size);
    const std::int32_t compressed = std::int32_t(header.compressed_size);
    std::string attributes = "null";
    if (header.host_os == oxv::native_host) {
        char letters[5];
        attribute_text(letters, header.access_mode);
        attributes = std::string("\"") + letters + "\"";
    }
    const std::string crc = hex_crc(header.file_crc);
    std::fprintf(out_,
                 "%s\n    {\"path\": %s, \"name\": %s, \"original_size\": %lu, \"compressed_size\": %lu, "
                 "\"ratio\": %s, \"method\": %u, \"file_type\": %u, \"host_os\": %u, \"attributes\": %s, "
                 "\"access_mode\": %u, \"flags\": %u, \"encrypted\": %s, \"crc\": %s, \"date\": %s, "
                 "\"maker_version\": %u, \"needed_version\": %u, \"comment\": %s}",
                 entries_printed_ == 0 ? "" : ",", name_text(header, oxv::name_form::stored_path).c_str(),
                 name_text(header, oxv::name_form::bare).c_str(), static_cast<unsigned long>(header.original_size),
                 static_cast<unsigned long>(header.compressed_size), ratio_text(compressed, original).c_str(),
                 unsigned(header.method), unsigned(header.file_type), unsigned(header.host_os), attributes.c_str(),
                 unsigned(header.access_mode), unsigned(header.flags),
                 (header.flags & oxv::flag_encrypted) ? "true" : "false", crc.c_str(), iso_date(header.stamp).c_str(),
                 unsigned(header.maker_version), unsigned(header.needed_version),
                 archive_text(header.comment).c_str());
    ++entries_printed_;
}

void json_listing::print_outcome(const entry_at& entry, const char* outcome, const std::string& details) {
    const std::string output = command_ == 'T' ? "null" : host_text(entry.output_name);
    std::fprintf(out_, "%s\n    {\"path\": %s, \"output\": %s, \"outcome\": \"%s\"%s}", entries_printed_ == 0 ? "" : ",",
                 archive_text(oxv::with_slashes(entry.header.stored_name)).c_str(), output.c_str(), outcome,
                 details.c_str());
    ++entries_printed_;
}

// A verdict, in the library's word for it, with its details: the CRCs of a
// CRC error, the cause of a file that could not be named, the message of an
// entry whose data were damaged (under --salvage). A failed entry that left
// an existing file as it was says so.
void json_listing::entry_checked(const entry_at& entry, oxv::error verdict) {
    const std::string kept = entry.kept_existing ? ", \"existing_kept\": true" : "";
    std::string details;
    switch (verdict) {
        case oxv::error::none: break;
        case oxv::error::crc_mismatch:
            details = ", \"stored_crc\": " + hex_crc(entry.check.stored) + ", \"computed_crc\": " +
                      hex_crc(entry.check.computed) + kept;
            break;
        case oxv::error::cannot_open: details = ", \"cause\": " + cause_text(entry.system_error); break;
        case oxv::error::entry_too_large: details = kept; break;
        default: details = damage_details(verdict, false) + kept;
    }
    print_outcome(entry, oxv::outcome_name(verdict), details);
}

void json_listing::entry_refused(const entry_at& entry, oxv::error cause) {
    std::string details;
    switch (cause) {
        case oxv::error::output_exists:
        case oxv::error::kept_file:
        case oxv::error::unsafe_path:
        case oxv::error::encrypted: break;
        case oxv::error::cannot_open: details = ", \"cause\": " + cause_text(entry.system_error); break;
        default: details = ", \"what\": " + unsupported_text(entry.header, cause);
    }
    print_outcome(entry, oxv::outcome_name(cause), details);
}

void json_listing::entry_kept_partial(const entry_at& entry, oxv::error cause) {
    print_outcome(entry, oxv::outcome_name(cause), damage_details(cause, true));
}

// Where the further archive starts, its main header's fields, and how many
// entries of the document come before its own.
void json_listing::further_archive(std::int64_t offset, const oxv::entry_header& main_header) {
    further_archives_.push_back("{\"offset\": " + std::to_string(offset) + ", \"name\": " +
                                archive_text(main_header.stored_name) + ", \"date\": " + iso_date(main_header.stamp) +
                                ", \"comment\": " + archive_text(main_header.comment) +
                                ", \"entries_before\": " + std::to_string(entries_printed_) + "}");
}

void json_listing::print_further_archives() {
    std::fputs("\n  \"further_archives\": [", out_);
    const char* separator = "";
    for (const std::string& archive : further_archives_) {
        std::fprintf(out_, "%s\n    %s", separator, archive.c_str());
        separator = ",";
    }
    std::fputs(further_archives_.empty() ? "]," : "\n  ],", out_);
}

void json_listing::print_regions() {
    std::fputs("\n  \"damage\": [", out_);
    const char* separator = "";
    for (const oxv::damage_region& region : regions_) {
        std::fprintf(out_, "%s\n    {\"offset\": %lld, \"length\": %lld, \"reason\": %s, \"reaches_end\": %s}",
                     separator, static_cast<long long>(region.offset), static_cast<long long>(region.length),
                     host_text(damage_reason(region)).c_str(), region.reaches_end ? "true" : "false");
        separator = ",";
    }
    std::fputs(regions_.empty() ? "]," : "\n  ],", out_);
}

void json_listing::walk_ended(const walk_summary& summary) {
    const bool damaged = summary.damage != oxv::error::none;
    std::fputs(entries_printed_ == 0 ? "]," : "\n  ],", out_);
    if (salvage_) {
        print_regions();
        print_further_archives();
    }
    const std::string error = damaged ? library_message(summary.damage, archive_name_) : "";
    std::fprintf(out_, "\n  \"totals\": {\"files\": %lld, ", static_cast<long long>(summary.entry_count));
    if (command_ == 'L') {
        std::fprintf(out_, "\"original_size\": %lu, \"compressed_size\": %lu, \"ratio\": %s}",
                     static_cast<unsigned long>(std::uint32_t(summary.totals.original)),
                     static_cast<unsigned long>(std::uint32_t(summary.totals.compressed)),
                     ratio_text(summary.totals.compressed, summary.totals.original).c_str());
    } else {
        std::fprintf(out_, "\"errors\": %lld}", static_cast<long long>(summary.error_count));
    }
    std::fprintf(out_, ",\n  \"error\": %s\n}\n", damaged ? host_text(error).c_str() : "null");
    if (damaged) streams_.complain(error);
    complain_of_unmatched_patterns(streams_, summary);
}
