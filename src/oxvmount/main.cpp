// oxvmount: shows an archive, or a directory of archives, as a read-only
// file system (FUSE), so that its entries can be listed, searched and read
// in place without extracting them.
//
//   oxvmount [options] ARCHIVE|DIRECTORY MOUNTPOINT
//
// The manual page oxvmount(1) tells the options and the rules of the tree.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <fuse_opt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inode_table.hpp"
#include "mount_tree.hpp"
#include "size_words.hpp"

namespace {

// What fuse_opt fills from the command line.
struct command_options {
    char* names = nullptr;
    char* cache_size = nullptr;
    char* most_indexes = nullptr;
    int salvage = 0;
    int raw_text = 0;
    int lower_case = 0;
    int help = 0;
    int version = 0;
    char* source = nullptr;  // the first operand; the second, the mount point, is libfuse's
};

#define OXVMOUNT_OPTION(spelling, field, value) \
    { spelling, offsetof(command_options, field), value }
constexpr fuse_opt option_specs[] = {
    OXVMOUNT_OPTION("--names=%s", names, 0),
    OXVMOUNT_OPTION("--cache-size=%s", cache_size, 0),
    OXVMOUNT_OPTION("--max-archives=%s", most_indexes, 0),
    OXVMOUNT_OPTION("--salvage", salvage, 1),
    OXVMOUNT_OPTION("-b", raw_text, 1),
    OXVMOUNT_OPTION("-L", lower_case, 1),
    OXVMOUNT_OPTION("--help", help, 1),
    OXVMOUNT_OPTION("-h", help, 1),
    OXVMOUNT_OPTION("--version", version, 1),
    FUSE_OPT_END,
};

constexpr const char* usage_text =
    "usage: oxvmount [options] ARCHIVE|DIRECTORY MOUNTPOINT\n"
    "\n"
    "Shows an archive, or a directory with archives in it, read-only at MOUNTPOINT.\n"
    "\n"
    "  --names=MODE        how names read: auto (default), cp437, utf8 or raw\n"
    "  -b                  text entries as stored (bit 7 kept); by default as oxvex writes them\n"
    "  -L                  lower-case each name of an MS-DOS entry's path that holds no lower-case letter\n"
    "  --salvage           read on past damage and show the entries behind it\n"
    "  --cache-size=SIZE   decoded data kept for reads (default 256M; K, M, G)\n"
    "  --max-archives=N    archives of a directory kept indexed at once (default 64)\n"
    "  -f                  stay in the foreground\n"
    "  -d                  debug: foreground, every request printed\n"
    "  -o OPTION           a mount option of libfuse\n"
    "\n"
    "Unmount with fusermount3 -u MOUNTPOINT, or end a foreground run with Ctrl-C.\n";

int take_operand(void* data, const char* argument, int key, fuse_args*) {
    auto& options = *static_cast<command_options*>(data);
    if (key != FUSE_OPT_KEY_NONOPT || options.source) return 1;  // libfuse's own, and the mount point
    options.source = ::strdup(argument);
    return 0;
}

// The number of --max-archives: a whole number from 1 on.
std::optional<std::size_t> count_of(std::string_view text) {
    std::size_t count = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (problem != std::errc() || end != text.data() + text.size() || count == 0) return std::nullopt;
    return count;
}

// The reading options, or a problem to print.
std::string read_options(const command_options& given, reading_options& options) {
    if (given.names) {
        const std::optional<oxv::name_mode> mode = oxv::name_mode_named(given.names);
        if (!mode) return "option --names takes auto, cp437, utf8 or raw";
        options.names = *mode;
    }
    if (given.cache_size) {
        const std::optional<std::uint64_t> size = size_in_bytes(given.cache_size, std::uint64_t(1) << 40);
        if (!size || *size < block_size) return "option --cache-size takes a size of at least 256K, such as 64M or 2G";
        options.cache_size = *size;
    }
    if (given.most_indexes) {
        const std::optional<std::size_t> count = count_of(given.most_indexes);
        if (!count) return "option --max-archives takes a number from 1 on";
        options.most_indexes = *count;
    }
    options.salvage = given.salvage != 0;
    options.raw_text = given.raw_text != 0;
    options.lower_case = given.lower_case != 0;
    return "";
}

// What the mount serves: its tree and the numbers the kernel knows it by.
struct mount_state {
    mount_tree& tree;
    inode_table inodes;
};

mount_state& state_of(fuse_req_t request) { return *static_cast<mount_state*>(fuse_req_userdata(request)); }

// How long the kernel may keep names, statuses and (until a status shows a
// change) pages: an archive does not change while it is mounted, and a
// directory of archives shows what changes in it after this long.
constexpr double kept_seconds = 10;

// The status of a place for the kernel, and how long it may keep it. The
// damage report's size shows as 0 until the report is made: that status is
// asked again at once, so that a read of it (which asks for the size) finds
// the report's.
double status_for_kernel(const mount_place& place, mount_tree& tree, struct stat& shown) {
    if (!tree.status(place, shown)) return -1;
    const bool unmade_report =
        place.kind == place_kind::in_archive && place.node->kind == node_kind::damage_report && shown.st_size == 0;
    return unmade_report ? 0 : kept_seconds;
}

// The entry of a name for the kernel: its number, counted as looked up, and
// its status; false when the place shows nothing.
bool entry_for_kernel(mount_state& state, const std::string& path, const mount_place& place, fuse_entry_param& entry) {
    entry = {};
    const double timeout = status_for_kernel(place, state.tree, entry.attr);
    if (timeout < 0) return false;
    entry.ino = state.inodes.looked_up(path);
    entry.attr.st_ino = entry.ino;
    entry.attr_timeout = timeout;
    entry.entry_timeout = kept_seconds;
    return true;
}

void mount_init(void*, fuse_conn_info* connection) {
    // Files are read without being opened: an open and a release less for
    // every file a copy reads. Every listing gives the statuses of its names
    // (readdirplus), which spares a lookup of every name a copy then opens.
    connection->want |= FUSE_CAP_NO_OPEN_SUPPORT;
    connection->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
}

// The first open is refused as not implemented, which tells the kernel to
// open files on its own from then on, and to read them without a handle.
void mount_open(fuse_req_t request, fuse_ino_t, fuse_file_info*) { fuse_reply_err(request, ENOSYS); }

void mount_lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
    mount_state& state = state_of(request);
    const std::optional<std::string> directory = state.inodes.path(parent);
    if (!directory) return void(fuse_reply_err(request, ENOENT));
    const std::string path = child_path(*directory, name);
    fuse_entry_param entry;
    if (entry_for_kernel(state, path, state.tree.find(path), entry)) return void(fuse_reply_entry(request, &entry));
    entry = {};  // no number: the kernel keeps knowing that the name is missing
    entry.entry_timeout = kept_seconds;
    fuse_reply_entry(request, &entry);
}

