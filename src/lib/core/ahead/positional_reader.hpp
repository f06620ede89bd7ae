// The archive's bytes by offset, apart from the walk, for decodes ahead of it
// on other threads: the archive's memory (memory_reader), or a regular file
// read through a descriptor of the reader's own, which the POSIX part of the
// library supplies. Callbacks and pipes are never read this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "oxv/types.hpp"

namespace oxv::detail {

class positional_reader {
public:
    virtual ~positional_reader() = default;

    // Copies up to count bytes from offset on; returns how many there were.
    // Safe on any thread at the same time as other reads.
    virtual std::size_t read_at(std::int64_t offset, std::size_t count, std::uint8_t* into) const = 0;
};

// Reads the bytes in place; they stay unchanged while the archive is open.
class memory_reader final : public positional_reader {
public:
    memory_reader(const std::uint8_t* memory, std::size_t size) : memory_(memory), size_(size) {}

    std::size_t read_at(std::int64_t offset, std::size_t count, std::uint8_t* into) const override;

private:
    const std::uint8_t* memory_;
    std::size_t size_;
};

// A header record read ahead of the walk.
struct header_ahead {
    std::int64_t offset = -1;  // where the record starts
    bool found = false;        // false at the end marker
    entry_header header;
    std::int64_t data_offset = -1;  // where the entry's data start

    // Where the next record stands once the entry's data were drawn whole or
    // stepped over.
    std::int64_t following_offset() const { return data_offset + header.compressed_size; }
};

// Reads header records ahead of the walk from a window of the archive, read
// once for the many records of small entries that fit in it. One thread's.
class header_scan {
public:
    explicit header_scan(const positional_reader& reader) : reader_(reader) {}

    // Reads the record at offset; false when the walk might read it otherwise
    // (it runs past the end of the archive, is damaged, or has extended
    // headers, which only the walk reads).
    bool read(std::int64_t offset, header_ahead& found);

private:
    // The record's bytes from offset on, count of them at most; fewer at the
    // end of the archive.
    const std::uint8_t* bytes_at(std::int64_t offset, std::size_t count, std::size_t& got);

    const positional_reader& reader_;
    std::vector<std::uint8_t> window_;
    std::int64_t window_start_ = -1;
    std::size_t window_filled_ = 0;
};

}  // namespace oxv::detail
