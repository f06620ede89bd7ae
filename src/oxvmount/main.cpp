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
#include <fuse.h>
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
    return "";
}

mount_tree& tree() { return *static_cast<mount_tree*>(fuse_get_context()->private_data); }

// An open file of the mount.
class open_file {
public:
    virtual ~open_file() = default;
    virtual int read(char* buffer, std::size_t size, off_t offset) = 0;
};

class entry_file final : public open_file {
public:
    entry_file(std::shared_ptr<archive_index> index, const shown_entry& entry, decoded_cache& cache)
        : reader_(std::move(index), entry, cache) {}
    int read(char* buffer, std::size_t size, off_t offset) override { return reader_.read(buffer, size, offset); }

private:
    entry_reader reader_;
};

class text_file final : public open_file {
public:
    explicit text_file(std::string text) : text_(std::move(text)) {}
    int read(char* buffer, std::size_t size, off_t offset) override {
        if (std::uint64_t(offset) >= text_.size()) return 0;
        const std::size_t count = std::min(size, text_.size() - std::size_t(offset));
        std::memcpy(buffer, text_.data() + offset, count);
        return int(count);
    }

private:
    std::string text_;
};

class host_file final : public open_file {
public:
    explicit host_file(int descriptor) : descriptor_(descriptor) {}
    ~host_file() override { ::close(descriptor_); }
    int read(char* buffer, std::size_t size, off_t offset) override {
        const ssize_t got = ::pread(descriptor_, buffer, size, offset);
        return got < 0 ? -errno : int(got);
    }

private:
    int descriptor_;
};

void* mount_init(fuse_conn_info* connection, fuse_config* config) {
    // Every listing with the statuses: a copy or a search reads every name
    // it lists.
    connection->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
    config->use_ino = 0;
    // Nothing of an archive changes while it is mounted: the kernel may keep
    // what it read, and its names, for longer than libfuse's second.
    config->entry_timeout = 10;
    config->attr_timeout = 10;
    config->negative_timeout = 10;
    return fuse_get_context()->private_data;
}

int mount_getattr(const char* path, struct stat* shown, fuse_file_info*) {
    return tree().status(tree().find(path), *shown) ? 0 : -ENOENT;
}

int mount_open(const char* path, fuse_file_info* info) {
    if ((info->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
    const mount_place place = tree().find(path);
    std::unique_ptr<open_file> file;
    if (place.kind == place_kind::host_file) {
        const int descriptor = ::open(place.host_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) return -errno;
        file = std::make_unique<host_file>(descriptor);
    } else if (place.kind != place_kind::in_archive) {
        return place.kind == place_kind::missing ? -ENOENT : -EISDIR;
    } else if (place.node->kind == node_kind::entry) {
        file = std::make_unique<entry_file>(place.index, place.node->entry, tree().cache());
        info->keep_cache = 1;
    } else if (place.node->kind == node_kind::omitted_report) {
        file = std::make_unique<text_file>(place.index->omitted_report());
    } else if (place.node->kind == node_kind::damage_report) {
        // Its size is known only once it was made: read as it comes.
        file = std::make_unique<text_file>(place.index->damage_report());
        info->direct_io = 1;
    } else {
        return -EISDIR;
    }
    info->fh = reinterpret_cast<std::uint64_t>(file.release());
    return 0;
}

int mount_read(const char*, char* buffer, std::size_t size, off_t offset, fuse_file_info* info) {
    return reinterpret_cast<open_file*>(info->fh)->read(buffer, size, offset);
}

int mount_release(const char*, fuse_file_info* info) {
    delete reinterpret_cast<open_file*>(info->fh);
    return 0;
}

// The names of a host directory: subdirectories and regular files, archives
// among them shown as directories; other kinds are left out.
int list_host_directory(const std::string& host, void* buffer, fuse_fill_dir_t fill) {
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
        struct stat shown {};
        if (S_ISDIR(status.st_mode) || (S_ISREG(status.st_mode) && oxv::is_archive_file_name(name))) {
            shown.st_mode = S_IFDIR | 0555;
        } else if (S_ISREG(status.st_mode)) {
            shown.st_mode = S_IFREG | 0444;
        } else {
            continue;
        }
        if (fill(buffer, item->d_name, &shown, 0, fuse_fill_dir_flags(0)) != 0) break;
    }
    ::closedir(directory);
    return 0;
}

// An archive's directory gives each name's status with it (readdirplus),
// which spares the kernel a lookup of every name it then opens. The names
// carry offsets ("." 1, ".." 2, the children from 3 on in the directory's
// order): libfuse hands the kernel the statuses of readdirplus only from a
// listing that says where each name stands, and asks again from an offset.
int mount_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info*,
                  fuse_readdir_flags flags) {
    const mount_place place = tree().looked_into(tree().find(path));
    if (place.kind == place_kind::host_directory) {
        fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags(0));
        fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags(0));
        return list_host_directory(place.host_path, buffer, fill);
    }
    if (place.kind != place_kind::in_archive || place.node->kind != node_kind::directory) return -ENOTDIR;
    off_t next = 1;
    for (const char* dots : {".", ".."}) {
        if (next > offset && fill(buffer, dots, nullptr, next, fuse_fill_dir_flags(0)) != 0) return 0;
        ++next;
    }
    const bool plus = (flags & FUSE_READDIR_PLUS) != 0;
    for (const auto& [name, child] : place.node->children) {
        if (next++ <= offset) continue;
        mount_place named = place;
        named.node = &place.index->node(child);
        struct stat shown {};
        const bool given = plus && tree().status(named, shown);
        if (fill(buffer, name.c_str(), given ? &shown : nullptr, next - 1,
                 given ? FUSE_FILL_DIR_PLUS : fuse_fill_dir_flags(0)) != 0) {
            break;
        }
    }
    return 0;
}

fuse_operations mount_operations() {
    fuse_operations operations{};
    operations.init = mount_init;
    operations.getattr = mount_getattr;
    operations.open = mount_open;
    operations.read = mount_read;
    operations.release = mount_release;
    operations.readdir = mount_readdir;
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
    const fuse_operations operations = mount_operations();
    fuse* mounted = fuse_new(&args, &operations, sizeof operations, &shown);
    int status = 1;
    if (mounted && fuse_mount(mounted, command.mountpoint) == 0) {
        fuse_session* session = fuse_get_session(mounted);
        if (fuse_daemonize(command.foreground) == 0 && fuse_set_signal_handlers(session) == 0) {
            const int ended = command.singlethread ? fuse_loop(mounted) : fuse_loop_mt(mounted, command.clone_fd);
            // 0 after an unmount, the signal's number after a signal; an
            // error of the loop is negative.
            status = ended < 0 ? 1 : 0;
            fuse_remove_signal_handlers(session);
        }
        fuse_unmount(mounted);
    }
    if (mounted) fuse_destroy(mounted);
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