void mount_forget(fuse_req_t request, fuse_ino_t inode, std::uint64_t count) {
    state_of(request).inodes.forget(inode, count);
    fuse_reply_none(request);
}

void mount_forget_multi(fuse_req_t request, std::size_t count, fuse_forget_data* forgotten) {
    for (std::size_t item = 0; item < count; ++item)
        state_of(request).inodes.forget(forgotten[item].ino, forgotten[item].nlookup);
    fuse_reply_none(request);
}

// The place a number names, or missing.
mount_place place_of(mount_state& state, fuse_ino_t inode) {
    const std::optional<std::string> path = state.inodes.path(inode);
    return path ? state.tree.find(*path) : mount_place{};
}

// A status asked for through an open file (a read that needs the size)
// makes the damage report.
void mount_getattr(fuse_req_t request, fuse_ino_t inode, fuse_file_info* through_file) {
    mount_state& state = state_of(request);
    const mount_place place = place_of(state, inode);
    if (through_file && place.kind == place_kind::in_archive && place.node->kind == node_kind::damage_report) {
        place.index->damage_report();
    }
    struct stat shown {};
    const double timeout = status_for_kernel(place, state.tree, shown);
    if (timeout < 0) return void(fuse_reply_err(request, ENOENT));
    shown.st_ino = inode;
    fuse_reply_attr(request, &shown, timeout);
}

