// A regular file's bytes by offset for decodes ahead, read with pread through
// a descriptor of the reader's own, so that the walk's reads through the
// archive's descriptor never move under it.
#pragma once

#include <cstdint>
#include <memory>

#include "ahead/positional_reader.hpp"

namespace oxv::detail {

class descriptor_reader final : public positional_reader {
public:
    // Reads the regular file open as descriptor, from the file offset that
    // the archive's offset 0 stands for, through a duplicate; null when none
    // can be made.
    static std::unique_ptr<descriptor_reader> open(int descriptor, std::int64_t base);
    ~descriptor_reader() override;
    descriptor_reader(const descriptor_reader&) = delete;
    descriptor_reader& operator=(const descriptor_reader&) = delete;

    std::size_t read_at(std::int64_t offset, std::size_t count, std::uint8_t* into) const override;

private:
    descriptor_reader(int duplicate, std::int64_t base) : descriptor_(duplicate), base_(base) {}

    int descriptor_;
    std::int64_t base_;
};

}  // namespace oxv::detail
