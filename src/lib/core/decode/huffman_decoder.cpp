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

// The most one code length reads: a 16-bit code and a 9-bit zero run.
constexpr int longest_length_bytes = (16 + 9 + 7) / 8;

// How many code lengths the buffered input surely holds, the refills reading
// 8 bytes ahead.
std::ptrdiff_t lengths_within_input(const bit_input& input) {
    return (buffered_bytes(input) - 16) / longest_length_bytes;
}

// Keeps the bytes that lengths will read buffered beyond the refills' reach;
// a refill leaves thousands of bytes buffered.
void buffer_length_input(bit_input& input, int bytes) {
    if (buffered_bytes(input) < 16 + bytes) refill_input_buffer(input);
}

// Three bits; a value of 7 is extended by one for every 1 bit that follows,
// up to 13 of them, and the 0 bit that ends them is consumed too (not after
// thirteen ones: then 17 bits in all, the last one unexamined). Needs 17 bits
// held.
int read_small_length(bit_cursor& cursor) {
    const std::uint32_t lookahead = std::uint32_t(cursor.bits >> 48);
    int length = int(lookahead >> 13);
    if (length < 7) {
        consume(cursor, 3);
        return length;
    }
    for (std::uint32_t bit = 1u << 12; bit != 0 && (lookahead & bit) != 0; bit >>= 1) ++length;
    consume(cursor, length - 3);
    return length;
}

// The most one small length reads with the zero run behind it, and the most
// a whole small code's lengths read.
constexpr int longest_small_length_bits = 17 + 2;
constexpr int longest_small_list_bytes = (length_symbol_count * longest_small_length_bits + 7) / 8;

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
// use. The list is cleared whole before it is read, and its lengths are
// counted as they are read; a length above 16 is refused once all are.
void read_small_lengths(decoder_state& state, bit_input& input, int symbol_count, int zero_run_index) {
    const int count = int(take_bits(input, small_count_bits));
    std::memset(state.small_lengths, 0, sizeof state.small_lengths);
    if (count == 0) {
        const int symbol = read_constant_symbol(input, small_count_bits, symbol_count);
        std::fill(std::begin(state.small_table), std::end(state.small_table), std::uint16_t(symbol));
        return;
    }
    if (count > length_symbol_count) fail(error::bad_huffman_code);
    buffer_length_input(input, longest_small_list_bytes);
    bit_cursor cursor = input.cursor;
    length_counts counts;
    // Kept apart from counts while lengths are stored, as the cursor is kept
    // apart from the input.
    int longest = 0;
    int coded_count = 0;
    for (int index = 0; index < count; ++index) {
        if (cursor.count < longest_small_length_bits) refill(cursor);
        const int length = read_small_length(cursor);
        if (index < symbol_count) {
            longest = std::max(longest, length);
            ++counts.per_length[std::min(length, max_code_length)];
            counts.coded_symbols[coded_count] = std::uint16_t(index);
            coded_count += length != 0;
        }
        state.small_lengths[index] = std::uint8_t(length);
        if (index + 1 == zero_run_index) index += int(take_held_bits(cursor, 2));
    }
    input.cursor = cursor;
    if (longest > max_code_length) fail(error::bad_huffman_code);
    counts.longest = longest;
    counts.coded_count = coded_count;
    build_decode_table(state, symbol_count, state.small_lengths, counts, small_table_bits, state.small_table);
}

// small_table read as the code-length code, each symbol with its length in
// one lookup: symbol | length << 8, and a node as it is.
struct code_length_entries {
    std::uint16_t entries[1 << small_table_bits];
};

// Code-length symbols from this on are lengths; those below, zero runs.
constexpr int first_length_symbol = 3;

// Each run of slots with one symbol (small_table_run) gets one entry.
void pack_code_length_table(const decoder_state& state, code_length_entries& packed) {
    for (int slot = 0; slot < 1 << small_table_bits;) {
        const int value = state.small_table[slot];
        const int length = value < length_symbol_count ? state.small_lengths[value] : 0;
        const int run = small_table_run(length);
        std::fill_n(packed.entries + slot, run, std::uint16_t(value | length << 8));
        slot += run;
    }
}

