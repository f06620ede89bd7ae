/*
 * Writes an output file so that it appears under its name only once it is complete. The
 * constructor splits the path, opens the target directory and checks what already has the name.
 * create then opens an unnamed file in that directory, or a file under a hidden name where the
 * file system holds no unnamed files. write appends bytes. publish syncs the file and puts it in
 * place: by rename when replacing, by hard link otherwise. fail keeps only the first reason in
 * problem_, and is_output recognises the new file, or the one it replaces, by device and inode.
 */
#include "output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int file_flags = O_WRONLY | O_CLOEXEC;
constexpr mode_t new_file_mode = 0666;  // less the umask, as any new file

// A name in the target directory that no other run picks at the same time.
std::string hidden_name_for(const std::string& leaf) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char suffix[40];
    // For leaf "a.oxv", pid 1234 and 42 nanoseconds this gives ".a.oxv.1234.000000042". The
    // nanoseconds are padded to nine digits.
    std::snprintf(suffix, sizeof suffix, ".%ld.%09ld", static_cast<long>(getpid()), static_cast<long>(now.tv_nsec));
    return "." + leaf + suffix;
}

// An unnamed file needs /proc/self/fd to be linked by an unprivileged user.
bool can_link_unnamed_files() { return access("/proc/self/fd", X_OK) == 0 || geteuid() == 0; }

}  // namespace

output_file::output_file(const std::string& path, bool replace) : replace_(replace) {
    const std::size_t slash = path.find_last_of('/');
    // "dir/a" gives "dir", "a" gives ".", and "/a" gives "/". Taking the substring before a slash
    // at 0 would leave an empty directory name.
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    leaf_ = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf_.empty() || leaf_ == "." || leaf_ == "..") {
        fail("not a file name");
        return;
    }
    // The O_PATH descriptor only anchors the *at calls that follow, so later steps act on this
    // directory even if the path is renamed meanwhile.
    directory_ = open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (directory_ < 0) {
        fail(std::strerror(errno));
        return;
    }
    struct stat existing;
    // A failed look-up, such as a name that does not exist, leaves no problem: there is nothing to
    // check. Because links are not followed, a link at the name is neither refused nor recorded as
    // the file to replace.
    if (fstatat(directory_, leaf_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!replace_) {
        fail("exists (-f replaces it)");
    } else if (S_ISDIR(existing.st_mode)) {
        fail("is a directory");
    } else if (S_ISREG(existing.st_mode)) {
        // This records the file that a rename will displace, so that is_output can still recognise
        // it.
        replaces_file_ = true;
        replaced_device_ = existing.st_dev;
        replaced_inode_ = existing.st_ino;
    }
}

output_file::~output_file() {
    if (descriptor_ >= 0) close(descriptor_);
    // Before publish this removes the whole file. After a publish by hard link it removes only the
    // extra hidden name, leaving the real one.
    if (!temporary_name_.empty()) unlinkat(directory_, temporary_name_.c_str(), 0);
    if (directory_ >= 0) close(directory_);
}

bool output_file::fail(const char* reason) {
    // Later failures keep the first reason, which is usually the cause of the others.
    if (problem_.empty()) problem_ = reason;
    return false;
}

bool output_file::create() {
    if (can_link_unnamed_files()) {
        descriptor_ = openat(directory_, ".", O_TMPFILE | file_flags, new_file_mode);
        // These errno values mean the kernel or file system cannot make an unnamed file, so the
        // hidden name is tried instead. Any other error is a real failure.
        if (descriptor_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return fail(std::strerror(errno));
    }
    if (descriptor_ < 0) {
        // Some file systems hold no unnamed files; a hidden name serves there.
        temporary_name_ = hidden_name_for(leaf_);
        // O_EXCL and O_NOFOLLOW make sure the file is new and made by this run, not a file or link
        // already waiting under the name.
        descriptor_ = openat(directory_, temporary_name_.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | file_flags,
                             new_file_mode);
        if (descriptor_ < 0) {
            // The name is cleared so that the destructor does not unlink a file this run never
            // made.
            temporary_name_.clear();
            return fail(std::strerror(errno));
        }
    }
    struct stat info;
    if (fstat(descriptor_, &info) != 0) return fail(std::strerror(errno));
    device_ = info.st_dev;
    inode_ = info.st_ino;
    return true;
}

bool output_file::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        // A write of zero bytes is treated as a failure, because retrying it could loop forever.
        if (written <= 0) return fail(written < 0 ? std::strerror(errno) : "nothing written");
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool output_file::link_unnamed_as(const std::string& name) {
    const std::string source = "/proc/self/fd/" + std::to_string(descriptor_);
    // The /proc path links an unnamed file without privilege. AT_EMPTY_PATH is tried second for
    // hosts without /proc.
    return linkat(AT_FDCWD, source.c_str(), directory_, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
           linkat(descriptor_, "", directory_, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Without replace a hard link, unlike a rename, fails when the name exists.
bool output_file::move_into_place() {
    if (temporary_name_.empty()) {
        // Without replace the unnamed file is linked straight to its name, and this fails with
        // EEXIST if the name exists.
        if (!replace_) return link_unnamed_as(leaf_);
        // renameat needs a source name, so with replace the unnamed file is first given a hidden
        // one.
        temporary_name_ = hidden_name_for(leaf_);
        if (!link_unnamed_as(temporary_name_)) {
            temporary_name_.clear();
            return false;
        }
    }
    const bool moved = replace_ ? renameat(directory_, temporary_name_.c_str(), directory_, leaf_.c_str()) == 0
                                : linkat(directory_, temporary_name_.c_str(), directory_, leaf_.c_str(), 0) == 0;
    // After a rename the hidden name no longer exists. Without replace it is kept, so the
    // destructor removes that second link.
    if (moved && replace_) temporary_name_.clear();
    return moved;
}

bool output_file::publish() {
    // Syncing before the file gets its name means the name never shows data that is not yet on
    // disk.
    if (fsync(descriptor_) != 0) return fail(std::strerror(errno));
    // EEXIST means the name was made after the constructor found it free. The other file is left
    // untouched.
    if (!move_into_place()) return fail(errno == EEXIST ? "appeared meanwhile; kept as it is" : std::strerror(errno));
    return true;
}

bool output_file::is_output(dev_t device, ino_t inode) const {
    return (device == device_ && inode == inode_) ||
           (replaces_file_ && device == replaced_device_ && inode == replaced_inode_);
}
