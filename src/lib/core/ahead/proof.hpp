// Decoding an entry ahead of the walk, and the proof that lets the walk take
// the result as its own. A decode ahead reads the entry's bytes by offset and
// decodes them through the same decoders as the walk, with carried tables of
// its own that start zeroed instead of those the entries before left. Its
// result stands for the walk's when it never read a carried table before
// writing it, drew exactly the entry's compressed bytes and kept no more
// output than the entry declares; the walk then takes over the tables it
// left, whole (decode/decoder_state.hpp: carried_tables).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ahead/positional_reader.hpp"
#include "decode/decode_buffers.hpp"
#include "decode/decoder_state.hpp"
#include "oxv/types.hpp"

namespace oxv::detail {

// Output buffers of decodes ahead, kept once the walk has taken their bytes:
// the next decode ahead writes to pages already in place instead of faulting
// in fresh ones for every entry. A buffer is given out only for an output
// about its size, so that what a decode holds stays near what was counted for
// it, and the buffers kept are bounded.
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

struct decoded_ahead {
    ~decoded_ahead();

    std::int64_t offset = -1;  // where the entry's header record starts
    entry_header header;
    bool proved = false;
    std::uint32_t crc = 0;  // of the decoded bytes
    bool output_kept = false;
    std::vector<std::uint8_t> output;  // as a sink receives it
    // The output's size at each progress step, in order.
    std::vector<std::size_t> step_positions;
    // The tables as the decode left them, with its writes marked.
    std::unique_ptr<decoder_state> tables;
    // Where the output buffer goes back to once the walk is done with it.
    std::shared_ptr<output_buffers> buffers_from;
};

// The most memory a decode of the entry ahead takes: its data, its tables
// and, kept, its output up to the entry's declared size.
std::uint64_t holding(const entry_header& header, bool keep_output);

// Decodes the entry of a header read ahead in the calling thread's scratch
// buffers, keeping its output bytes when keep_output (for an extraction).
// Null when the entry cannot be decoded or its holding exceeds limit;
// unproved when it ended early, as it does once stop turns true.
std::unique_ptr<decoded_ahead> decode_ahead(const positional_reader& reader, const header_ahead& at,
                                            bool keep_output, std::size_t limit,
                                            const std::shared_ptr<output_buffers>& buffers, decode_buffers& scratch,
                                            const std::atomic<bool>& stop);

// Whether a proved decode ahead stands for the walk's entry: read at its
// offset, with the same fields, and with the output the walk's call needs.
bool stands_for(const decoded_ahead& decoded, std::int64_t entry_offset, const entry_header& entry,
                bool needs_output);

// Tables the walk took over from the last decode ahead that read a block
// header: they stand for the walk's tables, but for the small codes' tree
// nodes, which each decode ahead hands over at once, until the walk decodes
// an entry itself. Taken over only then, they stay in the cache of the thread
// that made them while the walk goes past a run of entries decoded ahead.
class tables_taken_over {
public:
    // After the walk delivered a decode ahead: the nodes it gave out go over
    // the walk's tables now, the rest once the walk decodes.
    void take(decoder_state& walk, std::unique_ptr<decoder_state>&& ahead);
    // Before the walk decodes an entry itself: its tables as the entries
    // before left them.
    void bring_up_to_date(decoder_state& walk);
    void clear() { pending_.reset(); }

private:
    std::unique_ptr<decoder_state> pending_;
};

// Whether decodes ahead are checked against one thread's (OXV_VERIFY_AHEAD).
#if defined(OXV_VERIFY_AHEAD)
constexpr bool verifying_ahead = true;
#else
constexpr bool verifying_ahead = false;
#endif

class archive_input;

// In builds with OXV_VERIFY_AHEAD (the only ones that define it), the tables
// as one thread would have them, kept beside the walk's of an archive read by
// offset: each entry is decoded again with them, and what the walk delivers,
// from a decode ahead or its own decode after tables taken over, must be the
// same. A difference is a fault of the proof: the process stops with a
// message on standard error.
class walk_verifier {
public:
    // What one thread's decode of the entry gives.
    struct outcome {
        error result = error::none;
        std::uint32_t crc = 0;
        std::int64_t end = -1;  // where the input stood after it
        std::vector<std::uint8_t> bytes;
        std::vector<std::size_t> steps;  // the output's size at each progress step
    };

    // Decodes the entry from the input, data_offset on, as one thread would,
    // keeping its bytes when keep_bytes, and leaves the input where it found
    // it.
    outcome decode_as_one_thread(archive_input& input, const entry_header& entry, std::int64_t data_offset,
                                 bool keep_bytes);
    // A decode ahead the walk is about to deliver, its data ending at
    // following, against one thread's.
    static void check_taken(const decoded_ahead& decoded, const outcome& expected, std::int64_t following);
    // The walk's own decode, ended with result at end, against one thread's.
    static void check_walked(const entry_header& entry, const outcome& expected, error result, std::uint32_t crc,
                             std::int64_t end);

private:
    decoder_state tables_;
    decode_buffers scratch_;
};

}  // namespace oxv::detail
