/*
 * Shared helpers for the Windows part: names converted to UTF-16, absolute long paths, mapping
 * between C runtime descriptors and handles, and Windows errors as errno values. It also opens,
 * lists and deletes by name relative to a directory handle through the native calls NtCreateFile
 * and NtQueryDirectoryFile. relative_name borrows the caller's wide string to build the
 * UNICODE_STRING and OBJECT_ATTRIBUTES pair that open_relative and attributes_by_name both pass.
 * Both refuse names over longest_relative_name before building one.
 */
#include "windows/handles.hpp"

#include <fcntl.h>
#include <io.h>
#include <winternl.h>

#include <cerrno>

namespace oxv::detail {

namespace {

// Works in two passes, first asking for the size and then converting. MB_ERR_INVALID_CHARS makes
// bytes that are not valid UTF-8 fail, so the result is empty, which wide_name reads as "not
// UTF-8".
std::wstring widened(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(std::size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), wide.data(), size);
    return wide;
}

}  // namespace

std::wstring wide_name(std::string_view name) {
    if (name.empty()) return {};
    std::wstring wide = widened(name);
    // A non-empty name that widened returns empty for was not valid UTF-8, so its bytes are read
    // as code page 437 and converted again.
    return wide.empty() ? widened(text_utf8(name, name_mode::cp437)) : wide;
}

std::wstring long_path(std::string_view path) {
    const std::wstring wide = wide_name(path);
    // A call with size 0 returns the length needed, counting the terminator. The second call
    // returns the length without it, so resize drops it. If the first call fails, the path goes
    // out unchanged, without any prefix.
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (size == 0) return wide;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    full.resize(length);
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

HANDLE handle_of(int descriptor) {
    // A negative descriptor is answered here and is never passed to the C runtime.
    return descriptor < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

int descriptor_of(HANDLE handle, int flags) {
    // _O_BINARY keeps the C runtime from translating line ends, and _O_NOINHERIT keeps child
    // processes from inheriting the descriptor.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY | _O_NOINHERIT);
    if (descriptor < 0) CloseHandle(handle);
    return descriptor;
}

// Any Windows error not listed below maps to EIO.
int errno_of(DWORD windows_error) {
    switch (windows_error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return EINVAL;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        default:
            return EIO;
    }
}

namespace {

// The name relative to the directory, as the native calls take it; the text
// stays the caller's.
struct relative_name {
    UNICODE_STRING text;
    OBJECT_ATTRIBUTES object;
    relative_name(HANDLE directory, const std::wstring& name) {
        text.Buffer = const_cast<PWSTR>(name.c_str());
        // UNICODE_STRING lengths count bytes without a terminator. Buffer points into name, so
        // name must outlive this object. OBJ_CASE_INSENSITIVE makes lookups ignore case, as
        // Windows names do.
        text.Length = USHORT(name.size() * sizeof(wchar_t));
        text.MaximumLength = text.Length;
        InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, directory, nullptr);
    }
};

// A UNICODE_STRING counts bytes in 16 bits.
constexpr std::size_t longest_relative_name = 0x7FFE;

}  // namespace

HANDLE open_relative(HANDLE directory, const std::wstring& name, const relative_open& how, DWORD* failure) {
    // The check keeps USHORT(size * 2) from wrapping: 0x7FFE units is 65532 bytes, which still
    // fits in 16 bits.
    if (name.size() > longest_relative_name) {
        if (failure != nullptr) *failure = ERROR_FILENAME_EXCED_RANGE;
        return nullptr;
    }
    relative_name relative(directory, name);
    IO_STATUS_BLOCK status_block{};
    HANDLE handle = nullptr;
    // SYNCHRONIZE together with FILE_SYNCHRONOUS_IO_NONALERT makes the handle do synchronous I/O.
    // FILE_OPEN_REPARSE_POINT is added whatever how.options asks.
    const NTSTATUS status = NtCreateFile(&handle, how.access | SYNCHRONIZE, &relative.object, &status_block, nullptr,
                                         how.attributes, how.share, how.disposition,
                                         how.options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT,
                                         nullptr, 0);
    // A negative NTSTATUS is an error. It is turned into a Windows error so that callers can pass
    // it on to errno_of.
    if (status < 0) {
        if (failure != nullptr) *failure = RtlNtStatusToDosError(status);
        return nullptr;
    }
    return handle;
}

// NtQueryDirectoryFile, which MinGW's headers leave out.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE directory, HANDLE event, PIO_APC_ROUTINE routine,
                                               PVOID context, PIO_STATUS_BLOCK status, PVOID information,
                                               ULONG length, FILE_INFORMATION_CLASS kind, BOOLEAN single,
                                               PUNICODE_STRING mask, BOOLEAN restart);

// The directory's own entry for the name, as a listing gives it: the names
// asked for hold no wildcard, which the Windows name rule refuses.
DWORD attributes_by_name(HANDLE directory, const std::wstring& name) {
    if (name.size() > longest_relative_name) return 0;
    relative_name relative(directory, name);
    // The buffer holds one entry with the longest allowed name: the fixed part plus two bytes for
    // each UTF-16 unit and one more unit. alignas(8) lets it be read as the structure.
    alignas(8) std::uint8_t buffer[sizeof(FILE_DIRECTORY_INFORMATION) + 2 * (longest_relative_name + 1)];
    IO_STATUS_BLOCK status_block{};
    // Asks for a single entry matching the name. The final TRUE restarts the scan, so earlier
    // queries on the same handle do not affect this one.
    const NTSTATUS status = NtQueryDirectoryFile(directory, nullptr, nullptr, nullptr, &status_block, buffer,
                                                 sizeof buffer, FileDirectoryInformation, TRUE, &relative.text, TRUE);
    // Failure, including no matching entry, gives 0, which carries no reparse bit.
    return status >= 0 ? reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(buffer)->FileAttributes : 0;
}

// FileAttributeTagInfo tells a reparse point by its handle where the basic
// information may not (wine's emulation of symbolic links).
DWORD attributes_of(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO tagged{};
    if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tagged, sizeof tagged)) {
        // A nonzero reparse tag adds the reparse bit even when the returned attributes lack it.
        return tagged.FileAttributes | (tagged.ReparseTag != 0 ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
    }
    BY_HANDLE_FILE_INFORMATION information;
    return GetFileInformationByHandle(handle, &information) ? information.dwFileAttributes : 0;
}

bool identity_of_handle(HANDLE handle, file_identity& identity) {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle, &information)) return false;
    // The identity is the volume serial number with the 64-bit file index joined from its two
    // halves.
    identity = {information.dwVolumeSerialNumber,
                (std::uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
    return true;
}

bool mark_for_deletion(HANDLE handle, bool deleted) {
    FILE_DISPOSITION_INFO disposition{};
    // Passing false clears a mark set earlier.
    disposition.DeleteFile = deleted;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

}  // namespace oxv::detail

namespace oxv::detail {

bool delete_relative(HANDLE directory, std::wstring_view name) {
    // FILE_NON_DIRECTORY_FILE makes the open fail on a directory. FILE_DELETE_ON_CLOSE deletes the
    // file when the handle closes, so true needs both the open and the close to succeed.
    const relative_open how{DELETE, FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE};
    const HANDLE file = open_relative(directory, std::wstring(name), how, nullptr);
    return file != nullptr && CloseHandle(file);
}

}  // namespace oxv::detail
