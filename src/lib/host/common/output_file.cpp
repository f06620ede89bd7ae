// A file being written below an extraction directory, the same on every
// host: the host's output_place finds where it goes, its pending_file holds
// it until complete, and host_files.hpp says how both reach the host.
#include <optional>

#include "base/visibility.hpp"
#include "host_files.hpp"
#include "oxv/oxv.hpp"

namespace oxv {

// The names under which files are written where the file system holds no
// unnamed files (on Windows, every file until it is complete).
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
    s.place.emplace(detail::native_directory(directory), name, directory.creates_missing_directories(), policy, stamp, kept);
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
    const bool published = detail::publish_output(s.file, s.place->leaf(), s.place->replaces(), header);
    s.place.reset();
    return published ? error::none : error::cannot_open;
}

}  // namespace oxv
