/*
 * Writes entries into a growing vector or into a caller's buffer. Each sink holds an output_pages
 * over the room made ready and reports the bytes filled after every write. pages_ is dropped
 * whenever that room may move or go back to the caller: before the vector reallocates, once the
 * caller's buffer is full, and on destruction.
 */
#include "sink/sinks.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace oxv::detail {

bool memory_sink::write(const std::uint8_t* bytes, std::size_t count) {
    const std::size_t needed = bytes_.size() + count;
    if (needed > bytes_.capacity()) {
        // The vector moves: nothing may touch its old room meanwhile.
        pages_.reset();
        // Growth doubles the capacity, capped at end_ unless more is needed: with capacity 1000,
        // end_ 1500 and 1100 needed, it reserves 1500.
        bytes_.reserve(std::max(needed, std::min(2 * bytes_.capacity(), end_)));
    }
    bytes_.insert(bytes_.end(), bytes, bytes + count);
    if (pages_) pages_->written(bytes_.size() - start_);
    return true;
}

memory_sink::~memory_sink() {
    pages_.reset();
    const std::size_t filled = bytes_.size() - start_;
    // Room is given back only when expect made it and the unused part exceeds what was filled: 100
    // bytes filled of 1000 reserved frees the rest.
    if (room_made_ && bytes_.capacity() - bytes_.size() > filled) bytes_.shrink_to_fit();
}

void memory_sink::expect(std::size_t declared, bool fill_ahead) {
    const std::size_t room = std::min(declared, end_ - start_);
    // When the room is already there, nothing is reserved and no pages are prepared.
    if (room <= bytes_.capacity() - start_) return;
    try {
        bytes_.reserve(start_ + room);
    } catch (const std::bad_alloc&) {
        return;
    }
    room_made_ = true;
    pages_ = prepare_output_pages(bytes_.data() + start_, room, fill_ahead);
}

buffer_sink::buffer_sink(void* buffer, std::size_t size, std::size_t& written, const function* beyond,
                         bool fill_ahead)
    : buffer_(static_cast<std::uint8_t*>(buffer)), size_(size), written_(written), beyond_(beyond) {
    written_ = 0;
    if (size_ > 0) pages_ = prepare_output_pages(buffer_, size_, fill_ahead);
}

bool buffer_sink::write(const std::uint8_t* bytes, std::size_t count) {
    // The piece is split between the buffer and the function: with 10 bytes of room, a 25-byte
    // piece puts 10 in the buffer and sends 15 beyond.
    const std::size_t within = std::min(count, size_ - written_);
    if (within > 0) {
        std::memcpy(buffer_ + written_, bytes, within);
        written_ += within;
        if (pages_) pages_->written(written_);
    }
    // A full buffer is the caller's again before its function runs.
    if (written_ == size_) pages_.reset();
    // Without a function, any byte that does not fit refuses the piece.
    if (beyond_ == nullptr) return within == count;
    return (*beyond_)(bytes + within, count - within);
}

}  // namespace oxv::detail
