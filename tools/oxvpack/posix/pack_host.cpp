/*
 * Implements the host interface on POSIX. Status comes from fstat. Reads use pread and writes use
 * write, and each loops until it is done, retrying EINTR. Below a directory, names are looked at
 * and opened relative to the directory's descriptor with links never followed. O_NOFOLLOW on the
 * open catches a link swapped in between kind_in and open_in. Listing goes through a duplicate
 * descriptor, so the caller still owns and closes its own.
 */
#include "pack_host.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

bool status_of(int descriptor, file_status& status) {
    struct stat info;
    if (fstat(descriptor, &info) != 0) return false;
    status.regular = S_ISREG(info.st_mode);
    status.directory = S_ISDIR(info.st_mode);
    status.size = std::uint64_t(info.st_size);
    status.modified = info.st_mtim.tv_sec;
    status.modified_nanoseconds = info.st_mtim.tv_nsec;
    // Only the owner's write bit counts; group and other bits are ignored.
    status.owner_may_write = (info.st_mode & S_IWUSR) != 0;
    status.identity = {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
    return true;
}

std::int64_t read_at(int descriptor, std::uint8_t* into, std::size_t size, std::uint64_t offset) {
    std::size_t have = 0;
    while (have < size) {
        // pread leaves the file offset alone, so each call names its position as offset plus what
        // has been read so far.
        const ssize_t got = pread(descriptor, into + have, size - have, off_t(offset + have));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        // Zero means end of file, so the count can be short only there.
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    return std::int64_t(have);
}

bool write_all(int descriptor, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        // A write of zero bytes would otherwise return false with errno unset, so EIO is supplied.
        if (written == 0) errno = EIO;
        if (written <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool is_terminal(int descriptor) { return isatty(descriptor) != 0; }

const char* const path_separators = "/";

void close_file(int descriptor) { close(descriptor); }

namespace {

// A symbolic link swapped in for a name after it was examined is refused by
// the open, not followed.
constexpr int nested_file_flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr int nested_directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct directory_closer {
    void operator()(DIR* directory) const { closedir(directory); }
};

}  // namespace

// O_NONBLOCK keeps the open from waiting when the path is a FIFO with no writer.
int open_path(const std::string& path) { return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

bool kind_in(int directory, const std::string& name, name_kind& kind) {
    struct stat status;
    if (fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    kind = S_ISLNK(status.st_mode)   ? name_kind::link
           : S_ISDIR(status.st_mode) ? name_kind::directory
           : S_ISREG(status.st_mode) ? name_kind::file
                                     : name_kind::other;
    return true;
}

int open_in(int directory, const std::string& name, bool as_directory) {
    return openat(directory, name.c_str(), as_directory ? nested_directory_flags : nested_file_flags);
}

// Through a duplicate of the descriptor, which the listing closes.
bool names_in(int directory, std::vector<std::string>& names) {
    // fdopendir takes over the descriptor it is given and closedir closes it, so it gets a
    // duplicate and the caller keeps directory.
    const int listed = fcntl(directory, F_DUPFD_CLOEXEC, 0);
    if (listed < 0) return false;
    const std::unique_ptr<DIR, directory_closer> listing(fdopendir(listed));
    if (!listing) {
        // fdopendir failed, so no DIR owns the duplicate and it has to be closed here.
        close(listed);
        return false;
    }
    // readdir returns null both at the end and on error; only errno, cleared first, tells the two
    // apart.
    errno = 0;
    while (const dirent* entry = readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    return errno == 0;
}
