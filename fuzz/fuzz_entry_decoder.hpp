// Runs one of the decoders on raw entry data: the first four bytes give the
// original size (little-endian, reduced below the output bound), the rest is
// the entry's data. A quarter megabyte is ten windows: enough for every wrap,
// and small enough for many inputs a second.
#pragma once

#include <cstring>

#include "front/fatal.hpp"
#include "fuzz_input.hpp"

constexpr std::int64_t fuzz_decoder_output_bound = 1 << 18;

template <void (*decode)(run_context&)>
int decode_fuzz_entry(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::uint32_t original_size;
    std::memcpy(&original_size, data, 4);
    const auto context = fresh_run('T', data + 4, size - 4);
    if (context->archive_stream == nullptr) return 0;
    context->header.original_size = std::int32_t(original_size % (fuzz_decoder_output_bound + 1));
    context->header.compressed_size = std::int32_t(size - 4);
    context->crc_register = 0xFFFFFFFFu;
    try {
        decode(*context);
    } catch (const fatal_stop&) {
    }
    end_run(*context);
    return 0;
}
