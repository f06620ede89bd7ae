// An archive's bytes through a Windows handle (a file, a pipe or a console
// read forward only), a sink that writes to one, and a file's bytes by
// offset for decodes ahead.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "ahead/positional_reader.hpp"
#include "oxv/types.hpp"
#include "sink/sinks.hpp"

namespace oxv::detail {

class handle_source final : public byte_source {
public:
    // Takes the descriptor over; offsets count from where it stands now.
    explicit handle_source(int descriptor);
    ~handle_source() override;
    handle_source(const handle_source&) = delete;
    handle_source& operator=(const handle_source&) = delete;

    std::ptrdiff_t read(void* buffer, std::size_t count) override;
    bool seekable() const override { return base_ >= 0; }
    bool seek(std::int64_t offset) override;
    std::int64_t size() const override { return size_; }

    HANDLE handle() const { return handle_; }
    // The file offset that offset 0 stands for; -1 when it cannot seek.
    std::int64_t base() const { return base_; }
    // Whether it reads a file on a disk, which can be read by offset too.
    bool regular_file() const { return regular_; }

private:
    int descriptor_;
    HANDLE handle_;
    std::int64_t base_ = -1;
    std::int64_t size_ = -1;
    bool regular_ = false;
};

// Writes every byte straight to the handle; refuses the bytes when a write
// fails.
class handle_sink final : public system_sink {
public:
    explicit handle_sink(HANDLE handle) : handle_(handle) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override;
    int system_error() const override { return system_error_; }

private:
    HANDLE handle_;
    int system_error_ = 0;
};

// Reads the file by offset through a handle of its own, opened anew on the
// same file (ReOpenFile), so that its reads never move the walk's position,
// which a duplicated handle would share.
class handle_reader final : public positional_reader {
public:
    // Null when the file cannot be opened again.
    static std::unique_ptr<handle_reader> open(HANDLE file, std::int64_t base);
    ~handle_reader() override;
    handle_reader(const handle_reader&) = delete;
    handle_reader& operator=(const handle_reader&) = delete;

    std::size_t read_at(std::int64_t offset, std::size_t count, std::uint8_t* into) const override;

private:
    handle_reader(HANDLE own, std::int64_t base) : handle_(own), base_(base) {}

    HANDLE handle_;
    std::int64_t base_;
};

// Reads up to count bytes at the offset of a handle of the caller's own;
// the bytes read, 0 at the end or on failure.
std::size_t read_at_offset(HANDLE handle, std::int64_t offset, void* into, std::size_t count);

}  // namespace oxv::detail
