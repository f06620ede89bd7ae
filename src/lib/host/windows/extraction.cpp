// Extraction below a directory on Windows: the directory is held open by a
// handle (behind a descriptor of the C library, which the interface
// carries), every output is reached from it by output_place, and written
// through a pending_file that takes its name only when complete.
#include <fcntl.h>
#include <io.h>

#include <optional>
#include <utility>

#include "oxv/oxv.hpp"
#include "windows/handles.hpp"
#include "windows/host_files.hpp"

namespace oxv {

namespace {

// What a file's identity needs; the file opened without following a
// reparse point the path ends in, as stat follows a link.
constexpr DWORD look_only = FILE_READ_ATTRIBUTES;

}  // namespace

std::optional<file_identity> identity_of(const std::string& path) {
    const HANDLE file = CreateFileW(detail::long_path(path).c_str(), look_only,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    file_identity identity;
    const bool known = detail::identity_of_handle(file, identity);
    CloseHandle(file);
    return known ? std::optional<file_identity>(identity) : std::nullopt;
}

std::optional<file_identity> identity_of(int descriptor) {
    file_identity identity;
    const HANDLE handle = detail::handle_of(descriptor);
    if (handle == INVALID_HANDLE_VALUE || !detail::identity_of_handle(handle, identity)) return std::nullopt;
    return identity;
}

error extraction_directory::open(const std::string& path) {
    if (descriptor_ >= 0) _close(descriptor_);
    descriptor_ = -1;
    const HANDLE directory = CreateFileW(detail::long_path(path).c_str(),
                                         FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) {
        errno = detail::errno_of(GetLastError());
        return error::cannot_open;
    }
    if (!(detail::attributes_of(directory) & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(directory);
        errno = ENOTDIR;
        return error::cannot_open;
    }
    descriptor_ = detail::descriptor_of(directory, _O_RDONLY);
    return descriptor_ >= 0 ? error::none : error::cannot_open;
}

error extraction_directory::check(const std::string& name) const {
    if (descriptor_ < 0) return error::misuse;
    const error verdict = detail::output_place(detail::handle_of(descriptor_), name, false).verdict();
    return verdict == error::cannot_open ? error::none : verdict;
}

namespace detail {

HANDLE native_directory(const extraction_directory& directory) { return handle_of(directory.descriptor()); }

// The time is the stamp's, unless out of range; read-only only for the
// native host's attribute, as on every host.
bool publish_output(pending_file& file, const std::string& leaf, bool replace, const entry_header& header) {
    FILETIME time;
    const file_finish finish{stamp_file_time(header.stamp, time) ? &time : nullptr,
                             header.host_os == native_host && (header.access_mode & attribute_read_only)};
    return file.publish(leaf, replace, finish);
}

}  // namespace detail

}  // namespace oxv
