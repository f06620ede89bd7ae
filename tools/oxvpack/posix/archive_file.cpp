// The archive's file through POSIX: made in its directory, opened for search,
// unnamed where the file system allows.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive_file.hpp"

namespace {

// The names under which the archive is written where the file system holds no
// unnamed files.
constexpr char hidden_prefix[] = ".oxvpack-";

}  // namespace

archive_file::archive_file(const std::string& path, bool replace, oxv::hidden_file_note* note) : replace_(replace) {
    // The note is handed to file_ first, so it is in place even when the constructor fails early.
    file_.note_hidden_name_in(note);
    const std::size_t slash = path.find_last_of('/');
    // The path is split as in output_file: "/a" keeps "/" as its directory, and a bare name uses
    // ".".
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
    // A failed look-up, usually a name that does not exist, leaves no problem to report.
    if (fstatat(directory_, leaf_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!replace_) {
        fail("exists (-f replaces it)");
    } else if (S_ISDIR(existing.st_mode)) {
        fail("is a directory");
    } else if (S_ISREG(existing.st_mode)) {
        replaces_file_ = true;
        // This is the identity of the file a rename will displace.
        replaced_ = {std::uint64_t(existing.st_dev), std::uint64_t(existing.st_ino)};
    }
}

archive_file::~archive_file() {
    // file_ was created relative to directory_, so it is discarded before that descriptor is
    // closed.
    file_.discard();
    if (directory_ >= 0) close(directory_);
}

bool archive_file::create() {
    // The errno left by file_.create becomes the reason.
    if (!file_.create(directory_, hidden_prefix)) return fail(std::strerror(errno));
    struct stat info;
    if (fstat(file_.descriptor(), &info) != 0) return fail(std::strerror(errno));
    identity_ = {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
    return true;
}

bool archive_file::publish() {
    // The data is synced before the file gets its name.
    if (fsync(file_.descriptor()) != 0) return fail(std::strerror(errno));
    if (!file_.publish(leaf_, replace_))
        return fail(errno == EEXIST ? "appeared meanwhile; kept as it is" : std::strerror(errno));
    return true;
}

