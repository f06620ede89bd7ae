// What decoding ahead asks of the host about its threads. The library's POSIX
// part answers through the system (posix/worker_threads.cpp); the core built
// on its own answers with standard C++ alone (standard/worker_threads.cpp).
#pragma once

#include <thread>

namespace oxv::detail {

// The CPUs the process may run on; at least 1.
int usable_cpus();

// Names a worker, so that a look at the process's threads tells it apart.
void name_worker(std::thread& worker);

// The CPU time the calling thread has spent, in nanoseconds, or the nearest
// the host tells of it.
double thread_cpu_nanoseconds();

}  // namespace oxv::detail
