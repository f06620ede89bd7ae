// Command L: one line per entry, a separator and a totals line.
#pragma once

#include <cstdint>

#include "run_context.hpp"

void list_entry(run_context& context);

// The totals wrap modulo 2^32, as the sizes are shown as signed values.
void add_to_totals(run_context& context, const oxv::entry_header& header);
void list_totals(run_context& context, std::int64_t entry_count, oxv::dos_stamp archive_stamp);

// Compressed size against original size in thousandths, rounded half up.
std::uint16_t ratio_thousandths(std::int32_t compressed, std::int32_t original);

// "YYYY-MM-DD hh:mm:ss", 19 characters and a terminator.
void format_stamp(char* text, oxv::dos_stamp stamp);

// Four attribute letters ("---W" when none is set) and a terminator.
void attribute_text(char* text, std::uint16_t access_mode);
