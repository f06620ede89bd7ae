// Method 4: LZ77 over a 26624-byte window with unary-prefixed length and
// pointer codes.
#pragma once

#include <cstdint>

#include "decode/entry_output.hpp"
#include "decode/symbol_loop.hpp"

namespace oxv::detail {

// Decodes the source's entry until original_size bytes are produced (none
// when it is 0 or less), into the output. Fails with out_of_memory or with
// the output's write_failure. The loop must be one the processor runs; the
// tests name each in turn.
void decode_fast_entry(entry_source& source, std::int64_t original_size, entry_output& output,
                       symbol_loop loop = fastest_symbol_loop());

}  // namespace oxv::detail
