// The archive's file through Windows: made under a hidden name in its
// directory, marked for deletion until it is renamed into place.
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "archive_file.hpp"
#include "pack_host.hpp"
#include "windows/handles.hpp"

namespace {

constexpr char hidden_prefix[] = ".oxvpack-";

}  // namespace

archive_file::archive_file(const std::string& path, bool replace, oxv::hidden_file_note* note) : replace_(replace) {
    file_.note_hidden_name_in(note);
    const std::size_t slash = path.find_last_of(path_separators);
    // The directory keeps its trailing separator, so "\a" gives "\" and "C:\a" gives "C:\" rather
    // than "C:", which would be the drive's current directory.
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    leaf_ = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf_.empty() || leaf_ == "." || leaf_ == "..") {
        fail("not a file name");
        return;
    }
    // open_path also opens directories, so status_of must check that this is one.
    directory_ = open_path(directory);
    file_status status;
    if (directory_ < 0 || !status_of(directory_, status)) {
        fail(std::strerror(errno));
        return;
    }
    if (!status.directory) {
        fail(std::strerror(ENOTDIR));
        return;
    }
    name_kind kind;
    // If the name cannot be found, there is nothing to check and no problem to report.
    if (!kind_in(directory_, leaf_, kind)) return;
    if (!replace_) {
        fail("exists (-f replaces it)");
    } else if (kind == name_kind::directory) {
        fail("is a directory");
    } else if (const int existing = kind == name_kind::file ? open_in(directory_, leaf_, false) : -1; existing >= 0) {
        // The identity counts only if its status could be read.
        replaces_file_ = status_of(existing, status);
        replaced_ = status.identity;
        close_file(existing);
    }
}

archive_file::~archive_file() {
    file_.discard();
    if (directory_ >= 0) close_file(directory_);
}

bool archive_file::create() {
    if (!file_.create(oxv::detail::handle_of(directory_), hidden_prefix)) return fail(std::strerror(errno));
    file_status status;
    if (!status_of(file_.descriptor(), status)) return fail(std::strerror(errno));
    identity_ = status.identity;
    return true;
}

bool archive_file::publish() {
    // This takes the place of fsync. No errno is read here, so the reason is a fixed text.
    if (!FlushFileBuffers(file_.handle())) return fail("the file could not be flushed to its disk");
    if (!file_.publish(leaf_, replace_, {}))
        return fail(errno == EEXIST ? "appeared meanwhile; kept as it is" : std::strerror(errno));
    return true;
}
