// The sink of a file descriptor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sink/sinks.hpp"

namespace oxv::detail {

// Writes every byte straight to the descriptor, so that no failure can hide in
// a buffer until the file is closed; refuses the bytes when a write fails.
class descriptor_sink final : public system_sink {
public:
    explicit descriptor_sink(int descriptor) : descriptor_(descriptor) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override;
    int system_error() const override { return system_error_; }

private:
    int descriptor_;
    int system_error_ = 0;
};

}  // namespace oxv::detail