// The code-length code, with longest_length_bytes held.
int decode_code_length_symbol(const decoder_state& state, const code_length_entries& packed,
                              bit_cursor& cursor) {
    const std::uint32_t lookahead = std::uint32_t(cursor.bits >> 48);
    const std::uint32_t entry = packed.entries[lookahead >> (16 - small_table_bits)];
    const int value = int(entry & 0xFF);
    if (value < length_symbol_count) {
        consume(cursor, int(entry >> 8));
        return value;
    }
    const int symbol = walk_tree(state, value, lookahead, small_table_bits, length_symbol_count);
    consume(cursor, state.small_lengths[symbol]);
    return symbol;
}

// Passes over the zero lengths that a code-length symbol of 0 to 2 stands
// for: the list is cleared before it is read.
void skip_zero_lengths(bit_cursor& cursor, int symbol, int& index) {
    const int zeros = symbol == 0   ? 1
                      : symbol == 1 ? int(take_held_bits(cursor, 4)) + 3
                                    : int(take_held_bits(cursor, 9)) + 20;
    if (zeros > literal_symbol_count - index) fail(error::bad_huffman_code);
    index += zeros;
}

// Notes the length of a length symbol at index.
void put_coded_length(decoder_state& state, length_counts& counts, int& coded_count, int& index, int symbol) {
    const int length = symbol - (first_length_symbol - 1);
    ++counts.per_length[length];
    counts.longest = std::max(counts.longest, length);
    counts.coded_symbols[coded_count++] = std::uint16_t(index);
    state.literal_lengths[index++] = std::uint8_t(length);
}

// Reads lengths a symbol at a time from index on, up to count, as far as the
// buffered input surely holds them and while fewer than coded_symbols_listed
// have a code, noting each in counts; returns the index reached.
int read_buffered_lengths(decoder_state& state, const code_length_entries& packed, bit_input& input, int index,
                          int count, length_counts& counts) {
    bit_cursor cursor = input.cursor;
    int coded_count = counts.coded_count;
    for (std::ptrdiff_t items = lengths_within_input(input);
         items > 0 && index < count && coded_count < coded_symbols_listed; --items) {
        if (cursor.count < longest_length_bytes * 8) refill(cursor);
        const int symbol = decode_code_length_symbol(state, packed, cursor);
        if (symbol >= first_length_symbol) {
            put_coded_length(state, counts, coded_count, index, symbol);
        } else {
            skip_zero_lengths(cursor, symbol, index);
        }
    }
    input.cursor = cursor;
    counts.coded_count = coded_count;
    return index;
}

// Where the next run_bits bits of the input hold the codes of one or more
// length symbols, or of single zero lengths, a run gives them all in one
// lookup. Long lists of lengths are mostly made of short codes, and the fewer
// symbols a list's code-length code has, the more of them a run holds. The
// runs are found again for every list, so they are kept narrow: finding wider
// ones costs more than they save, even for lists of one-bit codes.
constexpr int run_bits = 4;

// The runs that the first w bits begin with, for every width w up to
// run_bits, field by field: width w at [2^w, 2^(w+1)), the empty run of width
// 0 at [1]. A run's lengths, the first in the lowest byte and zero above
// them; its tally, four bits for each length from 1 to 16 (length L from bit
// 4L - 4 on) counting the run's lengths of that length; how many lengths it
// holds, 0 where the bits begin with anything else; and the bits their codes
// take. Apart, the bits are found with the index alone, as the next lookup
// waits for them.
struct length_runs {
    std::uint64_t lengths[2 << run_bits];
    std::uint64_t tally[2 << run_bits];
    std::uint8_t count[2 << run_bits];
    std::uint8_t bits[2 << run_bits];
};

// A code-length symbol that a run holds: a length or a single zero length,
// whose code takes 1 to width bits.
bool joins_run(std::uint32_t entry, int width) {
    const std::uint32_t value = entry & 0xFF;
    const std::uint32_t code_bits = entry >> 8;
    const bool plain = value == 0 || (value >= first_length_symbol && value < length_symbol_count);
    return plain && code_bits != 0 && code_bits <= std::uint32_t(width);
}

// The tally of one length from 1 to 16.
std::uint64_t tally_of(std::uint32_t length) { return std::uint64_t(1) << (4 * (length - 1)); }

void put_empty_run(length_runs& runs, std::uint32_t at) {
    runs.lengths[at] = 0;
    runs.tally[at] = 0;
    runs.count[at] = 0;
    runs.bits[at] = 0;
}

