/*
 * Runs the flat match window through an entry. start_match_window lends and clears the buffer.
 * emit_full_windows hands each full window to the output after a progress step, and slides the
 * newest window to the front once the buffer's windows are used up. finish_when_produced emits the
 * remainder and places the bit input exactly once, guarded by the caller's finished flag.
 */
#include "decode/match_window.hpp"

namespace oxv::detail {

namespace {

// The history moves to the front without overlapping its old place.
static_assert(windows_per_buffer >= 2);

std::uint8_t* history_start(match_window& window) { return window.buffer; }
std::uint8_t* first_window(match_window& window) { return window.buffer + window_size; }
std::uint8_t* past_last_window(match_window& window) {
    return first_window(window) + window_size * windows_per_buffer;
}

// Keeps the window just emitted as the history, and whatever the last match
// wrote beyond it as the start of the next window.
void move_history_to_front(match_window& window) {
    // With four windows, when window_start reaches buffer + 5*window_size, the window at buffer +
    // 4*window_size and any overrun up to out move to the front.
    const std::uint8_t* const history = window.window_start - window_size;
    std::memcpy(history_start(window), history, std::size_t(window.out - history));
    // out moves back by the same distance, so its offset from window_start holds.
    window.out -= window.window_start - first_window(window);
    window.window_start = first_window(window);
}

}  // namespace

void start_match_window(entry_output& output, match_window& window, decode_buffers& buffers) {
    window.buffer = lend(buffers.window, window_buffer_size);
    // Matches reaching before the entry's first byte read zeros.
    std::memset(history_start(window), 0, window_size);
    window.window_start = window.out = first_window(window);
    window.emitted = 0;
    output.step();
}

void emit_full_windows(entry_output& output, match_window& window) {
    while (window.out - window.window_start >= window_size) {
        output.step();
        output.emit(window.window_start, window_size);
        window.emitted += window_size;
        window.window_start += window_size;
        if (window.window_start == past_last_window(window)) move_history_to_front(window);
    }
}

void emit_last_piece(entry_output& output, match_window& window) {
    if (window.out != window.window_start) {
        output.emit(window.window_start, std::size_t(window.out - window.window_start));
    }
}

bool finish_when_produced(entry_output& output, match_window& window, bit_input& input, std::int64_t original_size,
                          int held_bits, bool& finished) {
    if (finished) return true;
    // An original_size of 0 or less finishes at the first call.
    if (produced_bytes(window) < original_size) return false;
    emit_last_piece(output, window);
    finish_bit_input(input, held_bits);
    finished = true;
    return true;
}

}  // namespace oxv::detail
