// An archive's bytes from a file descriptor: a file, or a pipe or socket read
// forward only.
#pragma once

#include <cstdint>

#include "oxv/types.hpp"

namespace oxv::detail {

class descriptor_source final : public byte_source {
public:
    // Takes the descriptor over; offsets count from where it stands now.
    explicit descriptor_source(int descriptor);
    ~descriptor_source() override;
    descriptor_source(const descriptor_source&) = delete;
    descriptor_source& operator=(const descriptor_source&) = delete;

    std::ptrdiff_t read(void* buffer, std::size_t count) override;
    bool seekable() const override { return base_ >= 0; }
    bool seek(std::int64_t offset) override;
    std::int64_t size() const override { return size_; }

    int descriptor() const { return descriptor_; }
    // The file offset that offset 0 stands for; -1 when the descriptor
    // cannot seek.
    std::int64_t base() const { return base_; }
    // Whether it reads a regular file, which can be read by offset too.
    bool regular_file() const { return regular_; }

private:
    int descriptor_;
    std::int64_t base_ = -1;
    std::int64_t size_ = -1;
    bool regular_ = false;
};

}  // namespace oxv::detail
