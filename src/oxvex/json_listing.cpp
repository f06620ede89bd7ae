#include "json_listing.hpp"

#include <cstdint>
#include <string_view>

#include "fatal.hpp"
#include "listing.hpp"

namespace {

// The characters of code page 437 from 0x80 on, as Unicode code points.
constexpr char16_t code_page_437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// Escapes the characters JSON reserves; anything below 0x20 as \u00XX.
void append_escaped(std::string& out, char32_t code) {
    static constexpr char hex[] = "0123456789abcdef";
    if (code == '"' || code == '\\') {
        out += '\\';
        out += char(code);
    } else if (code < 0x20) {
        out += "\\u00";
        out += hex[code >> 4];
        out += hex[code & 0xF];
    } else {
        append_utf8(out, code);
    }
}

// A text of the archive: code page 437 (bytes of other hosts' names have
// bit 7 cleared already).
std::string archive_text(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        append_escaped(out, byte < 0x80 ? char32_t(byte) : char32_t(code_page_437_high[byte - 0x80]));
    }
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
            append_utf8(out, 0xFFFD);
            text.remove_prefix(1);
        } else if (length == 1) {
            append_escaped(out, char32_t(static_cast<unsigned char>(text[0])));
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

std::string ratio_text(std::int32_t compressed, std::int32_t original) {
    const unsigned ratio = ratio_thousandths(compressed, original);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%03u", ratio / 1000, ratio % 1000);
    return text;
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
