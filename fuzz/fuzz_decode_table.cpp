// The Huffman table build on any list of code lengths, for each of the three
// codes, one build after another on the same run-wide tables and nodes.
#include "decode/decode_table.hpp"
#include "front/fatal.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const struct {
        int symbol_count;
        int table_bits;
    } codes[] = {{length_symbol_count, small_table_bits},
                 {literal_symbol_count, literal_table_bits},
                 {position_symbol_count, small_table_bits}};
    const auto context = fresh_run('T', data, 0);
    std::uint8_t lengths[literal_symbol_count];
    std::size_t at = 0;
    while (at < size) {
        const auto& code = codes[data[at++] % 3];
        for (int i = 0; i < code.symbol_count; ++i) {
            lengths[i] = at < size ? std::uint8_t(data[at++] % 21) : 0;  // lengths up to 20 reach the build
        }
        std::uint16_t* table =
            code.table_bits == literal_table_bits ? context->decoder.literal_table : context->decoder.small_table;
        try {
            build_decode_table(*context, code.symbol_count, lengths, code.table_bits, table);
        } catch (const fatal_stop&) {
        }
    }
    end_run(*context);
    return 0;
}
