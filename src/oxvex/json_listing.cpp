#include "json_listing.hpp"

#include <cstdint>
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

// A text of the archive: code page 437 (bytes of other hosts' names have
// bit 7 cleared already).
std::string archive_text(std::string_view text) {
    std::string out = "\"";
    for (const char c : oxv::text_utf8(text, oxv::name_mode::cp437)) append_escaped(out, c);
    return out + "\"";
}

// The length of the well-formed UTF-8 sequence at the start of text, or 0.
std::size_t utf8_sequence_length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5                 ? 4
                                                                           : 0;
    if (length == 0 || length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// A host path: kept where it is UTF-8, with U+FFFD for each byte that is not.
std::string host_text(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const std::size_t length = utf8_sequence_length(text);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            text.remove_prefix(1);
        } else if (length == 1) {
            append_escaped(out, text[0]);
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, length));
            text.remove_prefix(length);
        }
    }
    return out + "\"";
}

// "YYYY-MM-DDThh:mm:ss", local time as stored.
std::string iso_date(oxv::dos_stamp stamp) {
    char text[20];
    format_stamp(text, stamp);
    text[10] = 'T';
    return std::string("\"") + text + "\"";
}

}  // namespace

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
    char crc[16];
    std::snprintf(crc, sizeof crc, "\"%08lX\"", static_cast<unsigned long>(header.file_crc));
    std::fprintf(out_,
                 "%s\n    {\"path\": %s, \"name\": %s, \"original_size\": %lu, \"compressed_size\": %lu, "
                 "\"ratio\": %s, \"method\": %u, \"file_type\": %u, \"host_os\": %u, \"attributes\": %s, "
                 "\"access_mode\": %u, \"flags\": %u, \"encrypted\": %s, \"crc\": %s, \"date\": %s, "
                 "\"maker_version\": %u, \"needed_version\": %u, \"comment\": %s}",
                 first_entry_ ? "" : ",", archive_text(oxv::with_slashes(header.stored_name)).c_str(),
                 archive_text(header.bare_name()).c_str(), static_cast<unsigned long>(header.original_size),
                 static_cast<unsigned long>(header.compressed_size), ratio_text(compressed, original).c_str(),
                 unsigned(header.method), unsigned(header.file_type), unsigned(header.host_os), attributes.c_str(),
                 unsigned(header.access_mode), unsigned(header.flags),
                 (header.flags & oxv::flag_encrypted) ? "true" : "false", crc, iso_date(header.stamp).c_str(),
                 unsigned(header.maker_version), unsigned(header.needed_version),
                 archive_text(header.comment).c_str());
    first_entry_ = false;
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
    std::fputs(first_entry_ ? "]," : "\n  ],", out_);
    if (salvage_) print_regions();
    const std::string error = damaged ? library_message(summary.damage, archive_name_) : "";
    std::fprintf(out_,
                 "\n  \"totals\": {\"files\": %lld, \"original_size\": %lu, \"compressed_size\": %lu, "
                 "\"ratio\": %s},\n  \"error\": %s\n}\n",
                 static_cast<long long>(summary.entry_count),
                 static_cast<unsigned long>(std::uint32_t(summary.totals.original)),
                 static_cast<unsigned long>(std::uint32_t(summary.totals.compressed)),
                 ratio_text(summary.totals.compressed, summary.totals.original).c_str(),
                 damaged ? host_text(error).c_str() : "null");
    if (damaged) streams_.complain(error);
    complain_of_unmatched_patterns(streams_, summary);
}
