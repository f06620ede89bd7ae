// Methods 1, 2 and 3: LZ77 over a 26624-byte window with canonical Huffman
// codes sent anew for every block.
#pragma once

#include <cstdint>

#include "decode/bit_input.hpp"
#include "decode/decode_loop.hpp"
#include "decode/decoder_state.hpp"
#include "decode/entry_output.hpp"
#include "decode/match_window.hpp"

namespace oxv::detail {

// Decodes the source's entry until original_size bytes are produced (none
// when it is 0 or less), into the output, a window at a time. The codes of state carry over from
// the entry before. Fails with bad_huffman_code or out_of_memory, or with the
// output's write_failure. The loop must be one the processor runs; the tests
// name each in turn.
class huffman_entry_decoding {
public:
    huffman_entry_decoding(decoder_state& state, decode_buffers& buffers, entry_source& source,
                           std::int64_t original_size, entry_output& output, decode_loop loop = fastest_decode_loop());
    // Decodes up to the next pause and emits what filled; false once the
    // entry is complete, its last bytes emitted and the input placed.
    bool step();

private:
    decoder_state& state_;
    entry_output& output_;
    std::int64_t original_size_;
    decode_loop loop_;
    match_window window_;
    bit_input input_;
    std::uint32_t block_left_ = 0;  // symbols of the current block still to decode
    bool finished_ = false;
};

// The whole entry at once.
void decode_huffman_entry(decoder_state& state, decode_buffers& buffers, entry_source& source,
                          std::int64_t original_size, entry_output& output, decode_loop loop = fastest_decode_loop());

}  // namespace oxv::detail
