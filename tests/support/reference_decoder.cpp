/*
 * Decodes entries bit by bit as a model for the library decoders to match. Bytes come from a stdio
 * stream through draw_byte, which stops reading at the stored compressed size and supplies zeros
 * after that. reference_advance_bits keeps a 16-bit look-ahead in bit_buffer and holds the unused
 * bits of pending_byte. The Huffman method reads block headers into tables held in
 * reference_state, which keeps them from call to call. The fast method reads variable-width codes
 * through a separate 16-bit shift register refilled from bit_buffer. Both methods write into a
 * 26624-byte ring window that is emitted whole each time it fills, with the remainder emitted at
 * the end.
 */
#include "support/reference_decoder.hpp"

#include <algorithm>

namespace {

constexpr int window_bytes = 26624;

std::uint16_t shift_left_16(unsigned value, int count) {
    // Counts of 16 or more give 0, as a 16-bit register would, and shifts by the width of unsigned
    // or more, which are undefined, never run.
    return count >= 16 ? 0 : std::uint16_t(value << count);
}
std::uint16_t shift_right_16(unsigned value, int count) {
    return count >= 16 ? 0 : std::uint16_t(value >> count);
}

std::uint8_t draw_byte(reference_state& state) {
    // Once compressed_left reaches zero, no byte is taken from the stream, so the stream stays at
    // the entry's end and the decoder sees zero bytes.
    if (state.compressed_left == 0) return 0;
    --state.compressed_left;
    return std::uint8_t(std::fgetc(state.stream));  // EOF reads as 0xFF
}

void build_table(reference_state& state, int symbol_count, const std::uint8_t* lengths, int table_bits,
                 std::uint16_t* table) {
    std::uint16_t count[17] = {};
    std::uint16_t start[18] = {};
    std::uint16_t weight[17] = {};
    std::uint32_t space = 0;
    // space adds 2^(16-length) for each coded symbol, and a complete code fills exactly 65536 (two
    // 1-bit codes give 32768 each); an all-zero list passes as an empty code, and any other total
    // stops.
    for (int symbol = 0; symbol < symbol_count; ++symbol) {
        if (lengths[symbol] > 16) throw reference_stop{};
        if (lengths[symbol] != 0) {
            ++count[lengths[symbol]];
            space += std::uint32_t(1) << (16 - lengths[symbol]);
        }
    }
    if (space != 0 && space != 65536) throw reference_stop{};
    for (int length = 1; length <= 16; ++length) {
        // start[l] becomes the first canonical code of length l, left-aligned in 16 bits; for
        // lengths 1, 2, 2, start[2] is 32768.
        start[length + 1] = std::uint16_t(start[length] + shift_left_16(count[length], 16 - length));
    }
    const int shift = 16 - table_bits;
    // For lengths that fit the table, codes become table indices and weight is the number of slots
    // each code fills, e.g. 32 slots for a 3-bit code in an 8-bit table; for longer lengths,
    // weight is the step in the 16-bit code.
    for (int length = 1; length <= table_bits; ++length) {
        start[length] = shift_right_16(start[length], shift);
        weight[length] = std::uint16_t(1 << (table_bits - length));
    }
    for (int length = table_bits + 1; length <= 16; ++length)
        weight[length] = std::uint16_t(1 << (16 - length));
    const int first_subtree = shift_right_16(start[table_bits + 1], shift);
    // Slots from first_subtree on are reached only by codes longer than table_bits, and they are
    // zeroed so that the walk below can tell which ones still need a node.
    if (first_subtree != 0) {
        for (int slot = first_subtree; slot < 1 << table_bits; ++slot) table[slot] = 0;
    }
    // Tree nodes are numbered from symbol_count upwards, so decode_symbol treats any value of
    // symbol_count or more as a node rather than a symbol.
    int available = symbol_count;
    // mask selects the code bit just after the table index; code is shifted left at each level, so
    // the same mask reads each following bit.
    const unsigned mask = 1u << (15 - table_bits);
    for (int symbol = 0; symbol < symbol_count; ++symbol) {
        const int length = lengths[symbol];
        if (length == 0) continue;
        std::uint16_t code = start[length];
        const std::uint16_t next = std::uint16_t(code + weight[length]);
        if (length <= table_bits) {
            for (int slot = code; slot < next; ++slot) table[slot] = std::uint16_t(symbol);
        } else {
            std::uint16_t* entry = &table[code >> shift];
            for (int steps = length - table_bits; steps > 0; --steps) {
                if (*entry == 0) {
                    state.tree_left[available] = 0;
                    state.tree_right[available] = 0;
                    *entry = std::uint16_t(available++);
                }
                entry = (code & mask) ? &state.tree_right[*entry] : &state.tree_left[*entry];
                code = shift_left_16(code, 1);
            }
            *entry = std::uint16_t(symbol);
        }
        start[length] = next;
    }
}

int decode_symbol(reference_state& state, const std::uint16_t* table, int table_bits, int symbol_count,
                  const std::uint8_t* lengths) {
    // The top table_bits bits of bit_buffer index the table; node values are then walked one bit
    // per level, and more than 16 - table_bits levels stop the decode.
    int value = table[state.bit_buffer >> (16 - table_bits)];
    unsigned mask = 1u << (15 - table_bits);
    for (int depth = 0; value >= symbol_count; ++depth) {
        if (depth == 16 - table_bits) throw reference_stop{};
        value = (state.bit_buffer & mask) ? state.tree_right[value] : state.tree_left[value];
        mask >>= 1;
    }
    // The lookup only peeked at bit_buffer, so the bits are consumed here, by the decoded symbol's
    // length.
    reference_advance_bits(state, lengths[value]);
    return value;
}

void read_small_lengths(reference_state& state, int symbol_count, int count_bits, int zero_run_index) {
    const int count = int(reference_take_bits(state, count_bits));
    // A count of 0 means a single constant symbol: every slot holds it and its length is 0, so
    // each decode returns it without consuming bits.
    if (count == 0) {
        const int value = int(reference_take_bits(state, count_bits));
        if (value >= symbol_count) throw reference_stop{};
        for (int i = 0; i < symbol_count; ++i) state.small_lengths[i] = 0;
        for (std::uint16_t& slot : state.small_table) slot = std::uint16_t(value);
        return;
    }
    if (count > 19) throw reference_stop{};
    int i = 0;
    while (i < count) {
        // The top three bits give the length; a 7 grows by one for each following 1 bit, starting
        // at bit 12. Length 9 is 111 11 0, which is 6 bits, or 9 - 3. If all thirteen bits are 1,
        // the length is 20 and one bit beyond them is consumed unseen.
        int length = state.bit_buffer >> 13;
        if (length == 7) {
            for (unsigned mask = 1u << 12; mask != 0 && (state.bit_buffer & mask); mask >>= 1) ++length;
        }
        reference_advance_bits(state, length < 7 ? 3 : length - 3);
        state.small_lengths[i++] = std::uint8_t(length);
        // With zero_run_index 3, a 2-bit run of 0–3 zero lengths follows the third length read.
        if (i == zero_run_index) {
            const int zeros = int(reference_take_bits(state, 2));
            for (int k = 0; k < zeros; ++k) state.small_lengths[i++] = 0;
        }
    }
    for (; i < symbol_count; ++i) state.small_lengths[i] = 0;
    build_table(state, symbol_count, state.small_lengths, 8, state.small_table);
}

void read_literal_lengths(reference_state& state) {
    const int count = int(reference_take_bits(state, 9));
    if (count == 0) {
        const int value = int(reference_take_bits(state, 9));
        if (value >= 510) throw reference_stop{};
        for (std::uint8_t& length : state.literal_lengths) length = 0;
        for (std::uint16_t& slot : state.literal_table) slot = std::uint16_t(value);
        return;
    }
    if (count > 510) throw reference_stop{};
    int i = 0;
    while (i < count) {
        const int symbol = decode_symbol(state, state.small_table, 8, 19, state.small_lengths);
        // Symbol 0 is one zero, 1 is 3–18 zeros (4 bits + 3), 2 is 20–531 zeros (9 bits + 20);
        // symbols 3–18 are lengths 1–16.
        if (symbol <= 2) {
            int zeros = 1;
            if (symbol == 1) zeros = int(reference_take_bits(state, 4)) + 3;
            if (symbol == 2) zeros = int(reference_take_bits(state, 9)) + 20;
            if (i + zeros > 510) throw reference_stop{};
            for (int k = 0; k < zeros; ++k) state.literal_lengths[i++] = 0;
        } else {
            state.literal_lengths[i++] = std::uint8_t(symbol - 2);
        }
    }
    for (; i < 510; ++i) state.literal_lengths[i] = 0;
    build_table(state, 510, state.literal_lengths, 12, state.literal_table);
}

int decode_literal_symbol(reference_state& state) {
    // A new block reads a 16-bit symbol count, the code-length code, the literal lengths and the
    // position code. The position code overwrites small_table, so the code-length code serves only
    // while the literal lengths are read.
    if (state.block_remaining == 0) {
        state.block_remaining = std::uint16_t(reference_take_bits(state, 16));
        read_small_lengths(state, 19, 5, 3);
        read_literal_lengths(state);
        read_small_lengths(state, 17, 5, -1);
    }
    --state.block_remaining;
    return decode_symbol(state, state.literal_table, 12, 510, state.literal_lengths);
}

int decode_position(reference_state& state) {
    const int symbol = decode_symbol(state, state.small_table, 8, 17, state.small_lengths);
    // A symbol s above 0 gives 2^(s-1) plus s-1 further bits: symbol 4 followed by 101 is 8 + 5 =
    // 13.
    if (symbol == 0) return 0;
    return (1 << (symbol - 1)) + int(reference_take_bits(state, symbol - 1));
}

struct ring_window {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(window_bytes, 0);
    int write_pos = 0;
};

void emit(reference_state& state, const std::uint8_t* bytes, int count) {
    state.output.insert(state.output.end(), bytes, bytes + count);
    state.emit_sizes.push_back(std::size_t(count));
}

void put_byte(reference_state& state, ring_window& window, std::uint8_t byte) {
    window.bytes[std::size_t(window.write_pos++)] = byte;
    // Each full window is emitted whole and counts one spinner frame, so every piece except the
    // last is 26624 bytes.
    if (window.write_pos == window_bytes) {
        window.write_pos = 0;
        ++state.spinner_frames;
        emit(state, window.bytes.data(), window_bytes);
    }
}

void copy_match(reference_state& state, ring_window& window, int position, int length) {
    // The source lies position+1 bytes back, wrapped around: write_pos 2 with position 5 gives -4,
    // which becomes 26620. Bytes are copied one at a time, so an overlapping copy repeats recent
    // bytes.
    int copy_pos = ((window.write_pos - position - 1) % window_bytes + window_bytes) % window_bytes;
    for (int i = 0; i < length; ++i) {
        put_byte(state, window, window.bytes[std::size_t(copy_pos)]);
        if (++copy_pos == window_bytes) copy_pos = 0;
    }
}

void start_entry(reference_state& state) {
    state.output.clear();
    state.emit_sizes.clear();
    // Progress starts at one frame for the entry and then adds one per full window.
    state.spinner_frames = 1;
}

void refill_register(reference_state& state) {
    state.shift_register =
        std::uint16_t(state.shift_register | shift_right_16(state.bit_buffer, state.shift_count));
    reference_advance_bits(state, 16 - state.shift_count);
    state.shift_count = 16;
}

int take_register_bit(reference_state& state) {
    if (state.shift_count <= 0) refill_register(state);
    const int bit = state.shift_register >> 15;
    state.shift_register = shift_left_16(state.shift_register, 1);
    --state.shift_count;
    return bit;
}

std::uint32_t take_register_bits(reference_state& state, int count) {
    if (state.shift_count < count) refill_register(state);
    const std::uint32_t value = shift_right_16(state.shift_register, 16 - count);
    state.shift_register = shift_left_16(state.shift_register, count);
    state.shift_count -= count;
    return value;
}

int decode_length_code(reference_state& state) {
    int value = 0;
    int step = 1;
    int k = 0;
    // Up to seven 1 bits, each adding 1, 2, 4 and so on, followed by k more bits: "110" then "10"
    // gives 3 + 2 = 5. A value of 0 marks a literal.
    while (k < 7) {
        if (take_register_bit(state) == 0) break;
        value += step;
        step *= 2;
        ++k;
    }
    if (k != 0) value += int(take_register_bits(state, k));
    return value;
}

int decode_pointer_code(reference_state& state) {
    int value = 0;
    int step = 512;
    int width = 9;
    // Each 1 bit, up to four, widens the field from 9 bits: 0–511, then 512 and up in 10 bits,
    // 1536 in 11, 3584 in 12 and 7680 in 13. After the fourth 1 bit, no terminating 0 is read.
    while (width < 13) {
        if (take_register_bit(state) == 0) break;
        value += step;
        step *= 2;
        ++width;
    }
    return value + int(take_register_bits(state, width));
}

void emit_last_piece(reference_state& state, const ring_window& window) {
    if (window.write_pos != 0) emit(state, window.bytes.data(), window.write_pos);
}

}  // namespace

