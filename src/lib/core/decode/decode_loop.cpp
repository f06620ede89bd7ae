#include "decode/decode_loop.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace oxv::detail {

namespace {

#if defined(__x86_64__)
// Asked of the processor itself: not every compiler's __builtin_cpu_supports
// knows LZCNT by name. Asked once: under a hypervisor every CPUID traps, and
// each entry's decode asks which loop to run.
bool processor_has_lzcnt() {
    static const bool has_lzcnt = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        return __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) && (ecx & bit_LZCNT) != 0;
    }();
    return has_lzcnt;
}
#endif

}  // namespace

bool processor_runs(decode_loop loop) {
#if defined(__x86_64__)
    if (loop == decode_loop::bmi2) return __builtin_cpu_supports("bmi2") && processor_has_lzcnt();
#endif
    return loop == decode_loop::portable;
}

decode_loop fastest_decode_loop() {
    return processor_runs(decode_loop::bmi2) ? decode_loop::bmi2 : decode_loop::portable;
}

}  // namespace oxv::detail
