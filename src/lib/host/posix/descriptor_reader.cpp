/*
 * Reads by position through a duplicate descriptor: open makes the duplicate and hands it to a
 * reader that closes it when destroyed, and read_at adds the base to each offset and repeats pread
 * until the count is met.
 */
#include "posix/descriptor_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace oxv::detail {

std::unique_ptr<descriptor_reader> descriptor_reader::open(int descriptor, std::int64_t base) {
    const int duplicate = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) return nullptr;
    try {
        return std::unique_ptr<descriptor_reader>(new descriptor_reader(duplicate, base));
    } catch (...) {
        ::close(duplicate);
        // The duplicate is closed before rethrowing, since no reader owns it yet.
        throw;
    }
}

descriptor_reader::~descriptor_reader() { ::close(descriptor_); }

std::size_t descriptor_reader::read_at(std::int64_t offset, std::size_t count, std::uint8_t* into) const {
    if (offset < 0) return 0;
    std::size_t got = 0;
    while (got < count) {
        const ssize_t read = ::pread(descriptor_, into + got, count - got, off_t(base_ + offset) + off_t(got));
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) break;
        got += std::size_t(read);
    }
    return got;
}

}  // namespace oxv::detail
