// The host file system as extraction needs it: output names below an
// extraction directory, reached in one walk that never follows a symbolic
// link, and output files that appear under their names only when complete,
// with their date and attributes already set, and never replace anything.
// Every function takes the extraction directory as a descriptor and names
// relative to it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "api/output_names.hpp"
#include "oxv/oxv.hpp"

namespace oxv::detail {

// The identity of the file that lstat, stat or fstat described.
file_identity identity_of(const struct stat& info);

// Whether a file must stay as it is whatever the replacement policy; empty
// when none must.
using kept_test = std::function<bool(const file_identity&)>;

// The directory that holds an output name's last component, opened by
// walking the name's directories one at a time from the extraction directory.
class output_place {
public:
    // verdict: unsafe_path when the name is empty, absolute, has a ".."
    // component (unsafe_output_name) or passes through a symbolic link; cannot_open when a
    // directory on the way is missing (and not to be created) or is no
    // directory, or when the last component is longer than its file system
    // holds; output_exists when anything exists under the name, a dangling
    // link included, unless the policy lets it be replaced (replaces() then
    // tells so); kept_file when the policy would, but kept says true of it;
    // none when the file may be created. With create_directories, missing
    // directories are made on the way, mode 0777 less the umask. stamp: the
    // date of the entry to be written, for replacement::older.
    output_place(int directory, const std::string& name, bool create_directories,
                 replacement policy = replacement::never, dos_stamp stamp = 0, const kept_test& kept = {});
    ~output_place();
    output_place(const output_place&) = delete;
    output_place& operator=(const output_place&) = delete;

    error verdict() const { return verdict_; }
    int parent() const { return parent_; }
    const std::string& leaf() const { return leaf_; }
    // Whether the file is to replace what has the name.
    bool replaces() const { return replaces_; }

private:
    void walk(const std::string& name, bool create_directories);
    void judge_leaf(replacement policy, dos_stamp stamp, const kept_test& kept);
    int open_directory(const std::string& component, bool create_directories);

    int directory_;
    int parent_;
    std::string leaf_;
    error verdict_ = error::none;
    bool replaces_ = false;
};

// Sets the file's modification time from the stamp (local time; out-of-range
// stamps set nothing) and, for the native host, removes its write permission
// when the read-only bit is set, all through its descriptor. Silent, as the
// format's dates may lie outside what the host can store.
void set_file_metadata(int descriptor, dos_stamp stamp, std::uint16_t mode, std::uint8_t host);

}  // namespace oxv::detail
