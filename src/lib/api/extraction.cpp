/*
 * Keeps extraction's output directory and output files as descriptors. An extraction_directory
 * opens a directory only to resolve names against it, and check vets a name there: safe, and not
 * already present. An output_file is then created relative to that directory's descriptor, and it
 * remembers that descriptor and the name. finish closes the file and restores its metadata through
 * the same directory and name, so the directory must stay open until every file made in it is
 * finished.
 */
#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "extract/file_services.hpp"
#include "oxv/oxv.hpp"

namespace oxv {

namespace {

// Marking the descriptor -1 after closing it keeps a later call, such as a destructor after finish
// or a move, from closing it twice.
void close_descriptor(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

}  // namespace

extraction_directory::~extraction_directory() { close_descriptor(descriptor_); }

// The moved-from object keeps -1, so its destructor closes nothing.
extraction_directory::extraction_directory(extraction_directory&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

extraction_directory& extraction_directory::operator=(extraction_directory&& other) noexcept {
    // Without this check, a self-move would close the descriptor and then take back the closed
    // number.
    if (this != &other) {
        close_descriptor(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
}

// For search only: a directory the user may write and search but not read
// still serves.
error extraction_directory::open(const std::string& path) {
    // Any directory held before is dropped; on failure descriptor_ stays -1, so check answers
    // misuse.
    close_descriptor(descriptor_);
    descriptor_ = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return descriptor_ >= 0 ? error::none : error::cannot_open;
}

std::string extraction_directory::output_name(const entry_header& header, name_form form) {
    return detail::host_output_name(form == name_form::bare ? header.bare_name() : header.stored_name);
}

// The checks run in order: an unsafe name is reported as unsafe even when it also exists.
error extraction_directory::check(const std::string& name) const {
    if (descriptor_ < 0) return error::misuse;
    if (!detail::is_safe_output_name(descriptor_, name)) return error::unsafe_path;
    if (detail::path_exists(descriptor_, name)) return error::output_exists;
    return error::none;
}

output_file::~output_file() { close_descriptor(descriptor_); }

output_file::output_file(output_file&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      directory_(std::exchange(other.directory_, -1)),
      name_(std::move(other.name_)) {}

output_file& output_file::operator=(output_file&& other) noexcept {
    if (this != &other) {
        close_descriptor(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        directory_ = std::exchange(other.directory_, -1);
        name_ = std::move(other.name_);
    }
    return *this;
}

error output_file::create(const extraction_directory& directory, const std::string& name) {
    // A second create on the same object, or a directory not open, is misuse, and the file already
    // open is kept.
    if (descriptor_ >= 0 || !directory.is_open()) return error::misuse;
    descriptor_ = detail::create_output_file(directory.descriptor(), name);
    if (descriptor_ < 0) return error::cannot_open;
    // The directory's descriptor is borrowed, not owned: nothing here closes it.
    directory_ = directory.descriptor();
    name_ = name;
    return error::none;
}

// Finishing a file never created, or already finished, does nothing; metadata is restored by
// directory and name, once the file's own descriptor is closed.
void output_file::finish(const entry_header& header) {
    if (descriptor_ < 0) return;
    close_descriptor(descriptor_);
    detail::restore_file_metadata(directory_, name_, header.stamp, header.access_mode, header.host_os);
}

}  // namespace oxv
