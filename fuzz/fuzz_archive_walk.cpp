// The whole walk over an archive given as bytes, listing and then testing
// every entry through the library.
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    read_whole_archive(data, size, false);
    read_whole_archive(data, size, true);
    return 0;
}
