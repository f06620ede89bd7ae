#include "format/header_sieve.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "format/crc32.hpp"
#include "format/header_reader.hpp"

namespace oxv::detail {

namespace {

constexpr std::uint8_t marker_first_byte = header_id & 0xFF;

// From a record's first byte through its header CRC: marker, basic size,
// the largest basic header, CRC.
constexpr std::size_t record_reach = 2 + 2 + max_header_size + 4;

// A scan mostly ends a few bytes on, at the header due behind some damaged
// data: the first read is small, and each one after it twice as large as the
// one before, up to the largest.
constexpr std::size_t first_read_step = 8192;
constexpr std::size_t largest_read_step = 65536;

// span_factors[n] moves a register over n zero bytes, for every basic size.
using factor_table = std::array<std::uint32_t, max_header_size + 1>;

constexpr factor_table make_span_factors() {
    factor_table factors{};
    const std::uint32_t one_byte = crc32_zero_bytes_factor(1);
    factors[0] = crc32_zero_bytes_factor(0);
    for (std::size_t count = 1; count < factors.size(); ++count) {
        factors[count] = crc32_multiply(factors[count - 1], one_byte);
    }
    return factors;
}

constexpr factor_table span_factors = make_span_factors();

std::uint16_t u16_at(const std::uint8_t* bytes) { return std::uint16_t(bytes[0] | (bytes[1] << 8)); }

std::uint32_t u32_at(const std::uint8_t* bytes) {
    return std::uint32_t(u16_at(bytes)) | (std::uint32_t(u16_at(bytes + 2)) << 16);
}

}  // namespace

header_sieve::header_sieve(archive_input& input, std::int64_t from)
    : input_(input), window_start_(from), read_step_(first_read_step) {}

std::int64_t header_sieve::next() {
    for (;;) {
        const std::size_t end = examinable_end();
        if (cursor_ >= end) {
            if (ended_) {
                input_.seek(window_start_ + std::int64_t(held_));
                return -1;
            }
            refill();
            continue;
        }
        const void* hit = std::memchr(bytes_.data() + cursor_, marker_first_byte, end - cursor_);
        if (hit == nullptr) {
            cursor_ = end;
            continue;
        }
        const std::size_t at = std::size_t(static_cast<const std::uint8_t*>(hit) - bytes_.data());
        cursor_ = at + 1;
        if (passes(at)) return window_start_ + std::int64_t(at);
    }
}

// Below it, every place has the bytes through its header CRC in the window,
// or the input has none more to give.
std::size_t header_sieve::examinable_end() const {
    if (ended_) return held_;
    return held_ >= record_reach ? held_ - record_reach + 1 : 0;
}

// Keeps the bytes from the cursor on, which the places still to look at
// reach into, and reads the next step behind them.
void header_sieve::refill() {
    const std::size_t kept = held_ - cursor_;
    if (bytes_.size() < kept + read_step_) bytes_.resize(kept + read_step_);
    std::memmove(bytes_.data(), bytes_.data() + cursor_, kept);
    window_start_ += std::int64_t(cursor_);
    held_ = kept;
    cursor_ = 0;
    prefix_held_ = false;
    const std::size_t got =
        input_.seek(window_start_ + std::int64_t(held_)) ? input_.read(bytes_.data() + held_, read_step_) : 0;
    held_ += got;
    ended_ = got < read_step_;
    read_step_ = std::min(2 * read_step_, largest_read_step);
}

// The reader's checks up to its header CRC: a record it would find cut short
// fails here as it fails there. Short of the input's end every place has
// record_reach bytes in the window, so that an end marker with 4 bytes left
// has nothing behind it.
bool header_sieve::passes(std::size_t at) {
    const std::size_t left = held_ - at;
    if (left < 4) return false;
    const std::uint8_t* record = bytes_.data() + at;
    if (!is_header_marker(u16_at(record))) return false;
    const std::uint16_t basic_size = u16_at(record + 2);
    if (basic_size == 0) return left == 4;
    if (!basic_size_allowed(basic_size) || left < 4 + std::size_t(basic_size) + 4) return false;
    return !header_crc_checked || header_crc_holds(at + 4, basic_size);
}

bool header_sieve::header_crc_holds(std::size_t basic_start, std::size_t basic_size) {
    const std::size_t basic_end = basic_start + basic_size;
    return ~register_over(basic_start, basic_end) == u32_at(bytes_.data() + basic_end);
}

// The register, preset, after the window's bytes from begin to end. The
// registers of a prefix are kept, so that each byte is folded in once however
// many spans cover it; spans start ever further on in a window, and one that
// starts behind the prefix's end starts a prefix of its own.
// The register is linear: R(end) = R(begin) * x^(8n) + S, where S is the
// span's register from zero and n its length, so the span's register from the
// preset, preset * x^(8n) + S, is R(end) plus (R(begin) + preset) * x^(8n),
// with + the exclusive or.
std::uint32_t header_sieve::register_over(std::size_t begin, std::size_t end) {
    if (registers_.size() < bytes_.size() + 1) registers_.resize(bytes_.size() + 1);
    if (!prefix_held_ || begin > prefix_end_) {
        prefix_held_ = true;
        prefix_end_ = begin;
        registers_[begin] = crc_preset;
    }
    if (end > prefix_end_) {
        crc32_registers_after_each(registers_[prefix_end_], bytes_.data() + prefix_end_, end - prefix_end_,
                                   registers_.data() + prefix_end_ + 1);
        prefix_end_ = end;
    }
    return registers_[end] ^ crc32_shift(registers_[begin] ^ crc_preset, span_factors[end - begin]);
}

}  // namespace oxv::detail
