/*
 * Implements the Windows byte source, sink and positional reader over Win32 handles. handle_source
 * reads forward from a descriptor's handle. On a disk file it records where that handle stood as
 * base_, so later seeks are relative to that spot. handle_reader takes a handle and base from a
 * source, reopens the file and reads by absolute offset base plus offset. Every ReadFile and
 * WriteFile count is capped at largest_transfer (2^30), so a caller may get fewer bytes than asked
 * and must loop.
 */
#include "windows/handle_io.hpp"

#include <io.h>

#include <algorithm>

#include "windows/handles.hpp"

namespace oxv::detail {

namespace {

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t largest_transfer = 1u << 30;

}  // namespace

// regular_ needs a disk file whose information can be read and that is not a directory. size_
// counts the bytes from the current position to the end, clamped at 0. Example: a 1000-byte file
// standing at 200 gives base_ 200 and size_ 800.
handle_source::handle_source(int descriptor) : descriptor_(descriptor), handle_(handle_of(descriptor)) {
    BY_HANDLE_FILE_INFORMATION information;
    regular_ = GetFileType(handle_) == FILE_TYPE_DISK && GetFileInformationByHandle(handle_, &information) &&
               !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    // Only a file on a disk can seek: a pipe's position means nothing.
    LARGE_INTEGER at{};
    // A zero move from FILE_CURRENT reads the position without changing it; on failure base_ stays
    // -1, so seekable() is false.
    if (GetFileType(handle_) != FILE_TYPE_DISK || !SetFilePointerEx(handle_, LARGE_INTEGER{}, &at, FILE_CURRENT)) return;
    base_ = at.QuadPart;
    LARGE_INTEGER size{};
    if (regular_ && GetFileSizeEx(handle_, &size)) size_ = std::max<std::int64_t>(size.QuadPart - at.QuadPart, 0);
}

handle_source::~handle_source() { _close(descriptor_); }

// A pipe whose writer has gone reads as its end, as on POSIX.
std::ptrdiff_t handle_source::read(void* buffer, std::size_t count) {
    DWORD got = 0;
    if (ReadFile(handle_, buffer, DWORD(std::min(count, largest_transfer)), &got, nullptr)) return std::ptrdiff_t(got);
    // Any other failure is -1; a successful read may still return fewer bytes than count.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

bool handle_source::seek(std::int64_t offset) {
    LARGE_INTEGER to;
    to.QuadPart = base_ + offset;
    // base_ -1 means the source cannot seek, so the request is refused before any
    // SetFilePointerEx.
    return base_ >= 0 && offset >= 0 && SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN);
}

bool handle_sink::write(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        DWORD written = 0;
        // A write that reports zero bytes counts as a failure; without this the loop could repeat
        // forever.
        if (!WriteFile(handle_, bytes, DWORD(std::min(count, largest_transfer)), &written, nullptr) || written == 0) {
            system_error_ = errno_of(GetLastError());
            return false;
        }
        bytes += written;
        count -= written;
    }
    return true;
}

std::unique_ptr<handle_reader> handle_reader::open(HANDLE file, std::int64_t base) {
    // ReOpenFile gives a handle with its own file pointer on the same file; flags 0 opens it for
    // synchronous I/O.
    const HANDLE own = ReOpenFile(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (own == INVALID_HANDLE_VALUE) return nullptr;
    try {
        return std::unique_ptr<handle_reader>(new handle_reader(own, base));
    } catch (...) {
        CloseHandle(own);
        throw;
    }
}

handle_reader::~handle_reader() { CloseHandle(handle_); }

std::size_t handle_reader::read_at(std::int64_t offset, std::size_t count, std::uint8_t* into) const {
    if (offset < 0) return 0;
    std::size_t got = 0;
    while (got < count) {
        const std::size_t read = read_at_offset(handle_, base_ + offset + std::int64_t(got), into + got, count - got);
        // A zero read means end of file or failure, so the total may be short of count.
        if (read == 0) break;
        got += read;
    }
    return got;
}

std::size_t read_at_offset(HANDLE handle, std::int64_t offset, void* into, std::size_t count) {
    OVERLAPPED at{};
    // The 64-bit offset is split into the OVERLAPPED low and high halves, and ReadFile reads at
    // that offset.
    at.Offset = DWORD(std::uint64_t(offset));
    at.OffsetHigh = DWORD(std::uint64_t(offset) >> 32);
    DWORD got = 0;
    return ReadFile(handle, into, DWORD(std::min(count, largest_transfer)), &got, &at) ? got : 0;
}

}  // namespace oxv::detail
