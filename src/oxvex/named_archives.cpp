#include "named_archives.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool file_exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

// A name that can be opened as an archive as it is: anything but a directory
// (a file, a pipe, a device, a descriptor's name under /dev/fd).
bool openable_as_given(const std::string& name) {
    struct stat info;
    return stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// Length of the directory prefix of a path: the position just after the last
// '\', '/' or ':', or 0 when there is none.
std::size_t split_path(const char* path) {
    std::size_t prefix = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i) {
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':') prefix = i + 1;
    }
    return prefix;
}

// The identity of the file the name finds now.
std::optional<oxv::file_identity> identity_now(const std::string& name) {
    return name == standard_input_name ? oxv::identity_of(STDIN_FILENO) : oxv::identity_of(name);
}

// Whether a file under the name is another than the one found at the start.
bool created_during_run(const run_archive& named) {
    const std::optional<oxv::file_identity> now = identity_now(named.name);
    return now.has_value() && now != named.identity;
}

}  // namespace

std::string archive_name_used(const char* typed) {
    return typed == std::string_view(standard_input_name) ? typed : complete_archive_name(typed);
}

std::string complete_archive_name(const char* name) {
    std::string completed = name;  // case is kept: host file names are case-sensitive
    if (!completed.empty() && completed.back() == '.') {
        completed.pop_back();
        return completed;
    }
    if (std::strchr(completed.c_str() + split_path(completed.c_str()), '.') != nullptr) return completed;
    const std::string lower = completed + ".oxv";
    const std::string upper = completed + ".OXV";
    if (file_exists(lower)) return lower;
    if (file_exists(upper)) return upper;
    return openable_as_given(completed) ? completed : lower;
}

oxv::error open_archive(oxv::archive& archive, const std::string& name) {
    if (name == standard_input_name) return archive.open_descriptor(STDIN_FILENO);
    return archive.open(name);
}

std::vector<run_archive> resolve_archives(const std::vector<const char*>& typed_names) {
    std::vector<run_archive> archives;
    archives.reserve(typed_names.size());
    for (const char* typed : typed_names) {
        std::string name = archive_name_used(typed);
        std::optional<oxv::file_identity> identity = identity_now(name);
        archives.push_back({std::move(name), identity});
    }
    return archives;
}

int run_on_named_archive(run_request request, const run_archive& named, console& streams) {
    request.archive_name = named.name;
    if (created_during_run(named)) {
        return run_on_unopened_archive(request, oxv::error::cannot_open,
                                       "created during this run; not read as an archive", streams);
    }
    oxv::archive archive;
    archive.set_salvage(request.options.salvage);
    archive.set_keep_partial(request.options.keep_partial);
    archive.set_replacement(request.options.replacement);
    if (request.archive_files != nullptr) archive.set_kept_files(*request.archive_files);
    archive.set_raw_text(request.options.raw_text);
    archive.set_entry_size_limit(request.options.max_size);
    const oxv::error opened = open_archive(archive, request.archive_name);
    return run_on_archive(request, archive, opened, streams);
}
