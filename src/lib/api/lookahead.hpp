// The parts of a decode ahead of the walk that the archive takes over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "decode/decoder_state.hpp"
#include "oxv/oxv.hpp"

namespace oxv {

struct decoded_entry::contents {
    std::int64_t offset = -1;  // where the entry's header record starts
    entry_header header;
    bool proved = false;
    std::uint32_t crc = 0;  // of the decoded bytes
    bool output_kept = false;
    std::vector<std::uint8_t> output;  // as a sink receives it
    // The output's size at each progress step, in order.
    std::vector<std::size_t> step_positions;
    // The tables as the decode left them, with its writes marked.
    std::unique_ptr<detail::decoder_state> tables;
};

// The archive's bytes by offset: a descriptor of its own, or memory.
struct archive_lookahead::source {
    int descriptor = -1;
    const std::uint8_t* memory = nullptr;
    std::size_t memory_size = 0;

    ~source();
    // Copies up to count bytes from offset on; returns how many there were.
    std::size_t read_at(std::int64_t offset, std::size_t count, std::uint8_t* into) const;
};

}  // namespace oxv
