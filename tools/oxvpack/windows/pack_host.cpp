/*
 * Implements the host interface on Windows over C-library descriptors that wrap Win32 handles.
 * Status comes from GetFileInformationByHandle, with FILETIME ticks converted to Unix seconds and
 * nanoseconds. Reads and writes go straight through the handle in chunks of at most 1 GiB.
 * Look-ups and listings use a fresh listing_handle each time. Names are converted to UTF-8, and
 * opens below a directory go relative to its handle and refuse reparse points. Windows errors
 * become errno through fail_with, so callers see the same contract as on POSIX.
 */
#include "pack_host.hpp"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>

#include "windows/handles.hpp"

namespace {

// 100-nanosecond steps from 1601 to 1970.
constexpr std::uint64_t unix_epoch_ticks = 116444736000000000u;

OVERLAPPED at_offset(std::uint64_t offset) {
    OVERLAPPED at{};
    // The 64-bit offset is split into two DWORDs: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    return at;
}

bool fail_with(DWORD windows_error) {
    // It returns false so callers can write "return fail_with(...)".
    errno = oxv::detail::errno_of(windows_error);
    return false;
}

}  // namespace

bool status_of(int descriptor, file_status& status) {
    const HANDLE handle = oxv::detail::handle_of(descriptor);
    // The comma expression sets errno and returns false.
    if (handle == INVALID_HANDLE_VALUE) return errno = EBADF, false;
    // A pipe or a console has nothing more to tell, and neither has the
    // handle of a standard stream that wine redirected to a file: it refuses
    // every query as an invalid handle.
    status = {};
    // The status is left at its defaults, neither regular nor directory, so the walk passes such a
    // handle over as not a regular file.
    if (GetFileType(handle) != FILE_TYPE_DISK) return true;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) {
        return GetLastError() == ERROR_INVALID_HANDLE || fail_with(GetLastError());
    }
    const DWORD attributes = oxv::detail::attributes_of(handle);
    status.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A reparse point is never regular, even when it is not a directory.
    status.regular = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    status.size = (std::uint64_t(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    const std::uint64_t ticks = (std::uint64_t(information.ftLastWriteTime.dwHighDateTime) << 32) |
                                information.ftLastWriteTime.dwLowDateTime;
    // Times before 1970 are clamped to 0 rather than wrapping around in the unsigned subtraction.
    const std::uint64_t since_1970 = ticks > unix_epoch_ticks ? ticks - unix_epoch_ticks : 0;
    status.modified = std::time_t(since_1970 / 10000000u);
    // Example: ticks 15,000,000 past the epoch give 1 second and a remainder of 5,000,000, which
    // times 100 is 500,000,000 nanoseconds.
    status.modified_nanoseconds = long(since_1970 % 10000000u) * 100;
    status.owner_may_write = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    // The volume serial number and the 64-bit file index together identify the file, as device and
    // inode do on POSIX.
    status.identity = {information.dwVolumeSerialNumber,
                       (std::uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
    return true;
}

std::int64_t read_at(int descriptor, std::uint8_t* into, std::size_t size, std::uint64_t offset) {
    const HANDLE handle = oxv::detail::handle_of(descriptor);
    std::size_t have = 0;
    while (have < size) {
        // Each call builds a fresh OVERLAPPED, so the read happens at this offset whatever
        // position the handle holds.
        OVERLAPPED at = at_offset(offset + have);
        DWORD got = 0;
        // The cap keeps the DWORD cast from cutting a size above 4 GiB.
        if (!ReadFile(handle, into + have, DWORD(std::min<std::size_t>(size - have, 1u << 30)), &got, &at)) {
            const DWORD failure = GetLastError();
            // ERROR_HANDLE_EOF ends the read with what has been read so far, like a zero count.
            if (failure == ERROR_HANDLE_EOF) break;
            fail_with(failure);
            return -1;
        }
        if (got == 0) break;
        have += got;
    }
    return std::int64_t(have);
}

// Through the handle, so that no text mode of the C library changes a byte.
bool write_all(int descriptor, std::span<const std::uint8_t> bytes) {
    const HANDLE handle = oxv::detail::handle_of(descriptor);
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), DWORD(std::min<std::size_t>(bytes.size(), 1u << 30)), &written,
                       nullptr)) {
            return fail_with(GetLastError());
        }
        // A write of zero bytes would loop forever, so it is reported as a write fault.
        if (written == 0) return fail_with(ERROR_WRITE_FAULT);
        bytes = bytes.subspan(written);
    }
    return true;
}