void reference_start_bit_input(reference_state& state, std::FILE* stream, std::uint32_t compressed_size) {
    state.stream = stream;
    state.compressed_left = compressed_size;
    state.bit_buffer = 0;
    state.pending_byte = 0;
    state.pending_bits = 0;
    // bit_buffer is filled with 16 bits before any symbol is read.
    reference_advance_bits(state, 16);
}

void reference_advance_bits(reference_state& state, int count) {
    state.bit_buffer = shift_left_16(state.bit_buffer, count);
    // Shifts out count bits and refills the low end from pending_byte's unused bits, drawing new
    // bytes while more bits are still needed.
    while (count > state.pending_bits) {
        count -= state.pending_bits;
        state.bit_buffer = std::uint16_t(state.bit_buffer | shift_left_16(state.pending_byte, count));
        state.pending_byte = draw_byte(state);
        state.pending_bits = 8;
    }
    state.pending_bits -= count;
    state.bit_buffer = std::uint16_t(state.bit_buffer | (state.pending_byte >> state.pending_bits));
}

std::uint32_t reference_take_bits(reference_state& state, int count) {
    const std::uint32_t value = shift_right_16(state.bit_buffer, 16 - count);
    reference_advance_bits(state, count);
    return value;
}

void reference_decode_huffman_entry(reference_state& state, std::FILE* stream, std::uint32_t compressed_size,
                                    std::int32_t original_size) {
    start_entry(state);
    ring_window window;
    state.block_remaining = 0;
    reference_start_bit_input(state, stream, compressed_size);
    std::int64_t produced = 0;
    // A match that crosses original_size is still copied whole; the loop only stops once produced
    // reaches original_size.
    while (produced < original_size) {
        const int symbol = decode_literal_symbol(state);
        if (symbol <= 255) {
            ++produced;
            put_byte(state, window, std::uint8_t(symbol));
        } else {
            // Symbols 256–509 are matches of length 3–256.
            produced += symbol - 253;
            copy_match(state, window, decode_position(state), symbol - 253);
        }
    }
    // A window that ended exactly full has already been emitted, so no empty piece is added.
    emit_last_piece(state, window);
}

void reference_decode_fast_entry(reference_state& state, std::FILE* stream, std::uint32_t compressed_size,
                                 std::int32_t original_size) {
    start_entry(state);
    ring_window window;
    reference_start_bit_input(state, stream, compressed_size);
    // The register is cleared for each entry, so the first read refills it from bit_buffer.
    state.shift_register = 0;
    state.shift_count = 0;
    std::int64_t produced = 0;
    while (produced < original_size) {
        const int value = decode_length_code(state);
        if (value == 0) {
            ++produced;
            put_byte(state, window, std::uint8_t(take_register_bits(state, 8)));
        } else {
            // Value v gives a match of length v + 2, the shortest being 3.
            produced += value + 2;
            copy_match(state, window, decode_pointer_code(state), value + 2);
        }
    }
    emit_last_piece(state, window);
}
