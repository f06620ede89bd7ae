// Stamps as their fields and as the C library's times; mktime reads the
// host's time zone.
#include <ctime>

#include "oxv/types.hpp"

namespace oxv {

namespace {

// Month is 1-based. By the Gregorian rule, 2000 is a leap year and 2100 is not.
int days_in_month(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Seconds stop at 58 because stamps hold them in two-second steps. Month fields of 0 or 13 to 15
// fail here.
bool names_a_real_time(const std::tm& fields) {
    if (fields.tm_mon < 0 || fields.tm_mon > 11) return false;
    return fields.tm_mday >= 1 && fields.tm_mday <= days_in_month(fields.tm_year + 1900, fields.tm_mon + 1) &&
           fields.tm_hour <= 23 && fields.tm_min <= 59 && fields.tm_sec <= 58;
}

}  // namespace

// Bits 25 to 31 hold years since 1980, 21 to 24 the month, 16 to 20 the day, 11 to 15 the hour, 5
// to 10 the minute and 0 to 4 half the seconds. tm_isdst -1 leaves daylight saving to mktime.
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
    std::tm fields = stamp_to_tm(stamp);
    // Fields that name no real time give -1, so mktime never turns, say, 31 April into 1 May.
    return names_a_real_time(fields) ? std::mktime(&fields) : std::time_t(-1);
}

}  // namespace oxv
