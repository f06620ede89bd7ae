// The local clock through localtime_r, with the time zone read once. mktime
// reads the zone again at every call and rewrites the C library's state of
// it, which two threads setting files' times at once would share; after one
// tzset, localtime_r only reads that state. A program that changes TZ later
// calls tzset itself, as localtime_r asks.
#include <time.h>

#include <mutex>

#include "base/local_clock.hpp"

namespace oxv::detail {

bool local_clock(std::time_t t, std::tm& shown) {
    static std::once_flag zone_read;
    std::call_once(zone_read, [] { tzset(); });
    return localtime_r(&t, &shown) != nullptr;
}

}  // namespace oxv::detail
