// The decoders' window: the bytes of the entry produced so far, the source of
// every match and the blocks handed to the entry output.
//
// It is laid out flat rather than as a ring: one window_size span of history
// (zero before the entry's first byte), then room for several windows that
// fill in turn, then slack. A match therefore always copies from out - distance
// without wrapping, and may write up to max_match_overrun bytes past its end,
// bytes that are not output yet and are written again before anyone reads
// them. Each window is emitted as soon as it is full; when the last
// one has gone, the last window_size bytes move to the front as the history.
// What comes out is the same as from a ring of window_size bytes: every match
// of distance 1 to window_size reads what that ring would hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/bit_input.hpp"
#include "decode/decode_buffers.hpp"
#include "decode/decoder_state.hpp"
#include "decode/entry_output.hpp"

namespace oxv::detail {

constexpr std::size_t windows_per_buffer = 4;
constexpr std::uint32_t longest_match = 256;
// A match copies in words of up to 16 bytes, the first two words whatever its
// length, and may run up to 31 bytes past its end.
constexpr std::size_t max_match_overrun = 31;
// The history window, the windows that fill in turn, and room for the last
// match to run past the last of them.
constexpr std::size_t window_buffer_size =
    window_size * (1 + windows_per_buffer) + longest_match + max_match_overrun;

struct match_window {
    std::uint8_t* buffer = nullptr;        // lent by the decode_buffers
    std::uint8_t* window_start = nullptr;  // the first byte of the window being filled
    std::uint8_t* out = nullptr;           // where the next byte goes
    std::int64_t emitted = 0;              // bytes emitted in full windows
};

// Takes the window from the buffers, clears the history and reports a
// progress step.
void start_match_window(entry_output& output, match_window& window, decode_buffers& buffers);

// Emits every full window, each after a progress step.
void emit_full_windows(entry_output& output, match_window& window);

// Emits the partly filled window, without a progress step.
void emit_last_piece(entry_output& output, match_window& window);

// Ends an entry's decoding once original_size bytes are produced: emits the
// last piece and places the input (held_bits as finish_bit_input takes
// them), once. True from then on, when the entry is complete.
bool finish_when_produced(entry_output& output, match_window& window, bit_input& input, std::int64_t original_size,
                          int held_bits, bool& finished);

inline std::int64_t produced_bytes(const match_window& window) {
    return window.emitted + (window.out - window.window_start);
}

// Where decoding must pause before the next symbol: at the end of the window
// being filled, or where produced reaches target (which it must not have
// reached yet). A match begun before that point may carry out past it.
inline std::uint8_t* pause_point(const match_window& window, std::int64_t target) {
    const std::int64_t to_window_end = window.window_start + window_size - window.out;
    const std::int64_t to_target = target - produced_bytes(window);
    return window.out + (to_target < to_window_end ? to_target : to_window_end);
}

// A match's distance back (its position + 1), with the position reduced into
// the window when it is window_size or more, which only damaged data holds.
inline std::uint32_t distance_in_window(std::uint32_t distance) {
    if (distance > std::uint32_t(window_size)) [[unlikely]]
        distance = (distance - 1) % std::uint32_t(window_size) + 1;
    return distance;
}

// Copies length bytes from distance bytes back, distance at least 16: in
// words of 16 bytes, the first two whatever the length, as most matches are
// at most 32 bytes long.
[[gnu::always_inline]] inline void copy_far_match(std::uint8_t* out, std::uint32_t distance,
                                                  std::uint32_t length) {
    const std::uint8_t* from = out - distance;
    const std::uint8_t* const end = out + length;
    std::memcpy(out, from, 16);
    std::memcpy(out + 16, from + 16, 16);
    out += 32;
    from += 32;
    while (out < end) {
        std::memcpy(out, from, 16);
        out += 16;
        from += 16;
    }
}

// Copies length bytes from distance bytes back (1 to window_size). A match
// shorter than its distance repeats what it has itself just written, as a byte
// loop would, so the copy never moves more than distance bytes in one step.
[[gnu::always_inline]] inline void copy_match(std::uint8_t* out, std::uint32_t distance,
                                              std::uint32_t length) {
    const std::uint8_t* from = out - distance;
    const std::uint8_t* const end = out + length;
    if (distance >= 16) {
        copy_far_match(out, distance, length);
    } else if (distance == 1) {
        const std::uint64_t repeated = 0x0101010101010101u * *from;
        do {
            std::memcpy(out, &repeated, 8);
            out += 8;
        } while (out < end);
    } else {
        // Each step writes 8 bytes of which the first min(distance, 8) are
        // final; the next step starts just after those.
        const std::uint32_t step = distance < 8 ? distance : 8;
        do {
            std::uint64_t word;
            std::memcpy(&word, from, 8);
            std::memcpy(out, &word, 8);
            out += step;
            from += step;
        } while (out < end);
    }
}

}  // namespace oxv::detail