// The run of the symbol whose code-length entry is given, then the run at rest.
void put_run_after(length_runs& runs, std::uint32_t at, std::uint32_t entry, std::uint32_t rest) {
    const std::uint32_t value = entry & 0xFF;
    const std::uint32_t length = value == 0 ? 0 : value - (first_length_symbol - 1);
    runs.lengths[at] = length | runs.lengths[rest] << 8;
    runs.tally[at] = (length == 0 ? 0 : tally_of(length)) + runs.tally[rest];
    runs.count[at] = std::uint8_t(runs.count[rest] + 1);
    runs.bits[at] = std::uint8_t(runs.bits[rest] + (entry >> 8));
}

// Width by width: a run is the first symbol's and then the run of the bits
// after its code, a narrower one found before.
void find_length_runs(const code_length_entries& packed, length_runs& runs) {
    put_empty_run(runs, 1);
    for (int width = 1; width <= run_bits; ++width) {
        for (std::uint32_t index = 0; index < std::uint32_t(1) << width; ++index) {
            const std::uint32_t at = (std::uint32_t(1) << width) + index;
            const std::uint32_t entry = packed.entries[index << (small_table_bits - width)];
            if (!joins_run(entry, width)) {
                put_empty_run(runs, at);
                continue;
            }
            const int rest_width = width - int(entry >> 8);
            const std::uint32_t rest_index = index & ((std::uint32_t(1) << rest_width) - 1);
            put_run_after(runs, at, entry, (std::uint32_t(1) << rest_width) + rest_index);
        }
    }
}

// Tallies summed in 8-bit lanes: the odd lengths 2k + 1 in byte k of odd, the
// even lengths 2k + 2 in byte k of even.
struct length_tally {
    std::uint64_t odd = 0;
    std::uint64_t even = 0;
};

constexpr std::uint64_t low_nibbles = 0x0F0F0F0F0F0F0F0Fu;

void add_tally(length_tally& sum, std::uint64_t tally) {
    sum.odd += tally & low_nibbles;
    sum.even += tally >> 4 & low_nibbles;
}

// A lookup adds at most run_bits to a lane, which holds up to 255.
constexpr std::ptrdiff_t lookups_per_tally = 255 / run_bits;

void add_count(length_counts& counts, int length, std::uint32_t count) {
    counts.per_length[length] = std::uint16_t(counts.per_length[length] + count);
    if (count != 0) counts.longest = std::max(counts.longest, length);
}

void add_tally_to_counts(const length_tally& sum, length_counts& counts) {
    for (int lane = 0; lane < 8; ++lane) {
        add_count(counts, 2 * lane + 1, std::uint32_t(sum.odd >> (8 * lane) & 0xFF));
        add_count(counts, 2 * lane + 2, std::uint32_t(sum.even >> (8 * lane) & 0xFF));
    }
}

// A run is stored whole: a word of lengths.
constexpr int run_store_bytes = 8;

void store_run_lengths(std::uint8_t* destination, std::uint64_t lengths) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(destination, &lengths, run_store_bytes);
    } else {
        for (int byte = 0; byte < run_store_bytes; ++byte) destination[byte] = std::uint8_t(lengths >> (8 * byte));
    }
}

// Reads lengths from index on, up to count, a run at a time where the input
// begins with one and the list has room for its store, as far as the
// buffered input surely holds them and for at most lookups_per_tally
// lookups; counts them and returns the index reached.
int read_buffered_runs(decoder_state& state, const code_length_entries& packed, const length_runs& runs,
                       bit_input& input, int index, int count, length_counts& counts) {
    bit_cursor cursor = input.cursor;
    length_tally sum;
    for (std::ptrdiff_t items = std::min(lengths_within_input(input), lookups_per_tally);
         items > 0 && index < count; --items) {
        if (cursor.count < longest_length_bytes * 8) refill(cursor);
        const std::size_t at = (std::size_t(1) << run_bits) + std::size_t(cursor.bits >> (64 - run_bits));
        const int run_count = runs.count[at];
        if (run_count != 0 && count - index >= run_store_bytes) {
            store_run_lengths(state.literal_lengths + index, runs.lengths[at]);
            index += run_count;
            consume(cursor, runs.bits[at]);
            add_tally(sum, runs.tally[at]);
            continue;
        }
        const int symbol = decode_code_length_symbol(state, packed, cursor);
        if (symbol >= first_length_symbol) {
            const std::uint32_t length = std::uint32_t(symbol - (first_length_symbol - 1));
            state.literal_lengths[index++] = std::uint8_t(length);
            add_tally(sum, tally_of(length));
        } else {
            skip_zero_lengths(cursor, symbol, index);
        }
    }
    input.cursor = cursor;
    add_tally_to_counts(sum, counts);
    return index;
}

