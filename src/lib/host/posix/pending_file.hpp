// A file that takes its name only when complete, so that no name ever shows a
// partial file: extraction writes every output file through it, and oxvpack
// its archive. It is made unnamed in its directory where the host allows,
// and otherwise under a hidden name in that directory: a prefix and 12
// random hex digits.
#pragma once

#include <string>

#include "common/hidden_names.hpp"
#include "oxv/oxv.hpp"

namespace oxv::detail {

// Opens the directory at path, relative to the directory at, for search only
// where the host allows, so that a directory that may be written and
// searched but not read serves. With follow_link false a symbolic link is
// refused. -1 with errno set on failure.
int open_search_directory(int at, const char* path, bool follow_link);

class pending_file {
public:
    pending_file() = default;
    ~pending_file() { discard(); }
    pending_file(const pending_file&) = delete;
    pending_file& operator=(const pending_file&) = delete;

    // Creates the file in the directory, which stays open until the file is
    // published or discarded: unnamed where the host allows, otherwise as
    // create_hidden does. False with errno set when it cannot be made.
    bool create(int directory, const char* hidden_prefix, hidden_name_source names = random_hidden_name);
    // Creates the file under a hidden name; a name that is taken is left as
    // it is and the next one tried.
    bool create_hidden(int directory, const char* hidden_prefix, hidden_name_source names = random_hidden_name);
    int descriptor() const { return descriptor_; }

    // Gives the file the name in its directory: with replace by a rename that
    // replaces whatever has the name, otherwise by a link that fails when the
    // name exists. Closes the file and removes what is left of it either way;
    // false with errno set when the name could not be given.
    bool publish(const std::string& name, bool replace);
    // Closes the file and removes what is left of it.
    void discard();

    // Where a hidden name is noted from the file's making under it to its
    // naming or removal; nowhere (nullptr) by default. Set before create.
    void note_hidden_name_in(hidden_file_note* note) { note_ = note; }

private:
    template <class Make>
    bool make_hidden(Make make);
    bool give_name(const std::string& name, bool replace);
    void take_hidden_name(std::string name);
    bool forget_hidden_name();

    int directory_ = -1;
    int descriptor_ = -1;
    const char* hidden_prefix_ = "";
    hidden_name_source names_ = random_hidden_name;
    // Set only once this object made the name, so that nothing else is ever
    // removed under it; empty while the file has no name.
    std::string hidden_name_;
    hidden_file_note* note_ = nullptr;
    bool noted_ = false;  // hidden_name_ stands in note_
};

}  // namespace oxv::detail
