// The lines of command L: one per entry, then a separator and the totals.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "console.hpp"
#include "oxv/oxv.hpp"
#include "walk_reporter.hpp"

// The bare name is read in the mode on a UTF-8 terminal, and padded there
// by its characters.
void print_listing_line(const console_stream& lines, const oxv::entry_header& header,
                        oxv::name_mode mode = oxv::name_mode::automatic);
void print_listing_totals(std::FILE* out, std::int64_t entry_count, const size_totals& totals,
                          oxv::dos_stamp archive_stamp);

void add_to_totals(size_totals& totals, const oxv::entry_header& header);

// Compressed size against original size in thousandths, rounded half up.
std::uint16_t ratio_thousandths(std::int32_t compressed, std::int32_t original);
// The same as "0.512".
std::string ratio_text(std::int32_t compressed, std::int32_t original);

// The type column's letter: B binary, T text, V, and D for every other type.
char type_letter(std::uint16_t file_type);

// "YYYY-MM-DD hh:mm:ss", 19 characters and a terminator.
void format_stamp(char* text, oxv::dos_stamp stamp);

// Four attribute letters ("---W" when none is set) and a terminator.
void attribute_text(char* text, std::uint16_t access_mode);
