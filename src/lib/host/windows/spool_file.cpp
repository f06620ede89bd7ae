// The spool of a source read forward only: a hidden file in the user's
// temporary directory (GetTempPathW), marked to be deleted when closed, so
// that nothing is left behind, whatever ends the process.
#include <algorithm>
#include <cstdint>
#include <string>

#include "format/spooled_source.hpp"
#include "windows/handle_io.hpp"
#include "windows/handles.hpp"
#include "windows/pending_file.hpp"

namespace oxv::detail {

namespace {

// Appends at its own running size and reads at any offset. It owns the handle, and closing it in
// the destructor removes the file because the file was opened delete-on-close.
class spool_file final : public spool {
public:
    explicit spool_file(HANDLE handle) : handle_(handle) {}
    ~spool_file() override { CloseHandle(handle_); }
    spool_file(const spool_file&) = delete;
    spool_file& operator=(const spool_file&) = delete;

    bool append(const void* bytes, std::size_t count) override {
        const auto* from = static_cast<const std::uint8_t*>(bytes);
        while (count > 0) {
            OVERLAPPED at{};
            // The position comes from size_ on every write, so appending does not depend on where
            // the handle's file pointer stands.
            at.Offset = DWORD(std::uint64_t(size_));
            at.OffsetHigh = DWORD(std::uint64_t(size_) >> 32);
            DWORD written = 0;
            // Caps each write at 2^30 bytes so the count fits a DWORD: 3 GiB goes out as three
            // writes of 1 GiB. A write that moves nothing is treated as a failure, since the loop
            // would otherwise never end.
            if (!WriteFile(handle_, from, DWORD(std::min<std::size_t>(count, 1u << 30)), &written, &at) ||
                written == 0) {
                return false;
            }
            from += written;
            count -= written;
            size_ += written;
        }
        return true;
    }

    std::ptrdiff_t read_at(std::int64_t offset, void* into, std::size_t count) override {
        return std::ptrdiff_t(read_at_offset(handle_, offset, into, count));
    }

private:
    HANDLE handle_;
    std::int64_t size_ = 0;
};

std::wstring temporary_directory() {
    wchar_t path[MAX_PATH + 1];
    // On success GetTempPathW returns the length without the terminator; a result above MAX_PATH
    // is the size it would need, so that case falls back to the current directory.
    const DWORD length = GetTempPathW(MAX_PATH + 1, path);
    return length > 0 && length <= MAX_PATH ? std::wstring(path, length) : L".\\";
}

}  // namespace

std::unique_ptr<spool> make_spool() {
    const std::wstring directory = temporary_directory();
    for (unsigned attempt = 0; attempt < hidden_name_tries; ++attempt) {
        const std::string name = random_hidden_name(".oxv-spool-", attempt);
        // Share mode 0 keeps any other open out while spooling. CREATE_NEW fails with
        // ERROR_FILE_EXISTS when the name is taken, so an existing file is never reused.
        const HANDLE handle = CreateFileW((directory + wide_name(name)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                          nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                                          nullptr);
        if (handle != INVALID_HANDLE_VALUE) return std::make_unique<spool_file>(handle);
        // Only a name collision tries another name; any other failure gives up at once, and so do
        // hidden_name_tries collisions in a row.
        if (GetLastError() != ERROR_FILE_EXISTS) return nullptr;
    }
    return nullptr;
}

}  // namespace oxv::detail
