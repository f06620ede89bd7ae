// The decoders' hot loops come compiled twice: for any x86-64 or other
// processor, and with the BMI2 and LZCNT instructions for x86-64 processors
// that have both. The decoders take the loop to run as a parameter, so that
// the tests can run each in turn.
#pragma once

namespace oxv::detail {

enum class symbol_loop { portable, bmi2 };

// Whether this processor can run the loop.
bool processor_runs(symbol_loop loop);

// The fastest loop this processor runs.
symbol_loop fastest_symbol_loop();

}  // namespace oxv::detail
