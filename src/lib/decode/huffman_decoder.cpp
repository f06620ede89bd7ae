// Methods 1-3. The stream is a sequence of blocks, each a 16-bit symbol count
// (0 stands for 65536), the code-length code, the literal/length code lengths
// sent through it, the position code, and then the symbols. Literal/length
// symbols 0-255 are bytes, 256-509 matches of symbol - 253 bytes, each
// followed by a position: position symbol 0 is 0, symbol j is 2^(j-1) plus
// j - 1 more bits, and the match copies from position + 1 bytes back. There is
// no end marker: decoding stops once the entry's original_size bytes are
// produced, and the last match is copied whole even past that.
//
// The three codes live in decoder_state and stay from block to block and
// from entry to entry; damaged data can decode through stale tables, which is
// why every table value is checked against its code's symbol count.
#include "decode/huffman_decoder.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "decode/bit_input.hpp"
#include "decode/decode_table.hpp"
#include "decode/match_window.hpp"

namespace oxv::detail {

namespace {

constexpr int small_count_bits = 5;
constexpr int literal_count_bits = 9;
constexpr int block_size_bits = 16;
// After the third length of the code-length code, a 2-bit run of zero lengths.
constexpr int code_length_zero_run_index = 3;
constexpr int no_zero_run = -1;

// Three bits; a value of 7 is extended by one for every 1 bit that follows,
// up to 13 of them, and the 0 bit that ends them is consumed too (not after
// thirteen ones: then 17 bits in all, the last one unexamined).
int read_small_length(bit_input& input) {
    ensure_bits(input);
    const std::uint32_t lookahead = peek_16(input);
    int length = int(lookahead >> 13);
    if (length < 7) {
        skip_bits(input, 3);
        return length;
    }
    for (std::uint32_t bit = 1u << 12; bit != 0 && (lookahead & bit) != 0; bit >>= 1) ++length;
    skip_bits(input, length - 3);
    return length;
}

// A constant (single-symbol) code, sent as a count of 0: every lookup gives
// the symbol, which consumes no bits.
int read_constant_symbol(bit_input& input, int width, int symbol_count) {
    const int symbol = int(take_bits(input, width));
    if (symbol >= symbol_count) fail(error::bad_huffman_code);
    return symbol;
}

// The code-length code (19 symbols, zero run after the third length) or the
// position code (17 symbols, none) into small_lengths and small_table. A count
// of 18 or 19 for the position code fills entries 17 and 18, which it does not
// use.
void read_small_lengths(decoder_state& state, bit_input& input, int symbol_count, int zero_run_index) {
    const int count = int(take_bits(input, small_count_bits));
    if (count == 0) {
        const int symbol = read_constant_symbol(input, small_count_bits, symbol_count);
        std::fill_n(state.small_lengths, symbol_count, 0);
        std::fill(std::begin(state.small_table), std::end(state.small_table), std::uint16_t(symbol));
        return;
    }
    if (count > length_symbol_count) fail(error::bad_huffman_code);
    int index = 0;
    while (index < count) {
        state.small_lengths[index++] = std::uint8_t(read_small_length(input));
        if (index == zero_run_index) {
            const int zeros = int(take_bits(input, 2));
            std::fill_n(state.small_lengths + index, zeros, 0);
            index += zeros;
        }
    }
    if (index < symbol_count) std::fill(state.small_lengths + index, state.small_lengths + symbol_count, 0);
    build_decode_table(state, symbol_count, state.small_lengths, small_table_bits, state.small_table);
}

// The bit buffer while literal/length code lengths are read, kept apart from
// bit_input so that it can live in registers.
struct length_cursor {
    std::uint64_t bits;
    int count;
    const std::uint8_t* next;
};

// The most one code length reads: a 16-bit code and a 9-bit zero run.
constexpr int longest_length_bytes = (16 + 9 + 7) / 8;

std::uint32_t take_held_bits(length_cursor& cursor, int count) {
    const std::uint32_t value = top_bits(cursor.bits, count);
    cursor.bits <<= count;
    cursor.count -= count;
    return value;
}

// small_table read as the code-length code, each symbol with its length in
// one lookup: symbol | length << 8, and a node as it is. Where the first
// pair_bits of the input hold the codes of two length symbols, the pair entry
// gives both: first | length of both << 8 | second << 16. Only the short codes
// pair, and long lists of lengths are mostly made of them; a short index is
// quick to fill for every block.
constexpr int pair_bits = 5;
struct code_length_entries {
    std::uint16_t entries[1 << small_table_bits];
    std::uint32_t pairs[1 << pair_bits];
};

// Code-length symbols from this on are lengths; those below, zero runs.
constexpr int first_length_symbol = 3;

// A symbol of the code-length code, not a node or a zero run, with a code
// that takes bits.
bool is_coded_length_symbol(std::uint32_t entry) {
    const std::uint32_t value = entry & 0xFF;
    return value >= first_length_symbol && value < length_symbol_count && (entry >> 8) != 0;
}

// The pair entries, from the single ones; 0 where the bits hold no pair.
// Without branches: which slots pair changes from block to block.
void pair_code_lengths(code_length_entries& packed) {
    constexpr std::uint32_t index_mask = (1u << pair_bits) - 1;
    constexpr int widen = small_table_bits - pair_bits;
    for (std::uint32_t slot = 0; slot <= index_mask; ++slot) {
        const std::uint32_t first = packed.entries[slot << widen];
        const std::uint32_t first_length = first >> 8;
        const std::uint32_t second = packed.entries[((slot << (first_length & 15)) & index_mask) << widen];
        const std::uint32_t both_length = first_length + (second >> 8);
        const std::uint32_t pairs = std::uint32_t(is_coded_length_symbol(first)) &
                                    std::uint32_t(is_coded_length_symbol(second)) &
                                    std::uint32_t(both_length <= std::uint32_t(pair_bits));
        packed.pairs[slot] = ((first & 0xFF) | both_length << 8 | (second & 0xFF) << 16) & -pairs;
    }
}

// Consecutive slots with the same symbol share one entry. A code of length 1
// to small_table_bits fills an aligned run of slots; anything else (a node,
// or a symbol of length 0 once the list was all zero or constant) is taken
// slot by slot.
void pack_code_length_table(const decoder_state& state, code_length_entries& packed) {
    for (int slot = 0; slot < 1 << small_table_bits;) {
        const int value = state.small_table[slot];
        const int length = value < length_symbol_count ? state.small_lengths[value] : 0;
        const int run = length != 0 && length <= small_table_bits ? 1 << (small_table_bits - length) : 1;
        std::fill_n(packed.entries + slot, run, std::uint16_t(value | length << 8));
        slot += run;
    }
}

// The code-length code, with longest_length_bytes held.
int decode_code_length_symbol(const decoder_state& state, const code_length_entries& packed,
                              length_cursor& cursor) {
    const std::uint32_t lookahead = std::uint32_t(cursor.bits >> 48);
    const std::uint32_t entry = packed.entries[lookahead >> (16 - small_table_bits)];
    const int value = int(entry & 0xFF);
    if (value < length_symbol_count) {
        take_held_bits(cursor, int(entry >> 8));
        return value;
    }
    const int symbol = walk_tree(state, value, lookahead, small_table_bits, length_symbol_count);
    take_held_bits(cursor, state.small_lengths[symbol]);
    return symbol;
}

// How many zero lengths a code-length symbol of 0 to 2 stands for.
int zero_run_length(length_cursor& cursor, int symbol) {
    if (symbol == 0) return 1;
    if (symbol == 1) return int(take_held_bits(cursor, 4)) + 3;
    return int(take_held_bits(cursor, 9)) + 20;
}

// Notes the length of a length symbol at index, counted in per_length.
void put_coded_length(decoder_state& state, literal_length_counts& counts, std::uint16_t* per_length,
                      int& coded_count, int& index, int symbol) {
    const int length = symbol - (first_length_symbol - 1);
    ++per_length[length];
    counts.coded_symbols[coded_count++] = std::uint16_t(index);
    state.literal_lengths[index++] = std::uint8_t(length);
}

// Reads lengths from index on, up to count, as far as the buffered input
// surely holds them and while fewer than coded_limit have a code; returns
// the index reached. With pairs, two length symbols are taken in one lookup
// wherever the filled pair entries hold them.
// The second lengths of pairs are counted apart, in second_counts: a run of
// one length would otherwise make each count wait for the one before it.
template <bool with_pairs>
int read_buffered_lengths(decoder_state& state, const code_length_entries& packed, bit_input& input, int index,
                          int count, int coded_limit, literal_length_counts& counts, std::uint16_t* second_counts) {
    length_cursor cursor{input.bits, input.bit_count, input.next};
    int coded_count = counts.coded_count;
    for (std::ptrdiff_t items = (input.end - input.next - 16) / longest_length_bytes;
         items > 0 && index < count && coded_count < coded_limit; --items) {
        if (cursor.count < longest_length_bytes * 8) refill_bits(cursor.bits, cursor.count, cursor.next);
        if constexpr (with_pairs) {
            const std::uint32_t pair = packed.pairs[cursor.bits >> (64 - pair_bits)];
            if (pair != 0 && count - index >= 2) {
                take_held_bits(cursor, int(pair >> 8 & 0xFF));
                put_coded_length(state, counts, counts.per_length, coded_count, index, int(pair & 0xFF));
                put_coded_length(state, counts, second_counts, coded_count, index, int(pair >> 16 & 0xFF));
                continue;
            }
        }
        const int symbol = decode_code_length_symbol(state, packed, cursor);
        if (symbol >= first_length_symbol) {
            put_coded_length(state, counts, counts.per_length, coded_count, index, symbol);
            continue;
        }
        const int zeros = zero_run_length(cursor, symbol);
        if (zeros > literal_symbol_count - index) fail(error::bad_huffman_code);
        std::fill_n(state.literal_lengths + index, zeros, 0);
        index += zeros;
    }
    input.bits = cursor.bits;
    input.bit_count = cursor.count;
    input.next = cursor.next;
    counts.coded_count = coded_count;
    return index;
}

template <bool with_pairs>
int read_lengths(decoder_state& state, const code_length_entries& packed, bit_input& input, int index, int count,
                 int coded_limit, literal_length_counts& counts, std::uint16_t* second_counts) {
    while (index < count && counts.coded_count < coded_limit) {
        // A refill leaves thousands of bytes buffered.
        if (input.end - input.next < 16 + longest_length_bytes) refill_input_buffer(input);
        index = read_buffered_lengths<with_pairs>(state, packed, input, index, count, coded_limit, counts,
                                                  second_counts);
    }
    return index;
}

// Lists with few coded lengths are read a symbol a lookup; the pair entries
// are filled once a list has this many.
constexpr int lengths_before_pairs = 32;

void read_literal_lengths(decoder_state& state, bit_input& input) {
    const int count = int(take_bits(input, literal_count_bits));
    if (count == 0) {
        const int symbol = read_constant_symbol(input, literal_count_bits, literal_symbol_count);
        std::fill(std::begin(state.literal_lengths), std::end(state.literal_lengths), std::uint8_t(0));
        take_constant_literal_code(state, symbol);
        return;
    }
    if (count > literal_symbol_count) fail(error::bad_huffman_code);
    code_length_entries packed;
    pack_code_length_table(state, packed);
    literal_length_counts counts;
    std::uint16_t second_counts[max_code_length + 1] = {};
    int index = read_lengths<false>(state, packed, input, 0, count, lengths_before_pairs, counts, second_counts);
    if (index < count) {
        pair_code_lengths(packed);
        index = read_lengths<true>(state, packed, input, index, count, literal_symbol_count, counts, second_counts);
        for (int length = 1; length <= max_code_length; ++length) counts.per_length[length] += second_counts[length];
    }
    std::fill(state.literal_lengths + index, std::end(state.literal_lengths), std::uint8_t(0));
    take_literal_code(state, counts);
}

// Reads the three codes of a block and returns its symbol count, 1 to 65536.
std::uint32_t read_block_header(decoder_state& state, bit_input& input) {
    state.writes.codes_read = true;
    const std::uint32_t size = take_bits(input, block_size_bits);
    read_small_lengths(state, input, length_symbol_count, code_length_zero_run_index);
    read_literal_lengths(state, input);
    // The position code replaces the code-length code, no longer needed.
    read_small_lengths(state, input, position_symbol_count, no_zero_run);
    state.position_entries_current = false;
    return size == 0 ? std::uint32_t(1) << block_size_bits : size;
}

std::uint32_t resolve_literal_tree(const decoder_state& state, std::uint32_t entry, std::uint64_t bits) {
    const int symbol = walk_tree(state, int(entry >> 16), std::uint32_t(bits >> 48), literal_table_bits,
                                 literal_symbol_count);
    return literal_entry(state, symbol);
}

// The position entry of a small_table value (a symbol or a subtree root)
// resolved with the whole look-ahead.
std::uint64_t resolve_position(const decoder_state& state, int value, std::uint64_t bits) {
    const std::uint32_t lookahead = std::uint32_t(bits >> 48);
    const int symbol = walk_tree(state, value, lookahead, small_table_bits, position_symbol_count);
    return position_entry(state, symbol, lookahead);
}

// The bit buffer and the output position while symbols are decoded, kept
// apart from bit_input and match_window so that they can live in registers.
struct symbol_cursor {
    std::uint64_t bits;
    int count;
    const std::uint8_t* next;
    std::uint8_t* out;
    const std::uint32_t* literal_entries;
    const std::uint64_t* position_entries;
};

// The most one symbol reads: a 16-bit literal/length code, a 16-bit position
// code and 15 extra bits. One refill (56 bits or more) covers it.
constexpr int longest_symbol_bits = 16 + 16 + 15;
static_assert(longest_symbol_bits <= 56);
constexpr int longest_symbol_bytes = (longest_symbol_bits + 7) / 8;

symbol_cursor start_cursor(const decoder_state& state, const bit_input& input, const match_window& window) {
    return {input.bits, input.bit_count, input.next, window.out, state.literal_entries.data(), state.position_entries};
}

void store_cursor(const symbol_cursor& cursor, bit_input& input, match_window& window) {
    input.bits = cursor.bits;
    input.bit_count = cursor.count;
    input.next = cursor.next;
    window.out = cursor.out;
}

void refill(symbol_cursor& cursor) { refill_bits(cursor.bits, cursor.count, cursor.next); }

void consume(symbol_cursor& cursor, int count) {
    cursor.bits <<= count;
    cursor.count -= count;
}

// Consumes the bits of an entry's code. A 64-bit shift looks at the low 6
// bits of its count only, which are the entry's length (bit 5 is zero): the
// entry shifts as it is, with no mask on the way to the next lookup.
static_assert(entry_length_mask < 32 && ((literal_entry_flag | tree_entry_flag) & 63) == 0);
void consume_entry(symbol_cursor& cursor, std::uint32_t entry) {
    cursor.bits <<= entry & 63;
    cursor.count -= int(entry & entry_length_mask);
}

std::uint32_t literal_lookup(const symbol_cursor& cursor) {
    return cursor.literal_entries[cursor.bits >> (64 - literal_table_bits)];
}

// A match whose code the entry resolves: neither a literal nor a node.
bool is_plain_match(std::uint32_t entry) { return (entry & (literal_entry_flag | tree_entry_flag)) == 0; }

// Writes the literal of an entry, whose bits are consumed apart.
void put_literal(symbol_cursor& cursor, std::uint32_t entry) { *cursor.out++ = std::uint8_t(entry >> 16); }

std::uint64_t position_lookup(const symbol_cursor& cursor) {
    return cursor.position_entries[cursor.bits >> (64 - small_table_bits)];
}

// The distance back of the position whose entry is given, read from held
// (the bit buffer as it stood when the position code began, or refilled
// since): its code and extra bits are consumed together, and read as a number
// they differ from the distance by the entry's offset. An entry that needs
// the tree gives unresolved_distance and consumes nothing.
[[gnu::always_inline]] inline std::uint32_t decode_distance(symbol_cursor& cursor, std::uint64_t held,
                                                            std::uint64_t entry) {
    const std::uint32_t covered = std::uint32_t((held >> 1) >> position_covered_shift(entry));
    consume(cursor, position_covered_bits(entry));
    return std::uint32_t(entry >> 32) + covered;
}

// With then_look_up, gives the next entry and then refills: at least 16 bits
// are held after any symbol that began with 56, and the lookup does not wait
// for the refill.
template <bool then_look_up>
[[gnu::always_inline]] inline std::uint32_t next_entry(symbol_cursor& cursor) {
    if constexpr (then_look_up) {
        const std::uint32_t next = literal_lookup(cursor);
        refill(cursor);
        return next;
    }
    return 0;
}

// Finishes a match whose length code is consumed and whose position entry
// was looked up from held, the bits then held (refilled since in the fast
// loop): then_look_up, it returns the next entry and leaves at least 56 bits
// held. The next entry is looked up before the copy, so that the lookup does
// not wait behind the copy's stores.
template <bool then_look_up>
[[gnu::always_inline]] inline std::uint32_t finish_match(const decoder_state& state, symbol_cursor& cursor,
                                                         std::uint32_t length, std::uint64_t held,
                                                         std::uint64_t position) {
    std::uint32_t distance = decode_distance(cursor, held, position);
    // One test for the common case: 16 to window_size bytes back.
    if (distance - 16 <= std::uint32_t(window_size - 16)) [[likely]] {
        const std::uint32_t next = next_entry<then_look_up>(cursor);
        copy_far_match(cursor.out, distance, length);
        cursor.out += length;
        return next;
    }
    // A position code that needs the tree has consumed nothing yet.
    if (distance == unresolved_distance) {
        const std::uint64_t resolved = resolve_position(state, position_tree_value(position), cursor.bits);
        distance = decode_distance(cursor, cursor.bits, resolved);
    }
    const std::uint32_t next = next_entry<then_look_up>(cursor);
    copy_match(cursor.out, distance_in_window(distance), length);
    cursor.out += length;
    return next;
}

// Decodes the one symbol whose literal/length entry has been looked up, with
// longest_symbol_bits held; then_look_up, it
// returns the next entry and leaves at least 56 bits held. In the fast loop
// a match refills between its two codes: the refill then waits for the
// length code only, and the position code is read from the bits held before
// it, beside it.
template <bool then_look_up>
[[gnu::always_inline]] inline std::uint32_t decode_symbol(const decoder_state& state, symbol_cursor& cursor,
                                                          std::uint32_t entry) {
    if (!is_plain_match(entry)) {
        if (entry & tree_entry_flag) [[unlikely]]
            entry = resolve_literal_tree(state, entry, cursor.bits);
        if (is_literal_entry(entry)) {
            consume_entry(cursor, entry);
            put_literal(cursor, entry);
            return next_entry<then_look_up>(cursor);
        }
    }
    consume_entry(cursor, entry);
    const std::uint64_t position = position_lookup(cursor);
    const std::uint64_t held = cursor.bits;
    if constexpr (then_look_up) refill(cursor);
    return finish_match<then_look_up>(state, cursor, entry >> 16, held, position);
}

// How many symbols can certainly be decoded before the buffered input runs
// out: each reads at most longest_symbol_bytes, the refills 8 bytes ahead.
std::uint32_t symbols_within_input(const symbol_cursor& cursor, const std::uint8_t* next_limit) {
    const std::ptrdiff_t input = next_limit - cursor.next - 8;
    if (input <= 0) return 0;
    return std::uint32_t(input / longest_symbol_bytes);
}

// Decodes symbols of the current block until the block ends, out reaches
// stop, or fewer than 8 input bytes are buffered.
[[gnu::always_inline]] inline void decode_symbols_inline(const decoder_state& state, bit_input& input,
                                                         match_window& window, const std::uint8_t* stop,
                                                         std::uint32_t& block_left) {
    symbol_cursor cursor = start_cursor(state, input, window);
    const std::uint8_t* const next_limit = input.end - 8;
    std::uint32_t left = block_left;
    // In batches whose input is checked once; the output is checked every
    // symbol. Each symbol starts with at least 56 bits held and its entry
    // looked up. Whatever the entry holds, its bits are consumed, both
    // lookups that may follow are made, the next entry after a literal and
    // the position code after a match length, and the buffer is refilled,
    // before the branch on the kind of entry: when that branch is
    // mispredicted, the path it turns to finds its lookup under way. A node
    // consumes nothing and is decoded whole.
    for (;;) {
        const std::uint32_t batch = std::min(left, symbols_within_input(cursor, next_limit));
        if (batch == 0 || cursor.out >= stop) break;
        std::uint32_t budget = batch;
        refill(cursor);
        std::uint32_t entry = literal_lookup(cursor);
        do {
            consume_entry(cursor, entry);
            const std::uint32_t after_literal = literal_lookup(cursor);
            const std::uint64_t position = position_lookup(cursor);
            const std::uint64_t held = cursor.bits;
            refill(cursor);
            if (is_literal_entry(entry)) {
                put_literal(cursor, entry);
                entry = after_literal;
            } else if (entry & tree_entry_flag) [[unlikely]] {
                entry = decode_symbol<true>(state, cursor, entry);
            } else {
                entry = finish_match<true>(state, cursor, entry >> 16, held, position);
            }
        } while (--budget != 0 && cursor.out < stop);
        left -= batch - budget;
    }
    // Near the stop, the block's end or the end of the buffered input.
    while (left != 0 && cursor.out < stop && cursor.next <= next_limit) {
        --left;
        refill(cursor);
        decode_symbol<false>(state, cursor, literal_lookup(cursor));
    }
    store_cursor(cursor, input, window);
    block_left = left;
}

void decode_symbols_portable(decoder_state& state, bit_input& input, match_window& window,
                             const std::uint8_t* stop, std::uint32_t& block_left) {
    decode_symbols_inline(state, input, window, stop, block_left);
}

#if defined(__x86_64__)
// The same loop with the BMI2 instructions, whose variable shifts and bit
// masks are single operations that leave the flags alone.
[[gnu::target("bmi2")]] void decode_symbols_bmi2(decoder_state& state, bit_input& input, match_window& window,
                                                 const std::uint8_t* stop, std::uint32_t& block_left) {
    decode_symbols_inline(state, input, window, stop, block_left);
}
#endif

void decode_symbols(symbol_loop loop, decoder_state& state, bit_input& input, match_window& window,
                    const std::uint8_t* stop, std::uint32_t& block_left) {
#if defined(__x86_64__)
    if (loop == symbol_loop::bmi2) {
        decode_symbols_bmi2(state, input, window, stop, block_left);
        return;
    }
#endif
    decode_symbols_portable(state, input, window, stop, block_left);
}

// Blocks with fewer symbols than this to go decode without the packed
// entries: building them costs about as much as decoding this many symbols
// from the canonical code and small_table.
constexpr std::ptrdiff_t symbols_worth_packing = 512;
// And blocks with fewer than this find each literal/length symbol in the
// code's lengths rather than sort them all first.
constexpr std::ptrdiff_t symbols_worth_ordering = 32;

// The entry of the literal/length symbol at the front of bits, from the
// entries as they stand or the code that waits: a symbol, never a node.
std::uint32_t unpacked_literal_entry(const decoder_state& state, std::uint64_t bits) {
    const std::uint32_t lookahead = std::uint32_t(bits >> 48);
    switch (state.literal_state) {
        case literal_entries_state::waiting_for_code:
            return literal_entry(state, canonical_literal_symbol(state.literal_code, lookahead));
        case literal_entries_state::waiting_for_constant:
            return literal_entry(state, state.constant_literal);
        case literal_entries_state::built:
            break;
    }
    const std::uint32_t entry = state.literal_entries[lookahead >> (max_code_length - literal_table_bits)];
    return (entry & tree_entry_flag) ? resolve_literal_tree(state, entry, bits) : entry;
}

// decode_symbol without the packed entries, with longest_symbol_bits held.
void decode_unpacked_symbol(const decoder_state& state, symbol_cursor& cursor) {
    const std::uint32_t entry = unpacked_literal_entry(state, cursor.bits);
    if (is_literal_entry(entry)) {
        consume_entry(cursor, entry);
        put_literal(cursor, entry);
        return;
    }
    consume_entry(cursor, entry);
    const std::uint32_t length = entry >> 16;
    const int value = state.small_table[cursor.bits >> (64 - small_table_bits)];
    const std::uint32_t distance = decode_distance(cursor, cursor.bits, resolve_position(state, value, cursor.bits));
    copy_match(cursor.out, distance_in_window(distance), length);
    cursor.out += length;
}

void decode_symbols_unpacked(const decoder_state& state, bit_input& input, match_window& window,
                             const std::uint8_t* stop, std::uint32_t& block_left) {
    symbol_cursor cursor = start_cursor(state, input, window);
    const std::uint8_t* const next_limit = input.end - 8;
    while (block_left != 0 && cursor.out < stop && cursor.next <= next_limit) {
        --block_left;
        refill(cursor);
        decode_unpacked_symbol(state, cursor);
    }
    store_cursor(cursor, input, window);
}

// A constant code of a byte writes it for every symbol up to stop, reading
// nothing.
void put_constant_run(const decoder_state& state, match_window& window, const std::uint8_t* stop,
                      std::uint32_t& block_left) {
    const std::uint32_t count = std::uint32_t(std::min<std::ptrdiff_t>(block_left, stop - window.out));
    std::memset(window.out, state.constant_literal, count);
    window.out += count;
    block_left -= count;
}

bool packed_entries_current(const decoder_state& state) {
    return state.literal_state == literal_entries_state::built && state.position_entries_current;
}

// Decodes symbols of the current block until it ends, out reaches stop, or
// fewer than 8 input bytes are buffered; the packed entries are made for the
// blocks that have enough symbols left to repay them.
void decode_block_part(symbol_loop loop, decoder_state& state, bit_input& input, match_window& window,
                       const std::uint8_t* stop, std::uint32_t& block_left) {
    if (state.literal_state == literal_entries_state::waiting_for_constant &&
        state.constant_literal < literal_byte_count) {
        put_constant_run(state, window, stop, block_left);
        return;
    }
    const std::ptrdiff_t reachable = std::min<std::ptrdiff_t>(block_left, stop - window.out);
    if (!packed_entries_current(state) && reachable < symbols_worth_packing) {
        if (reachable >= symbols_worth_ordering) put_literal_code_in_order(state.literal_code);
        decode_symbols_unpacked(state, input, window, stop, block_left);
        return;
    }
    make_literal_entries_ready(state);
    if (!state.position_entries_current) {
        derive_position_entries(state);
        state.position_entries_current = true;
    }
    decode_symbols(loop, state, input, window, stop, block_left);
}

}  // namespace

bool processor_runs(symbol_loop loop) {
#if defined(__x86_64__)
    if (loop == symbol_loop::bmi2) return __builtin_cpu_supports("bmi2");
#endif
    return loop == symbol_loop::portable;
}

symbol_loop fastest_symbol_loop() {
    return processor_runs(symbol_loop::bmi2) ? symbol_loop::bmi2 : symbol_loop::portable;
}

void decode_huffman_entry(decoder_state& state, entry_source& source, std::int64_t original_size,
                          entry_output& output, symbol_loop loop) {
    match_window window;
    start_match_window(output, window);
    bit_input input;
    start_bit_input(source, input);
    std::uint32_t block_left = 0;
    while (produced_bytes(window) < original_size) {
        if (block_left == 0) block_left = read_block_header(state, input);
        if (input.end - input.next < 8) refill_input_buffer(input);
        decode_block_part(loop, state, input, window, pause_point(window, original_size), block_left);
        emit_full_windows(output, window);
    }
    emit_last_piece(output, window);
    finish_bit_input(input, 0);
}

}  // namespace oxv::detail
