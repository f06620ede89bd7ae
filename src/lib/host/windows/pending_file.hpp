// A file that takes its name only when complete, so that no name ever shows a
// partial file: extraction writes every output file through it. It is made
// under a hidden name in its directory (a prefix and 12 random hex digits),
// marked to be deleted when closed, so that however the process ends a file
// never named goes with it; the mark is taken back just before the rename
// that names it.
#pragma once

#include <windows.h>

#include <string>

#include "common/hidden_names.hpp"
#include "oxv/oxv.hpp"

namespace oxv::detail {

// What the file is given through its handle once written.
struct file_finish {
    const FILETIME* time = nullptr;  // modification and access time; none kept as written
    bool read_only = false;
};

class pending_file {
public:
    pending_file() = default;
    ~pending_file() { discard(); }
    pending_file(const pending_file&) = delete;
    pending_file& operator=(const pending_file&) = delete;

    // Creates the file under a hidden name in the directory, which must stay
    // open until the file is published or discarded. False with errno set
    // when it cannot be made.
    bool create(HANDLE directory, const char* hidden_prefix, hidden_name_source names = random_hidden_name);
    // A descriptor of the C library on the file, for the library's callers.
    int descriptor() const { return descriptor_; }
    HANDLE handle() const { return handle_; }

    // Gives the file the name in its directory in one rename, which with
    // replace replaces a file that has the name and otherwise fails when
    // anything has it (in any case, as Windows compares names), then sets
    // what finish asks. Closes the file either way, which removes it when
    // it was not named; false with errno set when the name could not be given.
    bool publish(const std::string& name, bool replace, const file_finish& finish);
    // Closes the file and removes it.
    void discard();

    // Where the hidden name is noted from the file's making to its naming or
    // removal; nowhere (nullptr) by default. Set before create.
    void note_hidden_name_in(hidden_file_note* note) { note_ = note; }

private:
    bool rename_to(const std::string& name, bool replace);
    void take_hidden_name(std::string name);
    bool forget_hidden_name();

    HANDLE directory_ = nullptr;
    HANDLE handle_ = nullptr;  // owned by descriptor_
    int descriptor_ = -1;
    bool marked_ = false;  // deleted when closed
    std::string hidden_name_;
    hidden_file_note* note_ = nullptr;
    bool noted_ = false;
};

}  // namespace oxv::detail