// In pieces of 64 bytes, the last one overlapping: compilers clear those with
// vector stores, where a single clear of the whole list becomes a string
// instruction that takes longer to start than the stores take.
void clear_literal_lengths(decoder_state& state) {
    constexpr int piece = 64;
    constexpr int whole_pieces = literal_symbol_count / piece;
    std::uint8_t* const lengths = state.literal_lengths;
    for (int start = 0; start < whole_pieces * piece; start += piece) std::memset(lengths + start, 0, piece);
    std::memset(lengths + literal_symbol_count - piece, 0, piece);
}

// Short lists are read a symbol at a time, noting the symbols with a code;
// once coded_symbols_listed have one, the rest is read in runs.
void read_literal_lengths(decoder_state& state, bit_input& input) {
    const int count = int(take_bits(input, literal_count_bits));
    clear_literal_lengths(state);
    if (count == 0) {
        take_constant_literal_code(state, read_constant_symbol(input, literal_count_bits, literal_symbol_count));
        return;
    }
    if (count > literal_symbol_count) fail(error::bad_huffman_code);
    code_length_entries packed;
    pack_code_length_table(state, packed);
    length_counts counts;
    int index = 0;
    while (index < count && counts.coded_count < coded_symbols_listed) {
        buffer_length_input(input, longest_length_bytes);
        index = read_buffered_lengths(state, packed, input, index, count, counts);
    }
    if (index < count) {
        length_runs runs;
        find_length_runs(packed, runs);
        while (index < count) {
            buffer_length_input(input, longest_length_bytes);
            index = read_buffered_runs(state, packed, runs, input, index, count, counts);
        }
    }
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

// The bit cursor, the output position and the packed entries while symbols
// are decoded, kept apart from bit_input, match_window and decoder_state so
// that they can live in registers.
struct symbol_cursor : bit_cursor {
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
    return {input.cursor, window.out, state.literal_entries.data(), state.position_entries};
}

void store_cursor(const symbol_cursor& cursor, bit_input& input, match_window& window) {
    input.cursor = cursor;
    window.out = cursor.out;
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

[[gnu::noinline, gnu::aligned(loop_alignment)]] void decode_symbols_portable(
    decoder_state& state, bit_input& input, match_window& window, const std::uint8_t* stop,
    std::uint32_t& block_left) {
    decode_symbols_inline(state, input, window, stop, block_left);
}

#if defined(__x86_64__)
// The same loop with the BMI2 instructions, whose variable shifts and bit
// masks are single operations that leave the flags alone.
[[gnu::target("bmi2"), gnu::aligned(loop_alignment)]] void decode_symbols_bmi2(
    decoder_state& state, bit_input& input, match_window& window, const std::uint8_t* stop,
    std::uint32_t& block_left) {
    decode_symbols_inline(state, input, window, stop, block_left);
}
#endif

void decode_symbols([[maybe_unused]] decode_loop loop, decoder_state& state, bit_input& input,
                    match_window& window, const std::uint8_t* stop, std::uint32_t& block_left) {
#if defined(__x86_64__)
    if (loop == decode_loop::bmi2) {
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
void decode_block_part(decode_loop loop, decoder_state& state, bit_input& input, match_window& window,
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

huffman_entry_decoding::huffman_entry_decoding(decoder_state& state, decode_buffers& buffers, entry_source& source,
                                               std::int64_t original_size, entry_output& output, decode_loop loop)
    : state_(state), output_(output), original_size_(original_size), loop_(loop) {
    start_match_window(output_, window_, buffers);
    start_bit_input(source, input_, buffers);
}

bool huffman_entry_decoding::step() {
    if (finish_when_produced(output_, window_, input_, original_size_, 0, finished_)) return false;
    if (block_left_ == 0) block_left_ = read_block_header(state_, input_);
    if (buffered_bytes(input_) < 8) refill_input_buffer(input_);
    decode_block_part(loop_, state_, input_, window_, pause_point(window_, original_size_), block_left_);
    emit_full_windows(output_, window_);
    return true;
}

void decode_huffman_entry(decoder_state& state, decode_buffers& buffers, entry_source& source,
                          std::int64_t original_size, entry_output& output, decode_loop loop) {
    huffman_entry_decoding decoding(state, buffers, source, original_size, output, loop);
    while (decoding.step()) {
    }
}

}  // namespace oxv::detail
