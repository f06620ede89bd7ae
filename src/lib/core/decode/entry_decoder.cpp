/*
 * Decides whether an entry's header can be decoded and builds the decoder for its method. The
 * decoder is held in one variant, so a caller drives any method through the same step call until
 * it returns false. decode_entry is that loop run to the end.
 */
#include "decode/entry_decoder.hpp"

namespace oxv::detail {

namespace {

constexpr std::uint8_t newest_needed_version = 3;

}  // namespace

error entry_support(const entry_header& header) {
    // The version is checked first, so an encrypted entry that needs a newer reader reports
    // unsupported_version.
    if (header.needed_version > newest_needed_version) return error::unsupported_version;
    if (header.flags & flag_encrypted) return error::encrypted;
    if (header.method > highest_method || (header.method == 4 && header.maker_version == 1))
        return error::unsupported_method;
    if (header.file_type > 1) return error::unsupported_file_type;
    return error::none;
}

namespace {

std::variant<stored_entry_copy, fast_entry_decoding, huffman_entry_decoding> decoding_of(
    decoder_state& state, decode_buffers& buffers, entry_source& source, const entry_header& header,
    entry_output& output) {
    // The cast sign-extends, so a size of 2^31 becomes -2^31 here.
    const std::int64_t original_size = std::int32_t(header.original_size);
    using decodings = std::variant<stored_entry_copy, fast_entry_decoding, huffman_entry_decoding>;
    switch (header.method) {
        case 0: return decodings(std::in_place_type<stored_entry_copy>, source, output);
        // Method 4 is not given state, so it neither reads nor changes the carried Huffman tables.
        case 4: return decodings(std::in_place_type<fast_entry_decoding>, buffers, source, original_size, output);
        // decoding_of checks nothing itself: every method value other than 0 and 4 lands here.
        default:
            return decodings(std::in_place_type<huffman_entry_decoding>, state, buffers, source, original_size,
                             output);
    }
}

}  // namespace

entry_decoding::entry_decoding(decoder_state& state, decode_buffers& buffers, entry_source& source,
                               const entry_header& header, entry_output& output)
    : method_(decoding_of(state, buffers, source, header, output)) {}

bool entry_decoding::step() {
    return std::visit([](auto& decoding) { return decoding.step(); }, method_);
}

void decode_entry(decoder_state& state, decode_buffers& buffers, entry_source& source, const entry_header& header,
                  entry_output& output) {
    entry_decoding decoding(state, buffers, source, header, output);
    while (decoding.step()) {
    }
}

}  // namespace oxv::detail
