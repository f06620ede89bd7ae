// The host's threads as standard C++ tells of them, for the core built
// without the POSIX part.
#include "ahead/worker_threads.hpp"

#include <algorithm>
#include <chrono>

namespace oxv::detail {

// Every CPU of the machine: standard C++ does not tell which of them the
// process may run on.
int usable_cpus() { return int(std::max(std::thread::hardware_concurrency(), 1u)); }

// Standard C++ names no thread.
void name_worker(std::thread&) {}

// Standard C++ has no clock of a thread's CPU time: the time that passed
// stands in, which also counts the time the thread waited for a CPU, so that
// the walk waits a little longer for a decode ahead on a busy machine.
double thread_cpu_nanoseconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

}  // namespace oxv::detail