int read_host_file(const std::string& path, char* buffer, std::size_t size, off_t offset) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return -errno;
    const ssize_t got = ::pread(descriptor, buffer, size, offset);
    const int problem = errno;
    ::close(descriptor);
    return got < 0 ? -problem : int(got);
}

int read_text(const std::string& text, char* buffer, std::size_t size, off_t offset) {
    if (std::uint64_t(offset) >= text.size()) return 0;
    const std::size_t count = std::min(size, text.size() - std::size_t(offset));
    std::memcpy(buffer, text.data() + offset, count);
    return int(count);
}

// Bytes of a place from offset on: how many, or -errno.
int read_place(mount_tree& tree, const mount_place& place, char* buffer, std::size_t size, off_t offset) {
    if (place.kind == place_kind::host_file) return read_host_file(place.host_path, buffer, size, offset);
    if (place.kind != place_kind::in_archive) return place.kind == place_kind::missing ? -ENOENT : -EISDIR;
    switch (place.node->kind) {
        case node_kind::entry: {
            std::unique_ptr<entry_reader> reader =
                tree.readers().take(place.index, place.node->entry, std::uint64_t(offset), tree.cache());
            const int got = reader->read(buffer, size, std::uint64_t(offset));
            tree.readers().give_back(std::move(reader));
            return got;
        }
        case node_kind::omitted_report: return read_text(place.index->omitted_report(), buffer, size, offset);
        case node_kind::damage_report: return read_text(place.index->damage_report(), buffer, size, offset);
        case node_kind::directory: break;
    }
    return -EISDIR;
}

void mount_read(fuse_req_t request, fuse_ino_t inode, std::size_t size, off_t offset, fuse_file_info*) {
    mount_state& state = state_of(request);
    std::unique_ptr<char[]> buffer(new char[size]);
    const int got = read_place(state.tree, place_of(state, inode), buffer.get(), size, offset);
    if (got < 0) return void(fuse_reply_err(request, -got));
    fuse_reply_buf(request, buffer.get(), std::size_t(got));
}

// A directory's names as they stood when it was opened; those of an
// archive's directory with their places, whose statuses a listing gives.
struct listing {
    struct item {
        std::string name;
        mode_t kind = 0;                  // S_IFDIR or S_IFREG
        const tree_node* node = nullptr;  // in an archive
    };
    std::string path;
    mount_place place;
    std::vector<item> items;
};

// The names of a host directory: subdirectories and regular files, archives
// among them shown as directories; other kinds are left out.
int list_host_directory(const std::string& host, std::vector<listing::item>& items) {
    DIR* directory = ::opendir(host.c_str());
    if (!directory) return -errno;
    while (const dirent* item = ::readdir(directory)) {
        const std::string_view name = item->d_name;
        if (name == "." || name == "..") continue;
        // The kind the directory records, else (a link, a file system that
        // records none) the kind of what the name leads to.
        struct stat status {};
        if (item->d_type == DT_DIR || item->d_type == DT_REG) {
            status.st_mode = item->d_type == DT_DIR ? S_IFDIR : S_IFREG;
        } else if (::fstatat(::dirfd(directory), item->d_name, &status, 0) != 0) {
            continue;
        }
        if (S_ISDIR(status.st_mode) || (S_ISREG(status.st_mode) && oxv::is_archive_file_name(name))) {
            items.push_back({std::string(name), S_IFDIR, nullptr});
        } else if (S_ISREG(status.st_mode)) {
            items.push_back({std::string(name), S_IFREG, nullptr});
        }
    }
    ::closedir(directory);
    return 0;
}

