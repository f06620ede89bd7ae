// The sinks the library offers: a file descriptor, a growing memory buffer and
// a caller's function.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "oxv/types.hpp"

namespace oxv::detail {

// Writes every byte straight to the descriptor, so that no failure can hide in
// a buffer until the file is closed; refuses the bytes when a write fails.
class descriptor_sink final : public byte_sink {
public:
    explicit descriptor_sink(int descriptor) : descriptor_(descriptor) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override;
    // The errno of the write that failed; 0 when none did or it set none.
    int system_error() const { return system_error_; }

private:
    int descriptor_;
    int system_error_ = 0;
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
