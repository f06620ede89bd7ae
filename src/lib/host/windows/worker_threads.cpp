// The host's threads as Windows tells of them.
#include "ahead/worker_threads.hpp"

#include <windows.h>

#include <bit>
#include <cstdint>

namespace oxv::detail {

// The processors of the process's affinity, which a job or the user may
// have narrowed.
int usable_cpus() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
    return std::popcount(std::uint64_t(process));
}

// Naming a thread (SetThreadDescription) needs Windows 10 1607; the workers
// stay unnamed so that the programs start on older systems as well.
void name_worker(std::thread&) {}

double thread_cpu_nanoseconds() {
    FILETIME created;
    FILETIME ended;
    FILETIME kernel;
    FILETIME user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
    const auto ticks = [](const FILETIME& time) {
        return (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return double(ticks(kernel) + ticks(user)) * 100.0;  // 100-nanosecond ticks
}

}  // namespace oxv::detail
