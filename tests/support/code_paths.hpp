// The processor-specific variants of the hot loops that this processor runs,
// paired so that a few runs cover each: the portable decode loop with the
// CRC of tables in lanes (what processors without the x86-64 extensions run)
// first, then the fastest of each, when that differs.
#pragma once

#include <string>
#include <vector>

#include "decode/huffman_decoder.hpp"
#include "format/crc32.hpp"

struct code_paths {
    oxv::detail::decode_loop loop;
    oxv::detail::crc32_path crc;
};

inline std::vector<code_paths> runnable_code_paths() {
    const code_paths portable{oxv::detail::decode_loop::portable, oxv::detail::crc32_path::table_lanes};
    const code_paths fastest{oxv::detail::fastest_decode_loop(), oxv::detail::fastest_crc32_path()};
    if (fastest.loop == portable.loop && fastest.crc == portable.crc) return {portable};
    return {portable, fastest};
}

inline std::string name_of(const code_paths& paths) {
    const bool portable_loop = paths.loop == oxv::detail::decode_loop::portable;
    const bool sliced_crc = paths.crc == oxv::detail::crc32_path::table_lanes;
    return std::string(portable_loop ? "portable loop" : "BMI2 loop") +
           (sliced_crc ? ", sliced CRC" : ", folded CRC");
}