void mount_opendir(fuse_req_t request, fuse_ino_t inode, fuse_file_info* info) {
    mount_state& state = state_of(request);
    const std::optional<std::string> path = state.inodes.path(inode);
    if (!path) return void(fuse_reply_err(request, ENOENT));
    auto listed = std::make_unique<listing>();
    listed->path = *path;
    listed->place = state.tree.looked_into(state.tree.find(*path));
    const mount_place& place = listed->place;
    if (place.kind == place_kind::host_directory) {
        if (const int problem = list_host_directory(place.host_path, listed->items); problem != 0) {
            return void(fuse_reply_err(request, -problem));
        }
    } else if (place.kind == place_kind::in_archive && place.node->kind == node_kind::directory) {
        for (const auto& [name, child] : place.node->children) {
            const tree_node& node = place.index->node(child);
            listed->items.push_back({name, mode_t(node.kind == node_kind::directory ? S_IFDIR : S_IFREG), &node});
        }
    } else {
        return void(fuse_reply_err(request, place.kind == place_kind::missing ? ENOENT : ENOTDIR));
    }
    info->fh = reinterpret_cast<std::uint64_t>(listed.release());
    if (fuse_reply_open(request, info) != 0) delete reinterpret_cast<listing*>(info->fh);
}

// The number a listing gives a name it gives no status of (libfuse's
// choice too): the kernel looks the name up when it needs its number.
constexpr ino_t unknown_inode = 0xffffffff;

// One name of a listing put into the reply: its size, or 0 when it does not
// fit. With statuses (readdirplus), a name in an archive comes with its
// number and status, counted as looked up only once it fits; the others
// (".", "..", a host directory's) with none.
std::size_t add_listed(fuse_req_t request, mount_state& state, const listing& listed, const listing::item& item,
                       bool plus, char* room, std::size_t left, off_t next) {
    if (!plus) {
        struct stat shown {};
        shown.st_mode = item.kind;
        shown.st_ino = unknown_inode;
        const std::size_t size = fuse_add_direntry(request, room, left, item.name.c_str(), &shown, next);
        return size <= left ? size : 0;
    }
    fuse_entry_param entry{};
    entry.attr.st_mode = item.kind;
    entry.attr.st_ino = unknown_inode;
    const std::size_t size = fuse_add_direntry_plus(request, nullptr, 0, item.name.c_str(), &entry, next);
    if (size > left) return 0;
    if (item.node) {
        mount_place place = listed.place;
        place.node = item.node;
        entry_for_kernel(state, child_path(listed.path, item.name), place, entry);
    }
    fuse_add_direntry_plus(request, room, left, item.name.c_str(), &entry, next);
    return size;
}

// The names from offset on ("." at 0, ".." at 1, then the items), as many as
// the kernel's buffer holds; each carries the offset of the one after it.
void list(fuse_req_t request, std::size_t size, off_t offset, fuse_file_info* info, bool plus) {
    mount_state& state = state_of(request);
    const listing& listed = *reinterpret_cast<const listing*>(info->fh);
    std::unique_ptr<char[]> buffer(new char[size]);
    std::size_t used = 0;
    const std::size_t count = listed.items.size() + 2;
    for (std::size_t at = std::size_t(offset); at < count; ++at) {
        static const listing::item dots[] = {{".", S_IFDIR, nullptr}, {"..", S_IFDIR, nullptr}};
        const listing::item& item = at < 2 ? dots[at] : listed.items[at - 2];
        const std::size_t added =
            add_listed(request, state, listed, item, plus, buffer.get() + used, size - used, off_t(at + 1));
        if (added == 0) break;
        used += added;
    }
    fuse_reply_buf(request, buffer.get(), used);
}

void mount_readdir(fuse_req_t request, fuse_ino_t, std::size_t size, off_t offset, fuse_file_info* info) {
    list(request, size, offset, info, false);
}

