/*
 * Walks the paths named on the command line and hands each regular file, open and with its stored
 * name, to the handler. visit_path follows the named path itself. Below it, visit_directory lists
 * a directory, visit_names sorts the names and extends the stored name, visit_entry checks each
 * kind without following links and opens it, and visit_file reads its status and calls the
 * handler. Each visitor that receives a descriptor closes it. Any false return ends the whole
 * walk, while links and special files only produce a warning and the walk goes on.
 */
#include "source_tree.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pack_host.hpp"

namespace {

// The reader keeps at most this many characters of a stored name.
constexpr std::size_t longest_stored_name = 511;

// A name the extraction would change: '\' separates components there, and a
// leading letter and colon is taken for a drive and removed.
bool name_comes_back(const std::string& stored) {
    // "C:x" is drive-like, but "1:x" and "ab:" are not.
    const bool drive_like = stored.size() >= 2 && stored[1] == ':' &&
                            ((stored[0] >= 'A' && stored[0] <= 'Z') || (stored[0] >= 'a' && stored[0] <= 'z'));
    // Names longer than 511 characters are refused, because the reader would cut them short.
    return !drive_like && stored.size() <= longest_stored_name;
}

bool append_component(std::string& stored, const std::string& component, std::string& problem) {
    if (component.find('\\') != std::string::npos) {
        problem = "holds '\\', the archive's separator";
        return false;
    }
    // Components are joined with '\': "docs" and "a.txt" give "docs\a.txt". The whole result is
    // checked again afterwards.
    if (!stored.empty()) stored += '\\';
    stored += component;
    if (!name_comes_back(stored)) {
        problem = "its stored name would not come back as it is (drive-like or longer than 511 bytes)";
        return false;
    }
    return true;
}

std::string joined(const std::string& path, const std::string& name) {
    // "" with "a" gives "a", "/" with "a" gives "/a", and "dir" with "a" gives "dir/a".
    return path.empty() || path.back() == '/' ? path + name : path + "/" + name;
}

bool visit_directory(int descriptor, const std::string& shown, const std::string& stored, const file_handler& handle);
bool visit_entry(int directory, const std::string& name, const std::string& shown, const std::string& stored,
                 const file_handler& handle);

// Every name of the directory, in byte order.
bool visit_names(int directory, std::vector<std::string>& names, const std::string& shown, const std::string& stored,
                 const file_handler& handle) {
    // Sorting makes the order independent of how the host lists the directory, so the same tree
    // gives the same archive.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = joined(shown, name);
        std::string nested = stored;
        std::string problem;
        // One name the archive cannot carry stops the walk, since that file could not be packed.
        if (!append_component(nested, name, problem)) {
            report(path, problem);
            return false;
        }
        if (!visit_entry(directory, name, path, nested, handle)) return false;
    }
    return true;
}

bool visit_file(int descriptor, const std::string& shown, const std::string& stored, const file_handler& handle) {
    source_file file;
    file.shown = shown;
    file.stored_name = stored;
    file.descriptor = descriptor;
    bool packed;
    if (!status_of(descriptor, file.status)) {
        report(shown, std::strerror(errno));
        packed = false;
    } else if (!file.status.regular) {
        report(shown, "not a regular file, passed over");
        // A special file is skipped with a warning and counts as success, so the walk goes on.
        packed = true;
    } else {
        packed = handle(file);
    }
    // The descriptor is closed on every path, after the handler has used it.
    close_file(descriptor);
    return packed;
}

// One name met in a directory.
bool visit_entry(int directory, const std::string& name, const std::string& shown, const std::string& stored,
                 const file_handler& handle) {
    name_kind kind;
    if (!kind_in(directory, name, kind)) {
        report(shown, std::strerror(errno));
        return false;
    }
    if (kind == name_kind::link) {
        report(shown, "symbolic link, not followed");
        return true;
    }
    if (kind == name_kind::other) {
        report(shown, "not a regular file, passed over");
        return true;
    }
    // open_in refuses a link that was swapped in after kind_in looked, so the kind found here
    // still holds for what is opened.
    const int opened = open_in(directory, name, kind == name_kind::directory);
    if (opened < 0) {
        report(shown, std::strerror(errno));
        return false;
    }
    return kind == name_kind::directory ? visit_directory(opened, shown, stored, handle)
                                        : visit_file(opened, shown, stored, handle);
}

// Takes the directory's descriptor over.
bool visit_directory(int descriptor, const std::string& shown, const std::string& stored, const file_handler& handle) {
    std::vector<std::string> names;
    const bool listed = names_in(descriptor, names);
    // If listing fails, visit_names is skipped and no entry is visited.
    const bool visited = listed && visit_names(descriptor, names, shown, stored, handle);
    // Only a listing failure is reported here; visit_names reports its own failures.
    if (!listed) report(shown, std::strerror(errno));
    close_file(descriptor);
    return visited;
}

}  // namespace

void report(const std::string& name, const std::string& text) {
    std::fprintf(stderr, "oxvpack: %s: %s\n", name.c_str(), text.c_str());
}

bool stored_name_of(const std::string& path, std::string& stored, std::string& problem) {
    stored.clear();
    if (path.empty()) {
        problem = "empty path";
        return false;
    }
    std::size_t start = 0;
    // The slash is capped at the path's size so the last component is read too. For "a//./b/" the
    // components are "a", "", ".", "b" and "", which give "a\b". The loop ends when start passes
    // the size.
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find_first_of(path_separators, start), path.size());
        const std::string component = path.substr(start, slash - start);
        start = slash + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            problem = "'..' refused: the stored name must stay below the archive's root";
            return false;
        }
        if (!append_component(stored, component, problem)) return false;
    }
    return true;
}

bool visit_path(const std::string& path, const std::string& stored, const file_handler& handle) {
    // The path itself is followed, as the user named it.
    const int descriptor = open_path(path);
    if (descriptor < 0) {
        report(path, std::strerror(errno));
        return false;
    }
    file_status status;
    // If status cannot be read, the path is treated as a file, and visit_file reports the error.
    if (status_of(descriptor, status) && status.directory) return visit_directory(descriptor, path, stored, handle);
    // A file whose path has no components left, such as one named only through "." parts, has no
    // name to store.
    if (stored.empty()) {
        close_file(descriptor);
        report(path, "no name to store");
        return false;
    }
    return visit_file(descriptor, path, stored, handle);
}
