// The host file system as extraction needs it on Windows: output names below
// an extraction directory, reached in one walk that opens each component
// relative to the last and never follows a reparse point (a symbolic link,
// a junction, a mount point), and output files that appear under their names
// only when complete, with their date and attributes already set.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "oxv/oxv.hpp"

namespace oxv::detail {

// Whether a file must stay as it is whatever the replacement policy; empty
// when none must.
using kept_test = std::function<bool(const file_identity&)>;

// The directory that holds an output name's last component.
class output_place {
public:
    // verdict: unsafe_path when the name is unsafe on Windows
    // (unsafe_windows_output_name) or passes through a reparse point;
    // cannot_open when a directory on the way is missing (and not to be
    // created) or is no directory, or when the last component is longer than
    // a name Windows holds; output_exists when anything exists under the name
    // in any case, unless the policy lets it be replaced (replaces() then
    // tells so); kept_file when the policy would, but kept says true of it;
    // none when the file may be created.
    output_place(HANDLE directory, const std::string& name, bool create_directories,
                 replacement policy = replacement::never, dos_stamp stamp = 0, const kept_test& kept = {});
    ~output_place();
    output_place(const output_place&) = delete;
    output_place& operator=(const output_place&) = delete;

    error verdict() const { return verdict_; }
    HANDLE parent() const { return parent_; }
    const std::string& leaf() const { return leaf_; }
    bool replaces() const { return replaces_; }

private:
    void walk(const std::string& name, bool create_directories);
    void judge_leaf(replacement policy, dos_stamp stamp, const kept_test& kept);

    HANDLE directory_;
    HANDLE parent_;
    std::string leaf_;
    error verdict_ = error::none;
    bool replaces_ = false;
};

// The stamp as a FILETIME (local time); false for a stamp out of range,
// which sets no time.
bool stamp_file_time(dos_stamp stamp, FILETIME& time);

}  // namespace oxv::detail
