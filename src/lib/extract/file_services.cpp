// Every output lies below the extraction directory: names lose their drive
// prefix and leading separators, ".." is refused, and files are reached by
// walking the directories one at a time without following symbolic links, so
// a link planted in the tree, even between the checks and the creation, can
// never carry a file elsewhere. A file is written unnamed and linked under
// its name only when complete, which fails rather than replaces.
#include "extract/file_services.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>

namespace oxv::detail {

namespace {

// For search only, so that a directory the user may write and search but not
// read still serves; a symbolic link is not followed but refused.
constexpr int directory_flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int pending_flags = O_WRONLY | O_CLOEXEC;
constexpr mode_t new_file_mode = 0666;  // less the umask, as any new file

bool is_symbolic_link(int parent, const std::string& component) {
    struct stat info;
    return fstatat(parent, component.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

bool has_dot_dot_component(const std::string& name) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        if (name.compare(start, slash == std::string::npos ? std::string::npos : slash - start, "..") == 0) {
            return true;
        }
        if (slash == std::string::npos) return false;
        start = slash + 1;
    }
}

// A name for the pending file no other run picks at the same time.
std::string temporary_name_for(int descriptor_hint) {
    static constexpr char digits[] = "0123456789abcdef";
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t seed = std::uint64_t(now.tv_nsec) ^ (std::uint64_t(getpid()) << 32) ^ std::uint64_t(descriptor_hint);
    std::string name = ".oxvex-";
    for (int i = 0; i < 12; ++i, seed = seed * 6364136223846793005u + 1442695040888963407u) {
        name += digits[seed >> 60];
    }
    return name;
}

// An unnamed file needs /proc/self/fd to be linked by an unprivileged user.
bool can_link_unnamed_files() { return access("/proc/self/fd", X_OK) == 0 || geteuid() == 0; }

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

}  // namespace

std::string host_output_name(std::string_view stored) {
    std::string name = with_slashes(stored);
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') name.erase(0, 2);
    name.erase(0, name.find_first_not_of('/') == std::string::npos ? name.size() : name.find_first_not_of('/'));
    return name;
}

output_place::output_place(int directory, const std::string& name, bool create_directories)
    : directory_(directory), parent_(directory) {
    if (name.empty() || name.front() == '/' || has_dot_dot_component(name)) {
        verdict_ = error::unsafe_path;
        return;
    }
    walk(name, create_directories);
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
    // A name ending in '/' names the directory just opened.
    struct stat info;
    if (leaf_.empty() || fstatat(parent_, leaf_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        verdict_ = error::output_exists;
    }
}

// A directory made here is opened like any other, so that a link swapped in
// for it meanwhile is refused all the same.
int output_place::open_directory(const std::string& component, bool create_directories) {
    const int opened = openat(parent_, component.c_str(), directory_flags);
    if (opened >= 0 || errno != ENOENT || !create_directories) return opened;
    if (mkdirat(parent_, component.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    return openat(parent_, component.c_str(), directory_flags);
}

pending_file create_pending_file(const output_place& place) {
    pending_file file;
    if (can_link_unnamed_files()) {
        file.descriptor = openat(place.parent(), ".", O_TMPFILE | pending_flags, new_file_mode);
        // Some file systems hold no unnamed files; a hidden name serves there.
        if (file.descriptor >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return file;
    }
    file.temporary_name = temporary_name_for(place.parent());
    file.descriptor = openat(place.parent(), file.temporary_name.c_str(),
                             O_CREAT | O_EXCL | O_NOFOLLOW | pending_flags, new_file_mode);
    return file;
}

void set_file_metadata(int descriptor, dos_stamp stamp, std::uint16_t mode, std::uint8_t host) {
    set_file_time(descriptor, stamp);
    if (host == native_host && (mode & attribute_read_only)) remove_write_permission(descriptor);
}

bool publish_pending_file(pending_file& file, const output_place& place) {
    const char* const leaf = place.leaf().c_str();
    bool linked;
    if (file.temporary_name.empty()) {
        const std::string link_source = "/proc/self/fd/" + std::to_string(file.descriptor);
        linked = linkat(AT_FDCWD, link_source.c_str(), place.parent(), leaf, AT_SYMLINK_FOLLOW) == 0 ||
                 linkat(file.descriptor, "", place.parent(), leaf, AT_EMPTY_PATH) == 0;
    } else {
        // A hard link, unlike a rename, fails when the name exists.
        linked = linkat(place.parent(), file.temporary_name.c_str(), place.parent(), leaf, 0) == 0;
    }
    discard_pending_file(file, place.parent());
    return linked;
}

void discard_pending_file(pending_file& file, int parent) {
    if (file.descriptor >= 0) close(file.descriptor);
    file.descriptor = -1;
    if (!file.temporary_name.empty()) unlinkat(parent, file.temporary_name.c_str(), 0);
    file.temporary_name.clear();
}

}  // namespace oxv::detail
