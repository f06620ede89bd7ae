// What oxv::archive does through Windows: opening a path or a descriptor of
// the C library, and checking a descriptor to decode to.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <string>

#include "api/archive_state.hpp"
#include "oxv/oxv.hpp"
#include "windows/handles.hpp"

namespace oxv {

// The share flags let other openers keep reading, writing or deleting the file.
// FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a directory, which is then refused with EISDIR
// instead of an unclear Windows error.
error archive::open(const std::string& path) {
    return open_with([&](state& s) {
        const HANDLE file = CreateFileW(detail::long_path(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        // A cause of 0 means the file opened; a Windows failure is turned into an errno value.
        int cause = file == INVALID_HANDLE_VALUE ? detail::errno_of(GetLastError()) : 0;
        if (cause == 0 && (detail::attributes_of(file) & FILE_ATTRIBUTE_DIRECTORY)) {
            CloseHandle(file);
            cause = EISDIR;
        }
        if (cause != 0) return s.cannot_open(path, cause);
        // When no descriptor can be made, descriptor_of has already closed the handle, so only
        // EMFILE is reported here.
        const int descriptor = detail::descriptor_of(file, _O_RDONLY);
        return descriptor >= 0 ? s.start_from_descriptor(descriptor) : s.cannot_open(path, EMFILE);
    });
}

// The duplicate shares the caller's file position, as dup does on POSIX.
error archive::open_descriptor(int descriptor) {
    return open_with([&](state& s) {
        const HANDLE original = detail::handle_of(descriptor);
        HANDLE duplicate = nullptr;
        if (original == INVALID_HANDLE_VALUE ||
            !DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &duplicate, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            // No path is known for a descriptor, so the report carries an empty name. A bad
            // descriptor and a failed duplication both report EBADF.
            return s.cannot_open("", EBADF);
        }
        const int own = detail::descriptor_of(duplicate, _O_RDONLY);
        return own >= 0 ? s.start_from_descriptor(own) : s.cannot_open("", EMFILE);
    });
}

error archive::extract_to_descriptor(int descriptor, crc_check& check) {
    // A descriptor with no handle behind it is reported as misuse before any decoding starts.
    return state::call(state_.get(), [&](state& s) {
        return detail::handle_of(descriptor) == INVALID_HANDLE_VALUE ? error::misuse
                                                                       : s.decode_to_descriptor(descriptor, check);
    });
}

}  // namespace oxv
