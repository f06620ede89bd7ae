// A source that can only be read forward, made to seek: every byte read from
// it is kept in a spool as it passes, so that a salvage walk can go back over
// any of them and scan them again, as it does in a file. Memory stays as it
// is; the spool takes as much room as the bytes read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "oxv/types.hpp"

namespace oxv::detail {

// Bytes kept by offset, appended in order.
class spool {
public:
    virtual ~spool() = default;
    // Appends the bytes behind those kept; false when they cannot all be
    // kept, with errno telling why.
    virtual bool append(const void* bytes, std::size_t count) = 0;
    // Copies up to count kept bytes from offset: how many, -1 after an error.
    virtual std::ptrdiff_t read_at(std::int64_t offset, void* into, std::size_t count) = 0;
};

// A spool where the host keeps temporary bytes (a temporary file, removed
// once closed); none, with errno set, when it cannot be made.
std::unique_ptr<spool> make_spool();

class spooled_source final : public byte_source {
public:
    spooled_source(std::unique_ptr<byte_source> source, std::unique_ptr<spool> kept)
        : source_(std::move(source)), kept_(std::move(kept)) {}

    std::ptrdiff_t read(void* buffer, std::size_t count) override;
    bool seekable() const override { return true; }
    // An offset past the bytes kept is reached by the next read, which
    // keeps every byte on the way.
    bool seek(std::int64_t offset) override;
    // Known once the source came to its end.
    std::int64_t size() const override { return ended_ ? kept_size_ : -1; }

private:
    std::ptrdiff_t read_on(void* buffer, std::size_t count);
    bool read_on_to(std::int64_t offset);

    std::unique_ptr<byte_source> source_;
    std::unique_ptr<spool> kept_;
    std::int64_t kept_size_ = 0;  // the bytes read from the source, all kept
    std::int64_t position_ = 0;
    bool ended_ = false;
};

}  // namespace oxv::detail
