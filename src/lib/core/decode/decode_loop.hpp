// The decoders' hot loops come compiled twice: for any x86-64 or other
// processor, and with the BMI2 and LZCNT instructions for x86-64 processors
// that have both. The decoders take the loop to run as a parameter, so that
// the tests can run each in turn.
#pragma once

namespace oxv::detail {

enum class decode_loop { portable, bmi2 };

// Each loop's function starts on a boundary of this many bytes, so that the
// processor fetches and caches its instructions the same way whatever the
// size of the code linked before it, and the loop's speed does not change
// from one build to the next with where the linker places it.
constexpr int loop_alignment = 64;

// Whether this processor can run the loop.
bool processor_runs(decode_loop loop);

// The fastest loop this processor runs.
decode_loop fastest_decode_loop();

}  // namespace oxv::detail
