// Methods 1, 2 and 3: LZ77 over a 26624-byte window with canonical Huffman
// codes sent anew for every block.
#pragma once

#include <cstdint>

#include "decode/decoder_state.hpp"
#include "decode/entry_output.hpp"
#include "decode/symbol_loop.hpp"

namespace oxv::detail {

// Decodes the source's entry until original_size bytes are produced (none
// when it is 0 or less), into the output. The codes of state carry over from
// the entry before. Fails with bad_huffman_code or out_of_memory, or with the
// output's write_failure. The loop must be one the processor runs; the tests
// name each in turn.
void decode_huffman_entry(decoder_state& state, entry_source& source, std::int64_t original_size,
                          entry_output& output, symbol_loop loop = fastest_symbol_loop());

}  // namespace oxv::detail
