// Stamps as their fields and as the C library's times, read on the host's
// local clock.
#include <cstdint>
#include <ctime>
#include <optional>

#include "base/local_clock.hpp"
#include "oxv/types.hpp"

namespace oxv {

namespace {

constexpr std::int64_t seconds_per_day = 86400;

int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

bool names_a_real_time(const std::tm& fields) {
    if (fields.tm_mon < 0 || fields.tm_mon > 11) return false;
    return fields.tm_mday >= 1 && fields.tm_mday <= days_in_month(fields.tm_year + 1900, fields.tm_mon + 1) &&
           fields.tm_hour <= 23 && fields.tm_min <= 59 && fields.tm_sec <= 58;
}

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar.
std::int64_t days_from_epoch(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// The fields' date and time in seconds from 1970 as if they were UTC.
std::int64_t seconds_as_if_utc(const std::tm& fields) {
    const std::int64_t days = days_from_epoch(std::int64_t(fields.tm_year) + 1900, fields.tm_mon + 1, fields.tm_mday);
    return days * seconds_per_day + fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
}

// How far the local clock is ahead of UTC at t; none when the host cannot
// tell.
std::optional<std::int64_t> offset_at(std::int64_t t) {
    std::tm shown{};
    if (!detail::local_clock(std::time_t(t), shown)) return std::nullopt;
    return seconds_as_if_utc(shown) - t;
}

// When the local clock shows the fields, as mktime finds it: under the
// offset in force a day after when it reads back as the fields (a time shown
// twice reads as its second showing), else under the one a day before (a
// time the clock skips reads as if the clock had not changed yet).
std::time_t local_time(const std::tm& fields) {
    const std::int64_t shown = seconds_as_if_utc(fields);
    const std::optional<std::int64_t> before = offset_at(shown - seconds_per_day);
    const std::optional<std::int64_t> after = offset_at(shown + seconds_per_day);
    if (!before || !after) return std::time_t(-1);
    const std::int64_t under_after = shown - *after;
    return std::time_t(offset_at(under_after) == after ? under_after : shown - *before);
}

}  // namespace

std::tm stamp_to_tm(dos_stamp stamp) {
    std::tm fields{};
    fields.tm_year = int(stamp >> 25) + 80;
    fields.tm_mon = int((stamp >> 21) & 0x0F) - 1;
    fields.tm_mday = int((stamp >> 16) & 0x1F);
    fields.tm_hour = int((stamp >> 11) & 0x1F);
    fields.tm_min = int((stamp >> 5) & 0x3F);
    fields.tm_sec = int(stamp & 0x1F) * 2;
    fields.tm_isdst = -1;
    return fields;
}

bool stamp_names_real_time(dos_stamp stamp) { return names_a_real_time(stamp_to_tm(stamp)); }

std::time_t stamp_to_time(dos_stamp stamp) {
    const std::tm fields = stamp_to_tm(stamp);
    return names_a_real_time(fields) ? local_time(fields) : std::time_t(-1);
}

}  // namespace oxv
