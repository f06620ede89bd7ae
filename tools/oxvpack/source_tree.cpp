#include "source_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The reader keeps at most this many characters of a stored name.
constexpr std::size_t longest_stored_name = 511;

// A symbolic link swapped in for a name after it was examined is refused by
// the open, not followed.
constexpr int nested_file_flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr int nested_directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A name the extraction would change: '\' separates components there, and a
// leading letter and colon is taken for a drive and removed.
bool name_comes_back(const std::string& stored) {
    const bool drive_like = stored.size() >= 2 && stored[1] == ':' &&
                            ((stored[0] >= 'A' && stored[0] <= 'Z') || (stored[0] >= 'a' && stored[0] <= 'z'));
    return !drive_like && stored.size() <= longest_stored_name;
}

bool append_component(std::string& stored, const std::string& component, std::string& problem) {
    if (component.find('\\') != std::string::npos) {
        problem = "holds '\\', the archive's separator";
        return false;
    }
    if (!stored.empty()) stored += '\\';
    stored += component;
    if (!name_comes_back(stored)) {
        problem = "its stored name would not come back as it is (drive-like or longer than 511 bytes)";
        return false;
    }
    return true;
}

std::string joined(const std::string& path, const std::string& name) {
    return path.empty() || path.back() == '/' ? path + name : path + "/" + name;
}

struct directory_closer {
    void operator()(DIR* directory) const { closedir(directory); }
};
using directory_handle = std::unique_ptr<DIR, directory_closer>;

bool visit_directory(int descriptor, const std::string& shown, const std::string& stored, const file_handler& handle);

bool visit_file(int descriptor, const std::string& shown, const std::string& stored, const file_handler& handle) {
    source_file file;
    file.shown = shown;
    file.stored_name = stored;
    file.descriptor = descriptor;
    bool packed;
    if (fstat(descriptor, &file.status) != 0) {
        report(shown, std::strerror(errno));
        packed = false;
    } else if (!S_ISREG(file.status.st_mode)) {
        report(shown, "not a regular file, passed over");
        packed = true;
    } else {
        packed = handle(file);
    }
    close(descriptor);
    return packed;
}

// One name met in a directory.
bool visit_entry(int directory, const std::string& name, const std::string& shown, const std::string& stored,
                 const file_handler& handle) {
    struct stat status;
    if (fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        report(shown, std::strerror(errno));
        return false;
    }
    if (S_ISLNK(status.st_mode)) {
        report(shown, "symbolic link, not followed");
        return true;
    }
    if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)) {
        report(shown, "not a regular file, passed over");
        return true;
    }
    const int opened =
        openat(directory, name.c_str(), S_ISDIR(status.st_mode) ? nested_directory_flags : nested_file_flags);
    if (opened < 0) {
        report(shown, std::strerror(errno));
        return false;
    }
    return S_ISDIR(status.st_mode) ? visit_directory(opened, shown, stored, handle)
                                   : visit_file(opened, shown, stored, handle);
}

bool visit_directory(int descriptor, const std::string& shown, const std::string& stored, const file_handler& handle) {
    const directory_handle directory(fdopendir(descriptor));
    if (!directory) {
        report(shown, std::strerror(errno));
        close(descriptor);
        return false;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = readdir(directory.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    if (errno != 0) {
        report(shown, std::strerror(errno));
        return false;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = joined(shown, name);
        std::string nested = stored;
        std::string problem;
        if (!append_component(nested, name, problem)) {
            report(path, problem);
            return false;
        }
        if (!visit_entry(dirfd(directory.get()), name, path, nested, handle)) return false;
    }
    return true;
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
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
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
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        report(path, std::strerror(errno));
        return false;
    }
    struct stat status;
    if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode))
        return visit_directory(descriptor, path, stored, handle);
    if (stored.empty()) {
        close(descriptor);
        report(path, "no name to store");
        return false;
    }
    return visit_file(descriptor, path, stored, handle);
}
