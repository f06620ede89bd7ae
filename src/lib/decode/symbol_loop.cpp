/*
 * Chooses which compiled symbol loop to run: bmi2 only where an x86-64 processor reports BMI2,
 * otherwise portable.
 */
#include "decode/symbol_loop.hpp"

namespace oxv::detail {

bool processor_runs(symbol_loop loop) {
#if defined(__x86_64__)
    if (loop == symbol_loop::bmi2) return __builtin_cpu_supports("bmi2");
#endif
    // Off x86-64, bmi2 is refused here, so only the portable loop runs.
    return loop == symbol_loop::portable;
}

symbol_loop fastest_symbol_loop() {
    return processor_runs(symbol_loop::bmi2) ? symbol_loop::bmi2 : symbol_loop::portable;
}

}  // namespace oxv::detail
