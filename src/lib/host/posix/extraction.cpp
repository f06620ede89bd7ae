#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <utility>

#include "base/visibility.hpp"
#include "posix/file_services.hpp"
#include "posix/pending_file.hpp"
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

extraction_directory::~extraction_directory() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

extraction_directory::extraction_directory(extraction_directory&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      create_directories_(other.create_directories_),
      note_(other.note_) {}

extraction_directory& extraction_directory::operator=(extraction_directory&& other) noexcept {
    std::swap(descriptor_, other.descriptor_);
    create_directories_ = other.create_directories_;
    note_ = other.note_;
    return *this;
}

error extraction_directory::open(const std::string& path) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = detail::open_search_directory(AT_FDCWD, path.c_str(), true);
    return descriptor_ >= 0 ? error::none : error::cannot_open;
}

error extraction_directory::check(const std::string& name) const {
    if (descriptor_ < 0) return error::misuse;
    const error verdict = detail::output_place(descriptor_, name, false).verdict();
    return verdict == error::cannot_open ? error::none : verdict;
}

void hidden_file_note::remove() noexcept {
    const int directory = directory_.exchange(-1, std::memory_order_acq_rel);
    if (directory >= 0) ::unlinkat(directory, name_, 0);
}

// The names under which files are written where the file system holds no
// unnamed files.
constexpr char hidden_prefix[] = ".oxvex-";

// The file is declared after the place, so that it goes first: the place
// holds its directory open.
struct OXV_LOCAL output_file::state {
    std::optional<detail::output_place> place;
    detail::pending_file file;

    void discard() {
        file.discard();
        place.reset();
    }
};

output_file::output_file() : state_(std::make_unique<state>()) {}
output_file::~output_file() = default;
output_file::output_file(output_file&& other) noexcept = default;
output_file& output_file::operator=(output_file&& other) noexcept = default;

int output_file::descriptor() const { return state_ ? state_->file.descriptor() : -1; }

error output_file::create(const extraction_directory& directory, const std::string& name) {
    return create(directory, name, replacement::never, 0);
}

error output_file::create(const extraction_directory& directory, const std::string& name, replacement policy,
                          dos_stamp stamp) {
    return create(directory, name, policy, stamp, {});
}

error output_file::create(const extraction_directory& directory, const std::string& name, replacement policy,
                          dos_stamp stamp, const std::function<bool(const file_identity&)>& kept) {
    if (!state_ || state_->place || !directory.is_open()) return error::misuse;
    state& s = *state_;
    s.place.emplace(directory.descriptor(), name, directory.creates_missing_directories(), policy, stamp, kept);
    if (const error verdict = s.place->verdict(); verdict != error::none) {
        s.place.reset();
        return verdict;
    }
    s.file.note_hidden_name_in(directory.hidden_files_note());
    if (!s.file.create(s.place->parent(), hidden_prefix)) {
        s.discard();
        return error::cannot_open;
    }
    return error::none;
}

bool output_file::replaces() const { return state_ && state_->place && state_->place->replaces(); }

error output_file::commit(const entry_header& header) {
    if (!state_ || !state_->place) return error::misuse;
    state& s = *state_;
    detail::set_file_metadata(s.file.descriptor(), header.stamp, header.access_mode, header.host_os);
    const bool published = s.file.publish(s.place->leaf(), s.place->replaces());
    s.place.reset();
    return published ? error::none : error::cannot_open;
}

}  // namespace oxv
