/*
 * Turns codes and LZ77 symbols into the bits of a method 1-3 block. code_for_frequencies and
 * code_of_lengths build a sent_code. put_block_header sends the symbol count and both codes, and
 * put_literal and put_match then emit symbols under those same codes while appending their decoded
 * bytes to block_stream::produced. encode_single_block chains the lz_parser, frequency counting,
 * code building, the header and the symbols for one whole piece.
 */
#include "block_writer.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>

#include "huffman_encoder.hpp"
#include "lz_parser.hpp"

namespace {

// Symbols of the code-length code: 0 to 2 code runs of zeros, and 3 to 18 code lengths 1 to 16
// (length + 2).
constexpr int code_length_symbol_total = 19;
constexpr int zero_run_after = 3;  // the code-length code's 2-bit zero run follows its third length

// Maps distance minus one to its position symbol, the bit width of the value. For example 5 has
// bit width 3, so it becomes symbol 3, sent with 2 extra bits holding 5 - 4 = 1. The largest
// value, 26623, gives symbol 15.
int position_symbol_of(std::uint32_t position) { return position == 0 ? 0 : std::bit_width(position); }

void put_code_symbol(bit_writer& bits, const sent_code& code, int symbol) {
    // A constant code costs no bits, since the decoder takes the symbol from the header, so only
    // that symbol may be put.
    if (code.lengths.empty()) {
        assert(symbol == code.constant_symbol);
        return;
    }
    const auto index = std::size_t(symbol);
    assert(code.lengths[index] != 0);
    put_bits(bits, code.codes[index], code.lengths[index]);
}

// 0 to 6 in three bits; from 7 on 111, a 1 bit per step above 7 and a 0.
void put_small_length(bit_writer& bits, int length) {
    if (length < 7) {
        put_bits(bits, std::uint32_t(length), 3);
        return;
    }
    put_bits(bits, 7, 3);
    const int ones = length - 7;
    // Example: 9 goes out as 7 in three bits, then ones = 2 and the value 0b110 in three bits.
    put_bits(bits, ((1u << ones) - 1) << 1, ones + 1);
}

// The code-length or position code: a 5-bit count and the lengths, with a
// 2-bit zero run behind the zero_run_index-th length (none when -1).
void put_small_code(bit_writer& bits, const sent_code& code, int zero_run_index) {
    if (code.lengths.empty()) {
        put_bits(bits, 0, 5);
        put_bits(bits, std::uint32_t(code.constant_symbol), 5);
        return;
    }
    // Drops trailing zero lengths; the loop needs at least one nonzero length to stop.
    int count = int(code.lengths.size());
    while (code.lengths[std::size_t(count - 1)] == 0) --count;
    put_bits(bits, std::uint32_t(count), 5);
    for (int index = 0; index < count;) {
        put_small_length(bits, code.lengths[std::size_t(index++)]);
        // index has already moved past the length just sent, so zero_run_index 3 fires after the
        // third length, and -1 never matches.
        if (index != zero_run_index) continue;
        int zeros = 0;
        while (zeros < 3 && index + zeros < count && code.lengths[std::size_t(index + zeros)] == 0) ++zeros;
        put_bits(bits, std::uint32_t(zeros), 2);
        index += zeros;
    }
}

// One literal/length length as the code-length code sends it.
struct length_token {
    int symbol;            // 0: one zero; 1: 3-18 zeros; 2: 20-531 zeros; else length + 2
    std::uint32_t extra;
    int extra_bits;
};

// Run-length codes the first count lengths. A run of 25 zeros gives symbol 2 with 5 in 9 bits. A
// run of 19 gives symbol 1 with 15, then a lone symbol 0. A run of 2 gives two symbol-0 tokens.
// Runs above 531 are cut into several tokens.
std::vector<length_token> length_tokens(const std::vector<std::uint8_t>& lengths, int count) {
    std::vector<length_token> tokens;
    for (int index = 0; index < count;) {
        if (lengths[std::size_t(index)] != 0) {
            tokens.push_back({lengths[std::size_t(index++)] + 2, 0, 0});
            continue;
        }
        int run = 0;
        while (index + run < count && lengths[std::size_t(index + run)] == 0) ++run;
        index += run;
        while (run > 0) {
            int take = 1;
            if (run >= 20) {
                take = std::min(run, 531);
                tokens.push_back({2, std::uint32_t(take - 20), 9});
            } else if (run >= 3) {
                take = std::min(run, 18);
                tokens.push_back({1, std::uint32_t(take - 3), 4});
            } else {
                tokens.push_back({0, 0, 0});
            }
            run -= take;
        }
    }
    return tokens;
}

void put_literal_lengths(bit_writer& bits, const sent_code& literal) {
    // The 9-bit count below always fits, as 510 symbols is below 512.
    int count = literal_symbol_total;
    while (literal.lengths[std::size_t(count - 1)] == 0) --count;
    const std::vector<length_token> tokens = length_tokens(literal.lengths, count);
    std::vector<std::uint32_t> frequencies(code_length_symbol_total, 0);
    for (const length_token& token : tokens) ++frequencies[std::size_t(token.symbol)];
    // The code-length code is fitted to the tokens it will carry, so it can only be built after
    // tokenising.
    const sent_code length_code = code_for_frequencies(frequencies);
    put_small_code(bits, length_code, zero_run_after);
    put_bits(bits, std::uint32_t(count), 9);
    for (const length_token& token : tokens) {
        put_code_symbol(bits, length_code, token.symbol);
        put_bits(bits, token.extra, token.extra_bits);
    }
}

}  // namespace

