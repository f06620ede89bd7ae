/*
 * Writes an archive to a named path or to standard output, and each sink keeps the first failure
 * reason it meets. For a path, the constructor splits it, opens its directory and checks what
 * already has the name. create then makes the file in that directory, and publish syncs it and
 * gives it the name, so create must come first. Both sinks answer is_output by device and inode.
 */
#include "archive_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The names under which the archive is written where the file system holds no
// unnamed files.
constexpr char hidden_prefix[] = ".oxvpack-";

}  // namespace

bool archive_output::fail(const char* reason) {
    // Only the first reason is kept; returning false lets callers write return fail(...).
    if (problem_.empty()) problem_ = reason;
    return false;
}

bool archive_output::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        // A partial write advances the span and loops, and EINTR retries; a write of 0 bytes fails
        // rather than looping forever.
        if (written <= 0) return fail(written < 0 ? std::strerror(errno) : "nothing written");
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

archive_file::archive_file(const std::string& path, bool replace, oxv::hidden_file_note* note) : replace_(replace) {
    file_.note_hidden_name_in(note);
    const std::size_t slash = path.find_last_of('/');
    // a/b gives a and b, /b gives / and b, and b gives . and b; a path ending in / leaves an empty
    // leaf.
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    leaf_ = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf_.empty() || leaf_ == "." || leaf_ == "..") {
        fail("not a file name");
        return;
    }
    directory_ = oxv::detail::open_search_directory(AT_FDCWD, directory.c_str(), true);
    if (directory_ < 0) {
        fail(std::strerror(errno));
        return;
    }
    struct stat existing;
    // Any failure here, such as no entry by that name, is taken as nothing to replace.
    if (fstatat(directory_, leaf_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!replace_) {
        fail("exists (-f replaces it)");
    } else if (S_ISDIR(existing.st_mode)) {
        fail("is a directory");
    } else if (S_ISREG(existing.st_mode)) {
        // Only a regular file's identity is kept, so is_output also matches the file being
        // replaced; for other kinds, such as a symbolic link, none is kept.
        replaces_file_ = true;
        replaced_device_ = existing.st_dev;
        replaced_inode_ = existing.st_ino;
    }
}

archive_file::~archive_file() {
    file_.discard();
    if (directory_ >= 0) close(directory_);
}

bool archive_file::create() {
    if (!file_.create(directory_, hidden_prefix)) return fail(std::strerror(errno));
    struct stat info;
    if (fstat(file_.descriptor(), &info) != 0) return fail(std::strerror(errno));
    device_ = info.st_dev;
    inode_ = info.st_ino;
    return true;
}

bool archive_file::publish() {
    // Syncing first means the name is given only after the data reached storage.
    if (fsync(file_.descriptor()) != 0) return fail(std::strerror(errno));
    if (!file_.publish(leaf_, replace_))
        return fail(errno == EEXIST ? "appeared meanwhile; kept as it is" : std::strerror(errno));
    return true;
}

bool archive_file::is_output(dev_t device, ino_t inode) const {
    return (device == device_ && inode == inode_) ||
           (replaces_file_ && device == replaced_device_ && inode == replaced_inode_);
}

standard_output_archive::standard_output_archive() {
    if (isatty(STDOUT_FILENO)) {
        fail("standard output is a terminal: redirect it to a file or a pipe");
        return;
    }
    struct stat info;
    if (fstat(STDOUT_FILENO, &info) != 0) {
        fail(std::strerror(errno));
        return;
    }
    regular_file_ = S_ISREG(info.st_mode);
    device_ = info.st_dev;
    inode_ = info.st_ino;
}

int standard_output_archive::descriptor() const { return STDOUT_FILENO; }

bool standard_output_archive::is_output(dev_t device, ino_t inode) const {
    // Only a regular file on standard output is matched; any other output matches nothing.
    return regular_file_ && device == device_ && inode == inode_;
}
