// The salvage scan's cheap look at the places where a header record could
// start: the reader's own rules on the marker and the basic size, and the
// header CRC, at a cost per place that does not grow with the basic size.
// Damaged bytes in which every few bytes look like a record's start would
// otherwise cost a CRC over up to max_header_size bytes at each of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/archive_input.hpp"

namespace oxv::detail {

class header_sieve {
public:
    // Looks from offset from on. The sieve reads the input forward into a
    // window of its own; between calls of next the input may be moved
    // anywhere.
    header_sieve(archive_input& input, std::int64_t from);

    // The offset of the next place where a record passes the marker, a basic
    // size the reader takes, the header CRC (where it is checked) and, for
    // an end marker, nothing behind it; -1 when none is left, with the input
    // at its end. A place that fails here fails the reader too; one that
    // passes may still fail it on what lies behind the header CRC.
    std::int64_t next();

private:
    std::size_t examinable_end() const;
    void refill();
    bool passes(std::size_t at);
    bool header_crc_holds(std::size_t basic_start, std::size_t basic_size);
    std::uint32_t register_over(std::size_t begin, std::size_t end);

    archive_input& input_;
    std::vector<std::uint8_t> bytes_;  // the window: the input's bytes from window_start_ on
    std::int64_t window_start_;
    std::size_t held_ = 0;    // bytes in the window
    std::size_t cursor_ = 0;  // the next place to look at
    std::size_t read_step_;   // bytes a refill reads, growing up to a limit
    bool ended_ = false;      // the input has nothing behind the window
    // While a prefix is held, registers_[k] is the CRC register, preset,
    // after the window's bytes from where the prefix starts to k, for k from
    // there to prefix_end_.
    std::vector<std::uint32_t> registers_;
    bool prefix_held_ = false;
    std::size_t prefix_end_ = 0;
};

}  // namespace oxv::detail
