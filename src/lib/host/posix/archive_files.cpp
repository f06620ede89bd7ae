// What oxv::archive does through POSIX: opening a path or a descriptor, and
// checking a descriptor to decode to.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "api/archive_state.hpp"
#include "oxv/oxv.hpp"

namespace oxv {

error archive::open(const std::string& path) {
    return open_with([&](state& s) {
        // O_CLOEXEC keeps the descriptor from leaking into programs started by exec.
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info;
        // cause is errno when open or fstat fails, EISDIR for a directory, which opens read-only
        // without error, and zero otherwise.
        const int cause = descriptor < 0 || fstat(descriptor, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
        if (cause == 0) return s.start_from_descriptor(descriptor);
        // Closed here because start_from_descriptor, which would take it over, is never reached.
        if (descriptor >= 0) ::close(descriptor);
        return s.cannot_open(path, cause);
    });
}

error archive::open_descriptor(int descriptor) {
    return open_with([&](state& s) {
        // The archive works on its own duplicate, so the caller keeps, and still closes, its own
        // descriptor.
        const int duplicate = descriptor < 0 ? -1 : fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (duplicate < 0) return s.cannot_open("", descriptor < 0 ? EBADF : errno);
        return s.start_from_descriptor(duplicate);
    });
}

error archive::extract_to_descriptor(int descriptor, crc_check& check) {
    return state::call(state_.get(), [&](state& s) {
        return descriptor < 0 ? error::misuse : s.decode_to_descriptor(descriptor, check);
    });
}

}  // namespace oxv
