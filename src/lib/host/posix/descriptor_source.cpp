/*
 * Reads an archive from a descriptor it owns and closes, measuring offsets from where the
 * descriptor stood when handed over, so offset 0 is that position rather than the file's start.
 */
#include "posix/descriptor_source.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace oxv::detail {

descriptor_source::descriptor_source(int descriptor) : descriptor_(descriptor) {
    struct stat info;
    regular_ = fstat(descriptor_, &info) == 0 && S_ISREG(info.st_mode);
    // Only a regular file's size is known, and only where it can seek.
    const off_t at = lseek(descriptor_, 0, SEEK_CUR);
    if (at < 0) return;
    base_ = std::int64_t(at);
    // Example: a 1000-byte file handed over at position 200 has base 200 and size 800; a position
    // already past the end gives size 0.
    if (regular_) size_ = info.st_size > at ? std::int64_t(info.st_size - at) : 0;
}

descriptor_source::~descriptor_source() { ::close(descriptor_); }

std::ptrdiff_t descriptor_source::read(void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t got = ::read(descriptor_, buffer, count);
        if (got < 0 && errno == EINTR) continue;
        return got < 0 ? -1 : std::ptrdiff_t(got);
    }
}

bool descriptor_source::seek(std::int64_t offset) {
    return base_ >= 0 && offset >= 0 && lseek(descriptor_, off_t(base_ + offset), SEEK_SET) >= 0;
}

}  // namespace oxv::detail
