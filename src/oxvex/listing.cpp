/*
 * Formats the lines of command L and the helpers the JSON listing shares. Sizes show as signed
 * 32-bit values, ratios come from 32-bit integer arithmetic, and DOS stamps are unpacked into
 * text. add_to_totals sums each header into a size_totals that wraps at 32 bits, which
 * print_listing_totals prints below the entry lines.
 */
#include "listing.hpp"

#include <string>

#include <cstdio>
#include <cstring>

#include "shown_text.hpp"


namespace {

constexpr std::int32_t largest_tenfold_safe = 214748364;  // 0x0CCCCCCC: ten times it fits in 31 bits

void print_ratio_and_date(std::FILE* out, std::int32_t compressed, std::int32_t original, oxv::dos_stamp stamp) {
    const unsigned ratio = ratio_thousandths(compressed, original);
    char date[20];
    format_stamp(date, stamp);
    // date + 2 drops the century, so 2024-03-05 10:00:00 shows as 24-03-05 10:00:00; a ratio of
    // 512 prints as 0.512.
    std::fprintf(out, "%u.%03u %s", ratio / 1000, ratio % 1000, date + 2);
}

}  // namespace

char type_letter(std::uint16_t file_type) {
    switch (file_type) {
        case 0: return 'B';
        case 1: return 'T';
        case 4: return 'V';
        default: return 'D';
    }
}

std::string ratio_text(std::int32_t compressed, std::int32_t original) {
    const unsigned ratio = ratio_thousandths(compressed, original);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%03u", ratio / 1000, ratio % 1000);
    return text;
}

std::uint16_t ratio_thousandths(std::int32_t compressed, std::int32_t original) {
    std::int32_t a = compressed;
    std::int32_t b = original;
    // The passes scale a by 1000 in all, dividing b by 10 for each step a cannot take. Example:
    // 512 against 1000 gives a = 512000, b = 1000; 300000000 against 600000000 keeps a and makes b
    // = 600000.
    for (int pass = 0; pass < 3; ++pass) {
        if (a <= largest_tenfold_safe) {
            a = std::int32_t(std::uint32_t(a) * 10u);  // negative sizes wrap as 32-bit values
        } else {
            b /= 10;
        }
    }
    const std::int32_t half = b >> 1;
    // If adding half of b would pass 2^31 - 1, both are halved, which keeps their quotient and
    // leaves room for the rounding.
    if (std::int32_t(std::uint32_t(a) + std::uint32_t(half)) < a) {
        a >>= 1;
        b >>= 1;
    }
    if (b == 0) return 0;
    // Adding half of b rounds half up: 512500 / 1000 gives 512, and 300300000 / 600000 gives 500.
    const std::int32_t sum = std::int32_t(std::uint32_t(a) + std::uint32_t(b >> 1));
    return std::uint16_t(std::int64_t(sum) / b);  // wide, so -2^31 / -1 cannot trap
}

void format_stamp(char* text, oxv::dos_stamp stamp) {
    // Year from 1980 in bits 25-31, month 21-24, day 16-20, hour 11-15, minute 5-10, seconds in
    // two-second units in bits 0-4, so a field of 15 shows 30.
    std::snprintf(text, 20, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (stamp >> 25), (stamp >> 21) & 0x0F,
                  (stamp >> 16) & 0x1F, (stamp >> 11) & 0x1F, (stamp >> 5) & 0x3F, (stamp & 0x1F) * 2);
}

void attribute_text(char* text, std::uint16_t access_mode) {
    std::memcpy(text, "---W", 5);
    if (access_mode & oxv::attribute_archive) text[0] = 'A';
    if (access_mode & oxv::attribute_system) text[1] = 'S';
    if (access_mode & oxv::attribute_hidden) text[2] = 'H';
    if (access_mode & oxv::attribute_read_only) text[3] = 'R';
}

void add_to_totals(size_totals& totals, const oxv::entry_header& header) {
    // Summed as unsigned 32-bit values, so the totals wrap as each shown size does.
    totals.original = std::int32_t(std::uint32_t(totals.original) + header.original_size);
    totals.compressed = std::int32_t(std::uint32_t(totals.compressed) + header.compressed_size);
}

void print_listing_line(const console_stream& lines, const oxv::entry_header& header, oxv::name_mode mode) {
    std::FILE* out = lines.file;
    const std::string name = shown_name(lines, header, oxv::name_form::bare, mode);
    // A name wider than 12 columns takes its own line, and 13 spaces bring the next line to the
    // sizes column.
    if (shown_width(lines, name) > 12) {
        std::fprintf(out, "%s\n             ", name.c_str());
    } else {
        std::fprintf(out, "%s ", padded(lines, name, 12).c_str());
    }

    // Each size is shown as a signed 32-bit value: one of 2^31 or more shows negative.
    const std::int32_t original = std::int32_t(header.original_size);
    const std::int32_t compressed = std::int32_t(header.compressed_size);
    char attributes[5] = "    ";
    if (header.host_os == oxv::native_host) attribute_text(attributes, header.access_mode);
    std::fprintf(out, "%10ld %10ld ", long(original), long(compressed));
    print_ratio_and_date(out, compressed, original, header.stamp);
    // Last column: type letter, '+' when the bare name starts past the stored path's beginning,
    // method digit, then the G, V and X flags.
    std::fprintf(out, " %08lX %4s %c%c%u%c%c%c\n", static_cast<unsigned long>(header.file_crc), attributes,
                 type_letter(header.file_type), header.name_offset > 0 ? '+' : ' ', unsigned(header.method),
                 (header.flags & oxv::flag_encrypted) ? 'G' : ' ', (header.flags & oxv::flag_mark_v) ? 'V' : ' ',
                 (header.flags & oxv::flag_mark_x) ? 'X' : ' ');
}

void print_listing_totals(std::FILE* out, std::int64_t entry_count, const size_totals& totals,
                          oxv::dos_stamp archive_stamp) {
    std::fputs("------------ ---------- ---------- ----- -----------------\n", out);
    std::fprintf(out, " %5lld files %10ld %10ld ", static_cast<long long>(entry_count), long(totals.original),
                 long(totals.compressed));
    print_ratio_and_date(out, totals.compressed, totals.original, archive_stamp);
    std::fputc('\n', out);
}
