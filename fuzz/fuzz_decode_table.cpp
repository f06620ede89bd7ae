// The Huffman table build on any list of code lengths, for each of the three
// codes, one build after another on the same run-wide tables and nodes; the
// literal/length code builds its packed entries.
#include "decode/decode_table.hpp"

#include <algorithm>
#include <memory>

#include "base/failure.hpp"

using namespace oxv::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const struct {
        int symbol_count;
        int table_bits;
    } codes[] = {{length_symbol_count, small_table_bits},
                 {literal_symbol_count, literal_table_bits},
                 {position_symbol_count, small_table_bits}};
    const auto state = std::make_unique<decoder_state>();
    std::uint8_t lengths[literal_symbol_count];
    std::size_t at = 0;
    while (at < size) {
        const auto& code = codes[data[at++] % 3];
        for (int i = 0; i < code.symbol_count; ++i) {
            lengths[i] = at < size ? std::uint8_t(data[at++] % 21) : 0;  // lengths up to 20 reach the build
        }
        try {
            if (code.symbol_count == literal_symbol_count) {
                std::copy(lengths, lengths + literal_symbol_count, state->literal_lengths);
                build_literal_entries(*state);
            } else {
                build_decode_table(*state, code.symbol_count, lengths, code.table_bits, state->small_table);
            }
        } catch (const failure_stop&) {
        }
    }
    return 0;
}
