/*
 * Checks whether an entry's header can be decoded here, and sends the entry to the decoder for its
 * method.
 */
#include "decode/entry_decoder.hpp"

#include "decode/fast_decoder.hpp"
#include "decode/huffman_decoder.hpp"

namespace oxv::detail {

namespace {

constexpr std::uint8_t newest_needed_version = 3;

}  // namespace

error entry_support(const entry_header& header) {
    if (header.needed_version > newest_needed_version) return error::unsupported_version;
    if (header.flags & flag_encrypted) return error::encrypted;
    // Methods 0 to 4 are accepted, except method 4 from a maker_version of 1.
    if (header.method > 4 || (header.method == 4 && header.maker_version == 1)) return error::unsupported_method;
    if (header.file_type > 1) return error::unsupported_file_type;
    return error::none;
}

void decode_entry(decoder_state& state, entry_source& source, const entry_header& header, entry_output& output) {
    // The stored size is read as a signed 32-bit count: values of 0x80000000 or more turn
    // negative, and the fast and Huffman decoders then produce nothing.
    const std::int64_t original_size = std::int32_t(header.original_size);
    switch (header.method) {
        case 0: copy_stored_entry(source, output); break;
        case 4: decode_fast_entry(source, original_size, output); break;
        // Methods 1 to 3 share the Huffman decoder and the tables kept in state.
        default: decode_huffman_entry(state, source, original_size, output); break;
    }
}

}  // namespace oxv::detail