void mount_readdirplus(fuse_req_t request, fuse_ino_t, std::size_t size, off_t offset, fuse_file_info* info) {
    list(request, size, offset, info, true);
}

void mount_releasedir(fuse_req_t request, fuse_ino_t, fuse_file_info* info) {
    delete reinterpret_cast<listing*>(info->fh);
    fuse_reply_err(request, 0);
}

fuse_lowlevel_ops mount_operations() {
    fuse_lowlevel_ops operations{};
    operations.init = mount_init;
    operations.lookup = mount_lookup;
    operations.forget = mount_forget;
    operations.forget_multi = mount_forget_multi;
    operations.getattr = mount_getattr;
    operations.open = mount_open;
    operations.read = mount_read;
    operations.opendir = mount_opendir;
    operations.readdir = mount_readdir;
    operations.readdirplus = mount_readdirplus;
    operations.releasedir = mount_releasedir;
    return operations;
}

int complain(const std::string& problem) {
    std::fprintf(stderr, "oxvmount: %s\n", problem.c_str());
    return 1;
}

// Mounts the tree and serves it until it is unmounted or a signal (SIGINT,
// SIGTERM, SIGHUP) ends the loop, which unmounts it: either is a normal
// end, 0. 1 when the mount or the loop fails.
int serve(fuse_args& args, mount_tree& shown) {
    fuse_cmdline_opts command{};
    if (fuse_parse_cmdline(&args, &command) != 0) return 1;
    if (!command.mountpoint) return complain("no mount point named (oxvmount --help tells the usage)");
    const fuse_lowlevel_ops operations = mount_operations();
    mount_state state{shown, {}};
    fuse_session* session = fuse_session_new(&args, &operations, sizeof operations, &state);
    int status = 1;
    // The handlers come first: a signal that arrives once the mount shows
    // unmounts it too.
    if (session && fuse_set_signal_handlers(session) == 0) {
        if (fuse_session_mount(session, command.mountpoint) == 0) {
            if (fuse_daemonize(command.foreground) == 0) {
                const int ended =
                    command.singlethread ? fuse_session_loop(session) : fuse_session_loop_mt(session, command.clone_fd);
                // 0 after an unmount, the signal's number after a signal; an
                // error of the loop is negative.
                status = ended < 0 ? 1 : 0;
            }
            fuse_session_unmount(session);
        }
        fuse_remove_signal_handlers(session);
    }
    if (session) fuse_session_destroy(session);
    std::free(command.mountpoint);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    fuse_args args = FUSE_ARGS_INIT(argc, argv);
    command_options given;
    if (fuse_opt_parse(&args, &given, option_specs, take_operand) != 0) return complain("cannot read the options");
    if (given.help) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (given.version) {
        std::printf("oxvmount %s (liboxv %s)\n", OXVMOUNT_VERSION_TEXT, oxv::version());
        return 0;
    }
    reading_options options;
    if (const std::string problem = read_options(given, options); !problem.empty()) return complain(problem);
    if (!given.source) return complain("no archive or directory named (oxvmount --help tells the usage)");
    // libfuse's daemon runs in "/": the source is kept as an absolute path.
    char* source = ::realpath(given.source, nullptr);
    struct stat status {};
    if (!source || ::stat(source, &status) != 0)
        return complain(std::string("cannot open ") + given.source + ": " + std::strerror(errno));
    const bool collection = S_ISDIR(status.st_mode);
    if (!collection) {
        oxv::archive probe;
        probe.set_salvage(options.salvage);
        if (probe.open(source) != oxv::error::none) return complain(probe.error_string());
    }
    mount_tree shown(source, collection, options);
    std::free(source);
    std::free(given.source);
    fuse_opt_add_arg(&args, "-oro,default_permissions,fsname=oxvmount,subtype=oxv");
    const int status_code = serve(args, shown);
    fuse_opt_free_args(&args);
    return status_code;
}
