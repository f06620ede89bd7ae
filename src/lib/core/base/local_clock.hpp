// The host's local clock, which the host's part defines: the POSIX part
// (posix/local_clock.cpp) and the standard C++ one (standard/local_clock.cpp)
// of the core built alone.
#pragma once

#include <ctime>

namespace oxv::detail {

// The date and time the host's local clock shows at t, in its time zone with
// daylight saving time as in force then; false when the host cannot tell.
bool local_clock(std::time_t t, std::tm& shown);

}  // namespace oxv::detail
