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
constexpr std::size_t batch_items = 65536;  // items, or bytes of a chunk parsed by cost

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

std::uint32_t length_code_bits(std::uint32_t value) {
    const int k = std::bit_width(value + 1) - 1;
    return static_cast<std::uint32_t>(k < 7 ? 2 * k + 1 : 2 * k);
}

std::uint32_t pointer_code_bits(std::uint32_t pointer) {
    int k = 0;
    std::uint32_t base = 0;
    while (k < 4 && pointer >= base + (512u << k)) {
        base += 512u << k;
        ++k;
    }
    return static_cast<std::uint32_t>((k < 4 ? k + 1 : 4) + 9 + k);
}

constexpr std::uint32_t literal_bits = 9;

struct chunk_parse {
    chunk_matches found;
    std::vector<std::uint32_t> cost;  // bits from a chunk position to the chunk's end
    std::vector<lz_item> choice;      // the first item of that cheapest way
};

// Finds the matches of every position of the next chunk, then the cheapest
// items from the chunk's end backwards; matches stay inside the chunk.
void parse_chunk_by_cost(lz_parser& parser, chunk_parse& state, std::vector<lz_item>& items, int max_chain) {
    const std::size_t start = parser.position;
    const std::size_t end = std::min(parser.data.size(), start + batch_items);
    const std::size_t n = end - start;
    find_chunk_matches(parser, end, max_chain, parser.options.nice_length, state.found);

    const std::uint8_t* chunk = parser.data.data() + start;
    state.cost.assign(n + 1, 0);
    state.choice.resize(n);
    for (std::size_t i = n; i-- > 0;) {
        std::uint32_t best = literal_bits + state.cost[i + 1];
        lz_item best_item{0, chunk[i]};
        int shorter = min_match_length - 1;
        for (std::uint32_t m = state.found.match_start[i]; m < state.found.match_start[i + 1]; ++m) {
            const match_result& match = state.found.matches[m];
            const std::uint32_t pointer = match.distance - 1;
            const std::uint32_t pointer_cost = pointer_code_bits(pointer);
            for (int length = shorter + 1; length <= match.length; ++length) {
                const std::uint32_t total = length_code_bits(static_cast<std::uint32_t>(length - 2)) + pointer_cost +
                                            state.cost[i + static_cast<std::size_t>(length)];
                if (total < best) {
                    best = total;
                    best_item = lz_item{static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(pointer)};
                }
            }
            shorter = match.length;
        }
        state.cost[i] = best;
        state.choice[i] = best_item;
    }
    for (std::size_t i = 0; i < n;) {
        items.push_back(state.choice[i]);
        i += state.choice[i].length == 0 ? 1 : state.choice[i].length;
    }
}

}  // namespace

std::vector<std::uint8_t> encode_fast_stream(std::span<const std::uint8_t> data, const fast_options& options) {
    bit_writer writer;
    encode_fast_stream(writer, data, 0, options);
    return finish_bits(writer);
}

void encode_fast_stream(bit_writer& writer, std::span<const std::uint8_t> data, std::size_t history,
                        const fast_options& options) {
    parse_options parse;
    parse.max_distance = std::clamp<std::uint32_t>(options.max_distance, 1, longest_distance);
    parse.max_chain = options.literals_only ? 0 : options.max_chain;
    parse.nice_length = options.nice_length;
    parse.lazy = options.lazy;
    lz_parser parser;
    start_parser(parser, data, parse, history);
    const bool cost_based = options.cost_based_parse && parse.max_chain > 0;
    chunk_parse chunk;
    std::vector<lz_item> items;
    items.reserve(batch_items);
    while (!parse_done(parser)) {
        items.clear();
        if (cost_based)
            parse_chunk_by_cost(parser, chunk, items, parse.max_chain);
        else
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
}
