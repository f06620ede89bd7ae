#include "posix/pending_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <utility>

namespace oxv::detail {

namespace {

constexpr int pending_flags = O_WRONLY | O_CLOEXEC;
constexpr mode_t new_file_mode = 0666;  // less the umask, as any new file

// Holds every signal off this thread while it lives, when asked to: a signal
// handler that removes the noted hidden file then never runs between the
// file's making and its noting, nor between the note's taking back and the
// file's naming or removal.
class signals_held {
public:
    explicit signals_held(bool hold) : held_(hold) {
        sigset_t all;
        sigfillset(&all);
        if (held_) pthread_sigmask(SIG_BLOCK, &all, &previous_);
    }
    ~signals_held() {
        if (held_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

private:
    bool held_;
    sigset_t previous_;
};

#if defined(OXV_SEARCH_ONLY_DIRECTORIES)
constexpr int search_flags = O_PATH;
#else
constexpr int search_flags = O_RDONLY;
#endif

#if defined(OXV_UNNAMED_FILES)
// An unnamed file needs /proc/self/fd to be linked by an unprivileged user.
bool can_link_unnamed_files() { return access("/proc/self/fd", X_OK) == 0 || geteuid() == 0; }

// The unnamed file's descriptor; -1 with errno set when there is none.
int create_unnamed(int directory) {
    if (!can_link_unnamed_files()) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return openat(directory, ".", O_TMPFILE | pending_flags, new_file_mode);
}

bool link_unnamed(int descriptor, int directory, const std::string& name) {
    const std::string source = "/proc/self/fd/" + std::to_string(descriptor);
    return linkat(AT_FDCWD, source.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
           linkat(descriptor, "", directory, name.c_str(), AT_EMPTY_PATH) == 0;
}
#endif

}  // namespace

int open_search_directory(int at, const char* path, bool follow_link) {
    return openat(at, path, search_flags | O_DIRECTORY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
}

std::uint64_t current_process_number() { return std::uint64_t(getpid()); }

bool pending_file::create(int directory, const char* hidden_prefix, hidden_name_source names) {
    directory_ = directory;
    hidden_prefix_ = hidden_prefix;
    names_ = names;
#if defined(OXV_UNNAMED_FILES)
    descriptor_ = create_unnamed(directory_);
    // Some file systems hold no unnamed files; a hidden name serves there.
    if (descriptor_ >= 0) return true;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
#endif
    return create_hidden(directory, hidden_prefix, names);
}

bool pending_file::create_hidden(int directory, const char* hidden_prefix, hidden_name_source names) {
    directory_ = directory;
    hidden_prefix_ = hidden_prefix;
    names_ = names;
    return make_hidden([this](const std::string& name) {
        descriptor_ = openat(directory_, name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | pending_flags, new_file_mode);
        return descriptor_ >= 0;
    });
}

// Calls make with one hidden name after another until it makes something
// under one (which is then this file's), fails for another cause than a
// taken name, or has tried them all.
template <class Make>
bool pending_file::make_hidden(Make make) {
    for (unsigned attempt = 0; attempt < hidden_name_tries; ++attempt) {
        std::string name = names_(hidden_prefix_, attempt);
        const signals_held held(note_ != nullptr);
        if (make(name)) {
            take_hidden_name(std::move(name));
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// The name is this file's from now on, and noted where it fits the note
// (the prefixes used leave it room to spare); a name cut short could be
// another's.
void pending_file::take_hidden_name(std::string name) {
    hidden_name_ = std::move(name);
    noted_ = note_ != nullptr && hidden_name_.size() < hidden_file_note::name_capacity;
    if (!noted_) return;
    std::copy_n(hidden_name_.c_str(), hidden_name_.size() + 1, note_->name_);
    note_->directory_.store(directory_, std::memory_order_release);
}

// Takes the note back; false when a signal handler took it first (and removes
// the file), so that the file is not this object's to remove any longer.
bool pending_file::forget_hidden_name() {
    hidden_name_.clear();
    if (!std::exchange(noted_, false)) return true;
    return note_->directory_.exchange(-1, std::memory_order_acq_rel) >= 0;
}

// A hard link, unlike a rename, fails when the name exists. An unnamed file
// that is to replace one is given a hidden name first, as a rename needs one.
bool pending_file::give_name(const std::string& name, bool replace) {
#if defined(OXV_UNNAMED_FILES)
    if (hidden_name_.empty()) {
        if (!replace) return link_unnamed(descriptor_, directory_, name);
        const auto link = [this](const std::string& hidden) { return link_unnamed(descriptor_, directory_, hidden); };
        if (!make_hidden(link)) return false;
    }
#endif
    if (!replace) return linkat(directory_, hidden_name_.c_str(), directory_, name.c_str(), 0) == 0;
    if (renameat(directory_, hidden_name_.c_str(), directory_, name.c_str()) != 0) return false;
    forget_hidden_name();
    return true;
}

bool pending_file::publish(const std::string& name, bool replace) {
    const signals_held held(note_ != nullptr);
    const bool named = give_name(name, replace);
    const int cause = errno;
    discard();
    errno = cause;
    return named;
}

void pending_file::discard() {
    if (descriptor_ >= 0) close(descriptor_);
    descriptor_ = -1;
    if (hidden_name_.empty()) return;
    const signals_held held(note_ != nullptr);
    const std::string name = hidden_name_;
    if (forget_hidden_name()) unlinkat(directory_, name.c_str(), 0);
}

}  // namespace oxv::detail
