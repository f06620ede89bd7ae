// The methods 1-3 decoder on raw entry data.
#include "decode/huffman_decoder.hpp"
#include "fuzz_entry_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return decode_fuzz_entry<decode_huffman_entry>(data, size);
}
