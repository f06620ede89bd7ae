#include "windows/pending_file.hpp"

#include <fcntl.h>
#include <io.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "windows/handles.hpp"

namespace oxv::detail {

namespace {

// Writes, sets the time and attributes and renames through the handle, and
// deletes: everything the file needs after its making.
constexpr ACCESS_MASK pending_access = GENERIC_WRITE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE;

HANDLE to_handle(int value) { return reinterpret_cast<HANDLE>(std::intptr_t(value)); }

// Handles fit in 32 bits on 64-bit Windows, which the note's int relies on.
int from_handle(HANDLE handle) { return int(reinterpret_cast<std::intptr_t>(handle)); }

bool set_attributes(HANDLE handle, DWORD attributes) {
    FILE_BASIC_INFO basic{};  // times left 0: unchanged
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != 0;
}

}  // namespace

std::uint64_t current_process_number() { return GetCurrentProcessId(); }

bool pending_file::create(HANDLE directory, const char* hidden_prefix, hidden_name_source names) {
    directory_ = directory;
    const relative_open how{pending_access, FILE_CREATE, FILE_NON_DIRECTORY_FILE, FILE_ATTRIBUTE_HIDDEN,
                            FILE_SHARE_READ | FILE_SHARE_DELETE};
    for (unsigned attempt = 0; attempt < hidden_name_tries; ++attempt) {
        std::string name = names(hidden_prefix, attempt);
        DWORD failure = 0;
        const HANDLE made = open_relative(directory_, wide_name(name), how, &failure);
        if (made != nullptr) {
            marked_ = mark_for_deletion(made, true);
            handle_ = made;
            descriptor_ = descriptor_of(made, _O_WRONLY);
            take_hidden_name(std::move(name));
            if (descriptor_ >= 0) return true;
            handle_ = nullptr;
            discard();
            errno = EMFILE;
            return false;
        }
        errno = errno_of(failure);
        if (failure != ERROR_FILE_EXISTS && failure != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

// A hidden name is noted only where it fits the note (the prefixes used
// leave it room to spare); a name cut short could be another's.
void pending_file::take_hidden_name(std::string name) {
    hidden_name_ = std::move(name);
    noted_ = note_ != nullptr && hidden_name_.size() < hidden_file_note::name_capacity;
    if (!noted_) return;
    std::copy_n(hidden_name_.c_str(), hidden_name_.size() + 1, note_->name_);
    note_->directory_.store(from_handle(directory_), std::memory_order_release);
}

// Takes the note back; false when the console's handler took it first (and
// removes the file), so that the file is not this object's to remove.
bool pending_file::forget_hidden_name() {
    hidden_name_.clear();
    if (!std::exchange(noted_, false)) return true;
    return note_->directory_.exchange(-1, std::memory_order_acq_rel) != -1;
}

// Through ntdll, as the name is relative to the directory's handle, which
// some implementations of SetFileInformationByHandle do not pass on.
bool pending_file::rename_to(const std::string& name, bool replace) {
    const std::wstring wide = wide_name(name);
    std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFORMATION) + wide.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    rename->ReplaceIfExists = replace;
    rename->RootDirectory = directory_;
    rename->FileNameLength = ULONG(wide.size() * sizeof(wchar_t));
    std::copy(wide.begin(), wide.end(), rename->FileName);
    IO_STATUS_BLOCK status_block{};
    const NTSTATUS status =
        NtSetInformationFile(handle_, &status_block, rename, ULONG(buffer.size()), FileRenameInformation);
    if (status >= 0) return true;
    errno = errno_of(RtlNtStatusToDosError(status));
    return false;
}

bool pending_file::publish(const std::string& name, bool replace, const file_finish& finish) {
    if (finish.time != nullptr) SetFileTime(handle_, nullptr, finish.time, finish.time);
    if (marked_) marked_ = !mark_for_deletion(handle_, false);
    const bool named = !marked_ && rename_to(name, replace);
    if (!named) {
        const int cause = marked_ ? EACCES : errno;
        marked_ = marked_ || mark_for_deletion(handle_, true);
        discard();
        errno = cause;
        return false;
    }
    forget_hidden_name();
    set_attributes(handle_, finish.read_only ? FILE_ATTRIBUTE_READONLY : 0);
    discard();
    return true;
}

void pending_file::discard() {
    if (descriptor_ >= 0) _close(descriptor_);
    descriptor_ = -1;
    handle_ = nullptr;
    if (hidden_name_.empty()) return;
    const std::wstring name = wide_name(hidden_name_);
    // A file still marked went with its handle.
    if (forget_hidden_name() && !marked_) delete_relative(directory_, name);
    marked_ = false;
}

}  // namespace oxv::detail

namespace oxv {

void hidden_file_note::remove() noexcept {
    const int directory = directory_.exchange(-1, std::memory_order_acq_rel);
    if (directory == -1) return;
    wchar_t name[name_capacity];
    std::size_t length = 0;
    for (; length + 1 < name_capacity && name_[length] != '\0'; ++length) name[length] = wchar_t(name_[length]);
    detail::delete_relative(detail::to_handle(directory), std::wstring_view(name, length));
}

}  // namespace oxv