sent_code constant_code(int symbol) {
    sent_code code;
    code.constant_symbol = symbol;
    return code;
}

sent_code code_of_lengths(std::vector<std::uint8_t> lengths) {
    sent_code code;
    code.codes = assign_canonical_codes(lengths);
    code.lengths = std::move(lengths);
    return code;
}

sent_code code_for_frequencies(std::span<const std::uint32_t> frequencies) {
    const auto used = std::count_if(frequencies.begin(), frequencies.end(), [](std::uint32_t f) { return f != 0; });
    // With one used symbol the constant form carries it; with none, symbol 0.
    if (used <= 1) {
        const auto lone = std::find_if(frequencies.begin(), frequencies.end(), [](std::uint32_t f) { return f != 0; });
        return constant_code(lone == frequencies.end() ? 0 : int(lone - frequencies.begin()));
    }
    return code_of_lengths(build_code_lengths(frequencies, 16));
}

void put_block_header(block_stream& stream, std::uint32_t symbols, const sent_code& literal,
                      const sent_code& position) {
    assert(symbols >= 1 && symbols <= 65536);
    // 65536 is masked to 0, the field's value for a full block.
    put_bits(stream.bits, symbols & 0xFFFF, 16);
    if (literal.lengths.empty()) {
        // The code-length code is read all the same; a constant one is cheapest.
        put_small_code(stream.bits, constant_code(0), zero_run_after);
        // A literal count of 0 in 9 bits marks the constant literal code, and its symbol follows
        // in 9 bits, enough for 510 symbols.
        put_bits(stream.bits, 0, 9);
        put_bits(stream.bits, std::uint32_t(literal.constant_symbol), 9);
    } else {
        put_literal_lengths(stream.bits, literal);
    }
    // No zero run here: the position lengths are sent one by one.
    put_small_code(stream.bits, position, -1);
}

void put_literal(block_stream& stream, const sent_code& literal, std::uint8_t byte) {
    put_code_symbol(stream.bits, literal, byte);
    stream.produced.push_back(byte);
}

void put_match(block_stream& stream, const sent_code& literal, const sent_code& position, int length,
               std::uint32_t distance) {
    assert(length >= 3 && length <= 256 && distance >= 1 && distance <= 26624);
    // Length 3 maps to symbol 256, and length 256 to 509, the last literal/length symbol.
    put_code_symbol(stream.bits, literal, length + 253);
    const std::uint32_t value = distance - 1;
    const int symbol = position_symbol_of(value);
    put_code_symbol(stream.bits, position, symbol);
    if (symbol > 1) put_bits(stream.bits, value - (1u << (symbol - 1)), symbol - 1);
    // Bytes before the entry's first one read as zero, as the decoder's history does.
    std::vector<std::uint8_t>& out = stream.produced;
    // Copying byte by byte lets a match overlap its own output: distance 1 repeats the last byte
    // length times.
    for (int i = 0; i < length; ++i) out.push_back(out.size() >= distance ? out[out.size() - distance] : 0);
}

std::vector<std::uint8_t> encode_single_block(std::span<const std::uint8_t> data) {
    // Limiting the input to 65536 bytes keeps the item count within one block's symbol field,
    // since every item yields at least one byte.
    assert(!data.empty() && data.size() <= 65536);
    lz_parser parser;
    start_parser(parser, data, parse_options{});
    std::vector<lz_item> items;
    parse_items(parser, items, data.size());
    std::vector<std::uint32_t> literal_frequencies(literal_symbol_total, 0);
    std::vector<std::uint32_t> position_frequencies(position_symbol_total, 0);
    for (const lz_item& item : items) {
        // A zero length marks a literal whose value is the byte. Otherwise value is the distance
        // minus one, so the position symbol comes straight from it, and put_match gets value + 1.
        if (item.length == 0) {
            ++literal_frequencies[item.value];
        } else {
            ++literal_frequencies[std::size_t(item.length + 253)];
            ++position_frequencies[std::size_t(position_symbol_of(item.value))];
        }
    }
    const sent_code literal = code_for_frequencies(literal_frequencies);
    const sent_code position = code_for_frequencies(position_frequencies);
    block_stream stream;
    put_block_header(stream, std::uint32_t(items.size()), literal, position);
    for (const lz_item& item : items) {
        if (item.length == 0) {
            put_literal(stream, literal, std::uint8_t(item.value));
        } else {
            put_match(stream, literal, position, item.length, std::uint32_t(item.value) + 1);
        }
    }
    // Decoding the items must rebuild the input exactly.
    assert(stream.produced.size() == data.size());
    return finish_bits(stream.bits);
}
