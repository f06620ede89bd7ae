#include "verbose_listing.hpp"

#include <cstdint>
#include <cstdio>

#include "fatal.hpp"
#include "listing.hpp"
#include "shown_text.hpp"

namespace {

// Sizes and the ratio, the method, the date, CRC-32, attributes and type: the
// widths of the header row's columns, the path after them.
constexpr const char* header_row =
    "  Original Compressed Ratio Method Date       Time     CRC-32   Attr Type Path\n"
    "---------- ---------- ----- ------ ------------------- -------- ---- ---- ----\n";
constexpr const char* totals_separator =
    "---------- ---------- -----        -------------------                    ----\n";

constexpr std::uint16_t directory_type = 3;

// The stored path read in the mode with '/' separators, each control or
// invisible character as '?', a directory's ending in '/'. A terminal of another
// character set than UTF-8 shows the stored bytes, as the designed lines do.
std::string listed_path(const console_stream& lines, const oxv::entry_header& header, oxv::name_mode mode) {
    const bool stored_bytes = lines.terminal && !lines.utf8;
    const std::string path = oxv::with_slashes(
        stored_bytes ? header.stored_name : oxv::name_utf8(header, oxv::name_form::stored_path, mode));
    std::string listed = lines.terminal ? shown(lines, path) : without_controls(path);
    if (header.file_type == directory_type && !listed.ends_with('/')) listed += '/';
    return listed;
}

}  // namespace

void verbose_listing::archive_opened(const std::string& name, const oxv::entry_header* main_header) {
    archive_name_ = name;
    if (main_header == nullptr) return;
    archive_stamp_ = main_header->stamp;
    std::fprintf(lines_.file, "Archive: %s\n%s", shown(lines_, name).c_str(), header_row);
}

void verbose_listing::entry_listed(const oxv::entry_header& header) {
    char date[20];
    format_stamp(date, header.stamp);
    char attributes[5] = "    ";
    if (header.host_os == oxv::native_host) attribute_text(attributes, header.access_mode);
    std::fprintf(lines_.file, "%10lu %10lu %s %6u %s %08lX %4s %4c %s\n",
                 static_cast<unsigned long>(header.original_size), static_cast<unsigned long>(header.compressed_size),
                 ratio_text(std::int32_t(header.compressed_size), std::int32_t(header.original_size)).c_str(), unsigned(header.method), date,
                 static_cast<unsigned long>(header.file_crc), attributes, type_letter(header.file_type),
                 listed_path(lines_, header, mode_).c_str());
}

void verbose_listing::region_skipped(const oxv::damage_region& region) { print_region_line(lines_.file, region); }

void verbose_listing::further_archive(std::int64_t offset, const oxv::entry_header& main_header) {
    print_further_archive_line(lines_, offset, main_header, mode_);
}

// The sizes summed modulo 2^32, as the entries' fields hold them, and the
// archive's own date in the date column.
void verbose_listing::walk_ended(const walk_summary& summary) {
    if (summary.damage != oxv::error::none) {
        fatal(lines_.file, library_message(summary.damage, shown(lines_, archive_name_)));
        return;
    }
    char date[20];
    format_stamp(date, archive_stamp_);
    const auto original = std::uint32_t(summary.totals.original);
    const auto compressed = std::uint32_t(summary.totals.compressed);
    std::fprintf(lines_.file, "%s%10lu %10lu %s        %s                    %lld file%s\n", totals_separator,
                 static_cast<unsigned long>(original), static_cast<unsigned long>(compressed),
                 ratio_text(summary.totals.compressed, summary.totals.original).c_str(), date, static_cast<long long>(summary.entry_count),
                 summary.entry_count == 1 ? "" : "s");
    print_error_count(lines_.file, summary.error_count);
    complain_of_unmatched_patterns(streams_, summary);
}
