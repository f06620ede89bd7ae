// The parts of a decode ahead of the walk that the archive takes over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/visibility.hpp"
#include "decode/decoder_state.hpp"
#include "oxv/oxv.hpp"

namespace oxv {

// Output buffers of decodes ahead, kept once the archive has taken their
// bytes: the next decode ahead writes to pages already in place instead of
// faulting in fresh ones for every entry. A buffer is given out only for an
// output about its size, so that what a decode holds stays near what was
// counted for it, and the buffers kept are bounded.
class output_buffers {
public:
    // A kept buffer with room for size bytes and not much more, or none.
    std::vector<std::uint8_t> take(std::size_t size);
    void give_back(std::vector<std::uint8_t>&& buffer);

private:
    std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> kept_;
    std::size_t kept_bytes_ = 0;
};

struct OXV_LOCAL decoded_entry::contents {
    ~contents();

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
    // Where the output buffer goes back to once the archive is done with it.
    std::shared_ptr<output_buffers> buffers_from;
};

// The archive's bytes by offset: a descriptor of its own, from the file
// offset that the archive's offset 0 stands for, or memory.
struct OXV_LOCAL archive_lookahead::source {
    int descriptor = -1;
    std::int64_t base = 0;
    const std::uint8_t* memory = nullptr;
    std::size_t memory_size = 0;

    std::shared_ptr<output_buffers> outputs = std::make_shared<output_buffers>();

    ~source();
    // Copies up to count bytes from offset on; returns how many there were.
    std::size_t read_at(std::int64_t offset, std::size_t count, std::uint8_t* into) const;
};

}  // namespace oxv
