/*
 * Writes repeat until every byte is out, retrying after EINTR and carrying on after partial
 * writes.
 */
#include "posix/descriptor_sink.hpp"

#include <unistd.h>

#include <cerrno>

namespace oxv::detail {

bool descriptor_sink::write(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(descriptor_, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A zero-byte write leaves no errno, so system_error then reports 0.
            system_error_ = written < 0 ? errno : 0;
            return false;
        }
        bytes += written;
        count -= std::size_t(written);
    }
    return true;
}

}  // namespace oxv::detail
