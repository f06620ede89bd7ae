// The method 4 decoder on raw entry data.
#include "fuzz_entry_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return decode_fuzz_entry(4, data, size);
}
