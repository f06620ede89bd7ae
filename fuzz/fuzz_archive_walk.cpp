// The program's walk over an archive given as bytes: listed, then tested
// unless its entries declare more output than the bound.
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    walk_archive('L', data, size, 0);
    if (declared_output_within_bound(data, size)) walk_archive('T', data, size, 0);
    return 0;
}
