// Which entries the decoders read, and the choice of decoder by method.
#pragma once

#include <variant>

#include "decode/decoder_state.hpp"
#include "decode/entry_output.hpp"
#include "decode/fast_decoder.hpp"
#include "decode/huffman_decoder.hpp"
#include "decode/stored_copy.hpp"
#include "oxv/types.hpp"

namespace oxv::detail {

// Why an entry cannot be read, checked in this order: unsupported_version
// (needs a reader newer than version 3), encrypted, unsupported_method (above
// 4, or 4 from a maker of version 1), unsupported_file_type (above 1); or
// error::none.
error entry_support(const entry_header& header);

// An entry's decoding with its method, a piece at a time: 0 stored, 4
// method 4, 1-3 Huffman. The source starts with compressed_size bytes
// undrawn; original_size is read as a signed 32-bit size, as the listing
// shows it: one of 2^31 or more is negative, and methods 1-4 decode nothing
// of it.
class entry_decoding {
public:
    entry_decoding(decoder_state& state, decode_buffers& buffers, entry_source& source, const entry_header& header,
                   entry_output& output);
    // Produces the next piece of output; false once the entry is complete.
    bool step();

private:
    std::variant<stored_entry_copy, fast_entry_decoding, huffman_entry_decoding> method_;
};

// The whole entry at once.
void decode_entry(decoder_state& state, decode_buffers& buffers, entry_source& source, const entry_header& header,
                  entry_output& output);

}  // namespace oxv::detail
