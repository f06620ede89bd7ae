/*
 * Thread helpers for the workers that decode ahead: usable CPUs, worker names and the caller's CPU
 * time.
 */
#include "ahead/worker_threads.hpp"

#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace oxv::detail {

int usable_cpus() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // If the affinity mask cannot be read, one CPU is assumed.
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    return CPU_COUNT(&cpus);
}

void name_worker(std::thread& worker) { pthread_setname_np(worker.native_handle(), "oxv-ahead"); }

double thread_cpu_nanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // For example, 2 s and 500 ns give 2000000500.
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

}  // namespace oxv::detail
