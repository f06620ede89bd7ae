// The sinks the library offers in standard C++: a growing memory buffer and a
// caller's function; and what a sink over the system's calls tells when it
// refuses bytes (the descriptor's sink is in posix/descriptor_sink.hpp).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "oxv/types.hpp"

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
        : bytes_(bytes), end_(bytes.size() + std::size_t(std::min<std::uint64_t>(most, SIZE_MAX - bytes.size()))) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override;

private:
    std::vector<std::uint8_t>& bytes_;
    std::size_t end_;  // the size the vector may reach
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
