// The local clock through the C library's localtime_s, which fills the
// caller's own result and so serves several threads at once.
#include <time.h>

#include "base/local_clock.hpp"

namespace oxv::detail {

bool local_clock(std::time_t t, std::tm& shown) { return localtime_s(&shown, &t) == 0; }

}  // namespace oxv::detail
