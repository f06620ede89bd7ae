/*
 * Identity lookups by path or descriptor, the extraction directory's descriptor and its name
 * check, and the last step of an output file. The directory must be opened before check, or check
 * returns misuse.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "posix/host_files.hpp"
#include "oxv/oxv.hpp"

namespace oxv {

std::optional<file_identity> identity_of(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return detail::identity_of(info);
}

std::optional<file_identity> identity_of(int descriptor) {
    struct stat info;
    if (fstat(descriptor, &info) != 0) return std::nullopt;
    return detail::identity_of(info);
}

error extraction_directory::open(const std::string& path) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = detail::open_search_directory(AT_FDCWD, path.c_str(), true);
    return descriptor_ >= 0 ? error::none : error::cannot_open;
}

error extraction_directory::check(const std::string& name) const {
    if (descriptor_ < 0) return error::misuse;
    const error verdict = detail::output_place(descriptor_, name, false).verdict();
    // A missing directory gives cannot_open here, since check creates none, and counts as no
    // objection; unsafe_path, output_exists and other verdicts pass through.
    return verdict == error::cannot_open ? error::none : verdict;
}

void hidden_file_note::remove() noexcept {
    // Swapping in -1 lets only one of this and pending_file's taking back of the note see the
    // directory, so the file is unlinked at most once.
    const int directory = directory_.exchange(-1, std::memory_order_acq_rel);
    if (directory >= 0) ::unlinkat(directory, name_, 0);
}

namespace detail {

int native_directory(const extraction_directory& directory) { return directory.descriptor(); }

bool publish_output(pending_file& file, const std::string& leaf, bool replace, const entry_header& header) {
    // Date and mode are set before naming, so the name never shows the file without them.
    set_file_metadata(file.descriptor(), header.stamp, header.access_mode, header.host_os);
    return file.publish(leaf, replace);
}

}  // namespace detail

}  // namespace oxv