bool is_terminal(int descriptor) { return _isatty(descriptor) != 0; }

const char* const path_separators = "/\\";

void close_file(int descriptor) { _close(descriptor); }

namespace {

std::string utf8_of(const wchar_t* wide, std::size_t length) {
    // The first call only measures. If it fails or there is no text, the size is 0 and the result
    // is an empty string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, int(length), nullptr, 0, nullptr, nullptr);
    std::string text(std::size_t(size > 0 ? size : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, int(length), text.data(), size, nullptr, nullptr);
    return text;
}

// A handle of its own on the directory for each listing: a handle's first
// query of its directory fixes the names every later one reads.
class listing_handle {
public:
    explicit listing_handle(int directory)
        : handle_(ReOpenFile(oxv::detail::handle_of(directory), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_FLAG_BACKUP_SEMANTICS)) {}
    ~listing_handle() {
        if (opened()) CloseHandle(handle_);
    }
    listing_handle(const listing_handle&) = delete;
    listing_handle& operator=(const listing_handle&) = delete;

    bool opened() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

int descriptor_or_failure(HANDLE handle) {
    // Both null and INVALID_HANDLE_VALUE count as a failed open.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return -1;
    const int descriptor = oxv::detail::descriptor_of(handle, _O_RDONLY);
    // A failed wrap into a descriptor is reported as EMFILE.
    if (descriptor < 0) errno = EMFILE;
    return descriptor;
}

}  // namespace

// GENERIC_READ lists a directory too; backup semantics open one at all.
int open_path(const std::string& path) {
    const HANDLE handle = CreateFileW(oxv::detail::long_path(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        fail_with(GetLastError());
        return -1;
    }
    return descriptor_or_failure(handle);
}

// By the directory's listing, which shows a reparse point as one (and a
// host's link under wine).
bool kind_in(int directory, const std::string& name, name_kind& kind) {
    const listing_handle listing(directory);
    if (!listing.opened()) return fail_with(GetLastError());
    const DWORD attributes = oxv::detail::attributes_by_name(listing.get(), oxv::detail::wide_name(name));
    // Attributes of 0 are taken to mean the name is not in the listing.
    if (attributes == 0) return errno = ENOENT, false;
    // The reparse-point test comes first, so a directory that is a reparse point counts as a link.
    kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? name_kind::link
           : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? name_kind::directory
           : (attributes & FILE_ATTRIBUTE_DEVICE) != 0      ? name_kind::other
                                                            : name_kind::file;
    return true;
}

int open_in(int directory, const std::string& name, bool as_directory) {
    // FILE_OPEN opens only an existing name. The directory or non-directory option makes the open
    // fail if the kind changed since kind_in.
    const oxv::detail::relative_open how{GENERIC_READ, FILE_OPEN,
                                         ULONG(as_directory ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE)};
    DWORD failure = 0;
    const HANDLE handle = oxv::detail::open_relative(oxv::detail::handle_of(directory),
                                                     oxv::detail::wide_name(name), how, &failure);
    if (handle == nullptr) {
        fail_with(failure);
        return -1;
    }
    // The check is made on the opened handle, so a reparse point swapped in after kind_in is
    // refused with ELOOP, as O_NOFOLLOW refuses a link on POSIX.
    if ((oxv::detail::attributes_of(handle) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        CloseHandle(handle);
        errno = ELOOP;
        return -1;
    }
    return descriptor_or_failure(handle);
}

bool names_in(int directory, std::vector<std::string>& names) {
    const listing_handle listing(directory);
    if (!listing.opened()) return fail_with(GetLastError());
    alignas(8) std::uint8_t buffer[64 * 1024];
    // The first query uses the restart class so the listing starts at the first entry; later
    // queries carry on from there.
    for (auto kind = FileFullDirectoryRestartInfo;; kind = FileFullDirectoryInfo) {
        if (!GetFileInformationByHandleEx(listing.get(), kind, buffer, sizeof buffer)) {
            const DWORD failure = GetLastError();
            // ERROR_NO_MORE_FILES is the normal end of the listing and returns true.
            return failure == ERROR_NO_MORE_FILES || fail_with(failure);
        }
        for (std::size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer + at);
            // FileNameLength counts bytes, and the name is not null-terminated, so the length in
            // characters is passed.
            const std::string name = utf8_of(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != "." && name != "..") names.push_back(name);
            // A NextEntryOffset of 0 marks the last record in the buffer; the next query refills
            // it.
            if (entry->NextEntryOffset == 0) break;
            at += entry->NextEntryOffset;
        }
    }
}
