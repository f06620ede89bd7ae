// The local clock for the core built without the POSIX part: std::localtime,
// whose result the C library shares, copied under a lock of the library's
// own.
#include <mutex>

#include "base/local_clock.hpp"

namespace oxv::detail {

bool local_clock(std::time_t t, std::tm& shown) {
    static std::mutex shared_result;
    const std::lock_guard<std::mutex> held(shared_result);
    const std::tm* const local = std::localtime(&t);
    if (local == nullptr) return false;
    shown = *local;
    return true;
}

}  // namespace oxv::detail
