// The program's walk over an archive given as bytes: listed, then tested
// unless its entries declare more output than the bound.
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    walk_archive('L', data, size, 1);
    // One input in four (by its size) is tested with a worker for each
    // further CPU, the others on one thread: both walks are fuzzed, and the
    // sanitizer's bookkeeping of every thread started and joined (about
    // 0.2 KB each, never given back) stays well within the memory budget over
    // a long run.
    if (declared_output_within_bound(data, size)) walk_archive('T', data, size, size % 4 == 0 ? 0 : 1);
    return 0;
}
