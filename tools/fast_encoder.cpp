// Length code: k one bits (0 to 7), a 0 bit only when k is below 7, then k
// bits; value = 2^k - 1 + those bits, 0 for a literal, else the match length
// minus 2. Pointer code: k one bits (0 to 4), a 0 bit only when k is below 4,
// then 9 + k bits; pointer = 512 * (2^k - 1) + those bits = distance - 1.
// No alignment and no end marker: the decoder stops at the original size.
#include "fast_encoder.hpp"

#include <algorithm>
#include <bit>
#include <cassert>

#include "bit_writer.hpp"
#include "lz_parser.hpp"

namespace {

// 15872 = 512 * (2^4 - 1) + 2^13: the longest pointer code reaches pointer 15871.
constexpr std::uint32_t longest_distance = 15872;
constexpr int batch_items = 65536;

void put_length_code(bit_writer& writer, std::uint32_t value) {
    assert(value <= 254);
    const int k = std::bit_width(value + 1) - 1;  // 2^k - 1 <= value < 2^(k+1) - 1
    const std::uint32_t ones = (1u << k) - 1;
    if (k < 7)
        put_bits(writer, ones << 1, k + 1);
    else
        put_bits(writer, ones, k);
    put_bits(writer, value - ones, k);
}

void put_pointer_code(bit_writer& writer, std::uint32_t pointer) {
    assert(pointer < longest_distance);
    int k = 0;
    std::uint32_t base = 0;
    while (k < 4 && pointer >= base + (512u << k)) {
        base += 512u << k;
        ++k;
    }
    const std::uint32_t ones = (1u << k) - 1;
    if (k < 4)
        put_bits(writer, ones << 1, k + 1);
    else
        put_bits(writer, ones, k);
    put_bits(writer, pointer - base, 9 + k);
}

}  // namespace

std::vector<std::uint8_t> encode_fast_stream(std::span<const std::uint8_t> data, const fast_options& options) {
    parse_options parse;
    parse.max_distance = std::clamp<std::uint32_t>(options.max_distance, 1, longest_distance);
    parse.max_chain = options.literals_only ? 0 : options.max_chain;
    parse.nice_length = options.nice_length;
    parse.lazy = options.lazy;
    lz_parser parser;
    start_parser(parser, data, parse);
    bit_writer writer;
    std::vector<lz_item> items;
    items.reserve(batch_items);
    while (!parse_done(parser)) {
        items.clear();
        parse_items(parser, items, batch_items);
        for (const lz_item& item : items) {
            if (item.length == 0) {
                put_bits(writer, item.value, 9);  // length code 0, then the byte
                continue;
            }
            put_length_code(writer, item.length - 2u);
            put_pointer_code(writer, item.value);
        }
    }
    return finish_bits(writer);
}
