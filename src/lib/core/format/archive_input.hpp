// The archive's bytes as the reader draws them: in order through a buffer,
// with moves forward (past the end too) and back over what was just read.
// Every read of the archive goes through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "oxv/types.hpp"

namespace oxv::detail {

// Whether the source seeks: it says it can, and a move to where it stood at
// the open succeeds. One whose seek fails there (a pipe behind a seek
// function) is read forward only from the start.
bool seeks(byte_source& source);

class archive_input {
public:
    explicit archive_input(std::unique_ptr<byte_source> source);
    // Reads a block of memory in place; it must stay unchanged while read.
    archive_input(const void* bytes, std::size_t size);
    archive_input(const archive_input&) = delete;
    archive_input& operator=(const archive_input&) = delete;

    // Copies up to count bytes; fewer only at the end of the archive or
    // after a read error, after which nothing more is read.
    std::size_t read(void* into, std::size_t count);
    // The next byte, or -1 where read would deliver nothing.
    int read_byte() {
        if (cursor_ < filled_) return view_[cursor_++];
        return read_byte_after_fill();
    }

    // Moves to offset. A move forward always succeeds: a source that cannot
    // seek, or whose seek fails, is read and discarded up to there, and an
    // offset past the end leaves nothing to read. A move back succeeds within
    // the last kept_bytes read, or anywhere while the source seeks.
    bool seek(std::int64_t offset);
    std::int64_t position() const { return buffer_start_ + std::int64_t(cursor_); }

    // The archive's size, or -1 when the source does not know it (yet: a
    // spooled source knows it once read to its end).
    std::int64_t size() const;
    // Whether the source seeks; false from the first seek it failed on.
    bool seekable() const { return seekable_; }
    // Whether a read of the source failed (rather than came to the end).
    bool read_failed() const { return failed_; }
    // The errno that the failed call of the source left; 0 when it set none.
    int source_error() const { return source_error_; }

    // How far back a move always succeeds: a decoder gives back at most the
    // one block it read ahead of what it used.
    static constexpr std::size_t kept_bytes = 65536 + 4096;

private:
    int read_byte_after_fill();
    bool fill();
    void keep_only_recent_bytes();
    std::size_t read_from_source(std::uint8_t* into, std::size_t count);
    bool place_source();
    void read_forward_only();
    bool read_source_up_to(std::int64_t offset);
    bool stop_failed();
    bool seek_in_memory(std::int64_t offset);

    std::unique_ptr<byte_source> source_;  // none for a block of memory
    bool seekable_;
    std::int64_t size_;
    std::size_t capacity_;
    std::unique_ptr<std::uint8_t[]> buffer_;  // what a source's bytes are read into
    const std::uint8_t* view_;                // the bytes held: buffer_ or the memory
    std::int64_t buffer_start_ = 0;  // the archive offset of buffer_[0]
    std::size_t filled_ = 0;         // bytes held from buffer_start_ on
    std::size_t cursor_ = 0;         // the next byte to deliver
    std::int64_t source_at_ = 0;     // where the source stands
    bool ended_ = false;             // the source came to its end or failed
    bool failed_ = false;
    int source_error_ = 0;
};

// The data of the entry whose header was read last: the input at its first
// byte and the count of its bytes not yet drawn, which starts at
// compressed_size. A decoder leaves the input behind the last byte it drew.
struct entry_source {
    archive_input* input = nullptr;
    std::uint32_t undrawn = 0;
};

}  // namespace oxv::detail
