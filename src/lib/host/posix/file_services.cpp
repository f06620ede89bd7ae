// Every output lies below the extraction directory: names lose their drive
// prefix and leading separators, ".." is refused, and files are reached by
// walking the directories one at a time without following symbolic links, so
// a link planted in the tree, even between the checks and the creation, can
// never carry a file elsewhere. A file is written unnamed and linked under
// its name only when complete, which fails rather than replaces, unless the
// caller asked for a replacement: then it takes the name in one rename.
#include "posix/file_services.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "posix/pending_file.hpp"

namespace oxv::detail {

namespace {

bool is_symbolic_link(int parent, const std::string& component) {
    struct stat info;
    return fstatat(parent, component.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// The longest name the directory's file system holds, so that a name too
// long is refused before anything is written, not when the file is named.
std::size_t longest_name(int directory) {
    const long longest = fpathconf(directory, _PC_NAME_MAX);
    return longest > 0 ? std::size_t(longest) : NAME_MAX;
}

int set_file_time(int file, dos_stamp stamp) {
    const std::time_t time = stamp_to_time(stamp);
    if (time == std::time_t(-1)) return -1;
    const timespec times[2] = {{time, 0}, {time, 0}};
    return futimens(file, times);
}

int remove_write_permission(int file) {
    struct stat info;
    if (fstat(file, &info) != 0) return -1;
    return fchmod(file, info.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) & 07777);
}

// Whether what has the name may be replaced: only a regular file or a
// symbolic link, as lstat tells it, and under older only one whose
// modification time lies before the entry's date.
bool may_replace(const struct stat& existing, replacement policy, dos_stamp stamp) {
    if (policy == replacement::never || !(S_ISREG(existing.st_mode) || S_ISLNK(existing.st_mode))) return false;
    if (policy == replacement::always) return true;
    const std::time_t entry_time = stamp_to_time(stamp);
    return entry_time != std::time_t(-1) && existing.st_mtime < entry_time;
}

}  // namespace

file_identity identity_of(const struct stat& info) { return {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)}; }

output_place::output_place(int directory, const std::string& name, bool create_directories, replacement policy,
                           dos_stamp stamp, const kept_test& kept)
    : directory_(directory), parent_(directory) {
    if (unsafe_output_name(name)) {
        verdict_ = error::unsafe_path;
        return;
    }
    walk(name, create_directories);
    if (verdict_ == error::none) judge_leaf(policy, stamp, kept);
}

output_place::~output_place() {
    if (parent_ >= 0 && parent_ != directory_) close(parent_);
}

// Opens each directory of the name in turn, relative to the one before, so
// that the path is resolved once, and a link put in its way is refused even
// when it appears between the checks and the creation.
void output_place::walk(const std::string& name, bool create_directories) {
    std::size_t start = 0;
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', start)) {
        const std::string component = name.substr(start, slash - start);
        start = slash + 1;
        if (component.empty()) continue;
        const int next = open_directory(component, create_directories);
        if (next < 0) {
            verdict_ = is_symbolic_link(parent_, component) ? error::unsafe_path : error::cannot_open;
            return;
        }
        if (parent_ != directory_) close(parent_);
        parent_ = next;
    }
    leaf_ = name.substr(start);
}

// What has the last component's name, if anything, and whether it may be
// replaced. A file kept is refused only where it would have been replaced:
// elsewhere it exists as anything else does.
void output_place::judge_leaf(replacement policy, dos_stamp stamp, const kept_test& kept) {
    // A name ending in '/' names the directory just opened.
    struct stat info;
    if (leaf_.size() > longest_name(parent_)) {
        verdict_ = error::cannot_open;
        errno = ENAMETOOLONG;  // the cause a failed creation is told with
    } else if (leaf_.empty()) {
        verdict_ = error::output_exists;
    } else if (fstatat(parent_, leaf_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        replaces_ = may_replace(info, policy, stamp);
        if (!replaces_) {
            verdict_ = error::output_exists;
        } else if (kept && kept(identity_of(info))) {
            replaces_ = false;
            verdict_ = error::kept_file;
        }
    }
}

// A directory made here is opened like any other, so that a link swapped in
// for it meanwhile is refused all the same.
int output_place::open_directory(const std::string& component, bool create_directories) {
    const int opened = open_search_directory(parent_, component.c_str(), false);
    if (opened >= 0 || errno != ENOENT || !create_directories) return opened;
    if (mkdirat(parent_, component.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    return open_search_directory(parent_, component.c_str(), false);
}

void set_file_metadata(int descriptor, dos_stamp stamp, std::uint16_t mode, std::uint8_t host) {
    set_file_time(descriptor, stamp);
    if (host == native_host && (mode & attribute_read_only)) remove_write_permission(descriptor);
}

}  // namespace oxv::detail
