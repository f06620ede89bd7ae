// Runs one of the decoders on raw entry data, through the program's test
// walk: the first four bytes give the original size (little-endian, reduced
// below the decoder's output bound), the rest is the data of the one entry of
// an archive built around them. A quarter megabyte is ten windows: enough
// for every wrap, and small enough for many inputs a second.
#pragma once

#include <cstring>

#include "fuzz_input.hpp"

constexpr std::uint32_t fuzz_decoder_output_bound = 1 << 18;

inline int decode_fuzz_entry(std::uint8_t method, const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::uint32_t original_size;
    std::memcpy(&original_size, data, 4);
    const std::vector<std::uint8_t> archive =
        single_entry_archive(method, original_size % (fuzz_decoder_output_bound + 1), data + 4, size - 4);
    // One thread: with a single entry there is nothing to decode ahead, and a
    // worker started and joined for every input only adds the sanitizer's
    // memory for each thread, which grows past the budget over a long run.
    walk_archive('T', archive.data(), archive.size(), 1);
    return 0;
}
