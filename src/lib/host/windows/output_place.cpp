// Every output lies below the extraction directory: names lose their drive
// prefix and leading separators, ".." and the names Windows reads as devices
// or streams are refused, and each component is opened relative to the one
// before with FILE_OPEN_REPARSE_POINT, so that a reparse point planted in the
// tree, even between the checks and the creation, is seen and refused, never
// followed.
#include "windows/output_place.hpp"

#include <cerrno>
#include <ctime>

#include "api/output_names.hpp"
#include "windows/handles.hpp"

namespace oxv::detail {

namespace {

// The longest component NTFS and FAT hold, in UTF-16 units.
constexpr std::size_t longest_name = 255;

constexpr ACCESS_MASK directory_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

// A time_t's second as a FILETIME's 100-nanosecond tick since 1601.
constexpr std::int64_t ticks_per_second = 10000000;
constexpr std::int64_t seconds_1601_to_1970 = 11644473600;

std::int64_t ticks_of(const FILETIME& time) {
    return std::int64_t((std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// Whether the component is a reparse point: by the handle opened on it, if
// any, which is what was opened, and by its name as well, which catches the
// links wine emulates (a later swap leaves the handle to what was checked).
bool is_reparse_point(HANDLE parent, const std::wstring& component, HANDLE opened) {
    const DWORD by_handle = opened != nullptr ? attributes_of(opened) : 0;
    return ((by_handle | attributes_by_name(parent, component)) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Whether what has the name may be replaced: only a file or a reparse point
// (which the rename replaces, never follows), and under older only one whose
// modification time lies before the entry's date.
bool may_replace(const BY_HANDLE_FILE_INFORMATION& existing, replacement policy, dos_stamp stamp) {
    const bool reparse = existing.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    if (policy == replacement::never || (!reparse && (existing.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))) {
        return false;
    }
    if (policy == replacement::always) return true;
    FILETIME entry;
    return stamp_file_time(stamp, entry) && ticks_of(existing.ftLastWriteTime) < ticks_of(entry);
}

}  // namespace

bool stamp_file_time(dos_stamp stamp, FILETIME& time) {
    const std::time_t seconds = stamp_to_time(stamp);
    if (seconds == std::time_t(-1)) return false;
    const std::uint64_t ticks = std::uint64_t((std::int64_t(seconds) + seconds_1601_to_1970) * ticks_per_second);
    time.dwLowDateTime = DWORD(ticks);
    time.dwHighDateTime = DWORD(ticks >> 32);
    return true;
}

output_place::output_place(HANDLE directory, const std::string& name, bool create_directories, replacement policy,
                           dos_stamp stamp, const kept_test& kept)
    : directory_(directory), parent_(directory) {
    if (unsafe_windows_output_name(name)) {
        verdict_ = error::unsafe_path;
        return;
    }
    walk(name, create_directories);
    if (verdict_ == error::none) judge_leaf(policy, stamp, kept);
}

output_place::~output_place() {
    if (parent_ != directory_) CloseHandle(parent_);
}

// Opens (or makes) each directory of the name in turn, relative to the one
// before, so that the path is resolved once; a reparse point on the way is
// opened as itself and refused.
void output_place::walk(const std::string& name, bool create_directories) {
    std::size_t start = 0;
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', start)) {
        const std::string component = name.substr(start, slash - start);
        start = slash + 1;
        if (component.empty() || component == ".") continue;
        const std::wstring wide = wide_name(component);
        const relative_open how{directory_access, DWORD(create_directories ? FILE_OPEN_IF : FILE_OPEN),
                                FILE_DIRECTORY_FILE};
        DWORD failure = 0;
        const HANDLE next = open_relative(parent_, wide, how, &failure);
        const bool reparse = is_reparse_point(parent_, wide, next);
        if (next == nullptr || reparse) {
            if (next != nullptr) CloseHandle(next);
            verdict_ = reparse ? error::unsafe_path : error::cannot_open;
            errno = errno_of(failure);
            return;
        }
        if (parent_ != directory_) CloseHandle(parent_);
        parent_ = next;
    }
    leaf_ = name.substr(start);
}

// What has the last component's name, in any case, if anything, and whether
// it may be replaced. A file kept is refused only where it would have been
// replaced: elsewhere it exists as anything else does.
void output_place::judge_leaf(replacement policy, dos_stamp stamp, const kept_test& kept) {
    const std::wstring wide = wide_name(leaf_);
    if (wide.size() > longest_name) {
        verdict_ = error::cannot_open;
        errno = ENAMETOOLONG;  // the cause a failed creation is told with
        return;
    }
    if (leaf_.empty() || leaf_ == ".") {
        verdict_ = error::output_exists;
        return;
    }
    const HANDLE existing = open_relative(parent_, wide, {FILE_READ_ATTRIBUTES, FILE_OPEN, 0}, nullptr);
    if (existing == nullptr) return;
    BY_HANDLE_FILE_INFORMATION information;
    file_identity identity;
    const bool known = GetFileInformationByHandle(existing, &information) && identity_of_handle(existing, identity);
    CloseHandle(existing);
    replaces_ = known && may_replace(information, policy, stamp);
    if (!replaces_) {
        verdict_ = error::output_exists;
    } else if (kept && kept(identity)) {
        replaces_ = false;
        verdict_ = error::kept_file;
    }
}

}  // namespace oxv::detail
