// The sinks the library offers in standard C++: a growing memory buffer, a
// caller's buffer and a caller's function; and what a sink over the system's
// calls tells when it refuses bytes (the descriptor's sink is in
// posix/descriptor_sink.hpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "oxv/types.hpp"
#include "sink/output_pages.hpp"

namespace oxv::detail {

// A sink that writes through the system's calls, and keeps the errno of the
// write it refused for the archive to tell.
class system_sink : public byte_sink {
public:
    // The errno of the write that failed; 0 when none did or it set none.
    virtual int system_error() const = 0;
};

// Appends to a vector; exhausted memory throws std::bad_alloc, which the
// library reports as out_of_memory. Given the most bytes it will receive (an
// entry's cap), it never grows the vector past them.
class memory_sink final : public byte_sink {
public:
    explicit memory_sink(std::vector<std::uint8_t>& bytes, std::uint64_t most = SIZE_MAX)
        : bytes_(bytes),
          start_(bytes.size()),
          end_(start_ + std::size_t(std::min<std::uint64_t>(most, SIZE_MAX - start_))) {}
    // Gives back the room expect made when the entry filled less than half
    // of it, as a header that declares far more than its data hold leaves.
    ~memory_sink() override;
    memory_sink(const memory_sink&) = delete;
    memory_sink& operator=(const memory_sink&) = delete;
    bool write(const std::uint8_t* bytes, std::size_t count) override;

    // Makes room for the bytes an entry declares at once, in pages made
    // ready for them, where the vector would otherwise grow by steps and
    // copy itself at each. A declared size the memory cannot take leaves
    // the vector to grow as the bytes come.
    void expect(std::size_t declared, bool fill_ahead);

private:
    std::vector<std::uint8_t>& bytes_;
    std::size_t start_;  // the size the vector had
    std::size_t end_;    // the size the vector may reach
    bool room_made_ = false;
    std::unique_ptr<output_pages> pages_;  // over the room made, while it lasts
};

// Places the bytes in a caller's buffer, in order, counting them in written,
// which stays current for the caller's function to read. After each piece
// the function, when there is one, gets the part of it the buffer had no
// room for (none while it has room); its false refuses the piece. Without a
// function the buffer is the end: the archive caps the entry at its size.
class buffer_sink final : public byte_sink {
public:
    using function = std::function<bool(const std::uint8_t* bytes, std::size_t count)>;
    buffer_sink(void* buffer, std::size_t size, std::size_t& written, const function* beyond, bool fill_ahead);
    bool write(const std::uint8_t* bytes, std::size_t count) override;

private:
    std::uint8_t* buffer_;
    std::size_t size_;
    std::size_t& written_;
    const function* beyond_;
    std::unique_ptr<output_pages> pages_;  // until the buffer is full
};

// Hands each piece to a function, whose false refuses it.
class function_sink final : public byte_sink {
public:
    using function = std::function<bool(const std::uint8_t* bytes, std::size_t count)>;
    explicit function_sink(function receive) : receive_(std::move(receive)) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override { return receive_(bytes, count); }

private:
    function receive_;
};

}  // namespace oxv::detail
