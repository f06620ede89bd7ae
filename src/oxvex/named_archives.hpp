// The archives a run names: each name completed and its file found before
// any is read, and the run of a request on one of them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archive_walk.hpp"
#include "console.hpp"
#include "oxv/oxv.hpp"

// The archive name that stands for standard input.
constexpr const char* standard_input_name = "-";

// Completes an archive name: a trailing '.' is dropped; a file-name part
// without '.' gets ".oxv", or ".OXV" when only that file exists, or stays as
// it is when neither exists but the name does (and is no directory), as a
// file carved out of a disc image, a FIFO or /dev/fd/N may be named.
std::string complete_archive_name(const char* name);

// The name as typed on the command line completed, or standard_input_name.
std::string archive_name_used(const char* typed);

// An archive of the run as found before the first one is read: the name
// used, and the identity of the file it named then, none when it named none.
struct run_archive {
    std::string name;
    std::optional<oxv::file_identity> identity;
};

// The archives named as typed, each completed and its file found, all before
// any is read: an extraction may create or replace files, and what the names
// found at the start is what the run reads.
std::vector<run_archive> resolve_archives(const std::vector<const char*>& typed_names);

// Runs the request on the archive. A file under its name that is not the
// one found at the start, created during the run, is not read: its turn ends
// as an archive that cannot be opened, and says why.
int run_on_named_archive(run_request request, const run_archive& named, console& streams);

// Opens the archive of that name: a file (read forward only when it cannot
// seek: a pipe, a FIFO, a terminal), or standard input for
// standard_input_name.
oxv::error open_archive(oxv::archive& archive, const std::string& name);
