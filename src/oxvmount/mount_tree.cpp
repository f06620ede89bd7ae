/*
 * Turns a path of the mount into a place. With one archive, the path goes straight to that
 * archive's index. With a directory, the path is walked name by name on the host with stat, until
 * a plain file or an archive file ends the walk. index_of builds archive indexes only when asked
 * for them and keeps them in recent_, most recently used first, while indexes_ maps each archive
 * path to its position in that list, and mutex_ guards both. status then fills a stat either from
 * the host file or from the archive's node.
 */
#include "mount_tree.hpp"

#include <sys/stat.h>
#include <unistd.h>

mount_tree::mount_tree(std::string source, bool collection, const reading_options& options)
    : source_(std::move(source)), collection_(collection), options_(options), cache_(options.cache_size) {}

std::shared_ptr<archive_index> mount_tree::index_of(const std::string& archive) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = indexes_.find(archive);
        if (found != indexes_.end()) {
            // splice moves the found index to the front without invalidating list iterators, so
            // the iterator kept in indexes_ stays valid.
            recent_.splice(recent_.begin(), recent_, found->second);
            return *found->second;
        }
    }
    // Built outside the lock: other archives stay reachable meanwhile. Two
    // threads that build the same one keep the first.
    auto index = std::make_shared<archive_index>(archive, options_);
    index->build();
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = indexes_.find(archive);
    if (found != indexes_.end()) return *found->second;
    recent_.push_front(index);
    indexes_.emplace(archive, recent_.begin());
    // Evicts from the back, where the least recently used index sits: with most_indexes 64, adding
    // a 65th archive drops the one used longest ago.
    while (recent_.size() > options_.most_indexes) {
        indexes_.erase(recent_.back()->path());
        recent_.pop_back();
    }
    return index;
}

mount_place mount_tree::in_archive(const std::string& archive, std::string_view inner) {
    mount_place place{place_kind::in_archive, archive, index_of(archive), nullptr};
    place.node = place.index->find(inner);
    if (!place.node) place.kind = place_kind::missing;
    return place;
}

mount_place mount_tree::find(std::string_view path) {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (!collection_) return in_archive(source_, path);
    std::string host = source_;
    while (!path.empty()) {
        // Each pass adds one name to host, and a directory goes on to the next name; for
        // "/a.oxv/DOCS/X.TXT", a.oxv is a regular archive file, so the rest of the path is looked
        // up inside it.
        const std::string_view name = take_first_name(path);
        host += '/';
        host += name;
        struct stat status {};
        if (::stat(host.c_str(), &status) != 0) return {};
        if (S_ISDIR(status.st_mode)) continue;
        if (!S_ISREG(status.st_mode)) return {};
        if (!oxv::is_archive_file_name(name)) {
            // A plain file must end the path, and a name after it shows nothing.
            return path.empty() ? mount_place{place_kind::host_file, host, nullptr, nullptr} : mount_place{};
        }
        // An archive named by itself is not indexed yet; only looked_into or a path inside it
        // builds its index.
        if (path.empty()) return {place_kind::unopened_archive, host, nullptr, nullptr};
        return in_archive(host, path);
    }
    return {place_kind::host_directory, host, nullptr, nullptr};
}

mount_place mount_tree::looked_into(const mount_place& place) {
    return place.kind == place_kind::unopened_archive ? in_archive(place.host_path, "") : place;
}

bool mount_tree::status(const mount_place& place, struct stat& shown) const {
    shown = {};
    constexpr mode_t directory_mode = S_IFDIR | 0555;
    switch (place.kind) {
        case place_kind::missing: return false;
        case place_kind::host_directory:
        case place_kind::host_file:
        case place_kind::unopened_archive: {
            if (::stat(place.host_path.c_str(), &shown) != 0) return false;
            if (place.kind == place_kind::unopened_archive) {
                shown.st_mode = directory_mode;
                shown.st_nlink = 2;
                shown.st_size = 0;
                shown.st_blocks = 0;
            }
            // Clears every write bit, so 0644 shows as 0444.
            shown.st_mode &= ~mode_t(0222);
            return true;
        }
        case place_kind::in_archive: break;
    }
    // Every in-archive place takes the archive file's time, and an entry's stamp replaces it
    // below.
    const std::time_t archive_time = place.index->archive_time();
    shown.st_mtime = shown.st_ctime = shown.st_atime = archive_time;
    shown.st_uid = ::getuid();
    shown.st_gid = ::getgid();
    if (place.node->kind == node_kind::directory) {
        shown.st_mode = directory_mode;
        shown.st_nlink = 2;
        return true;
    }
    shown.st_mode = S_IFREG | 0444;
    shown.st_nlink = 1;
    if (place.node->kind == node_kind::omitted_report) shown.st_size = off_t(place.index->omitted_report().size());
    if (place.node->kind == node_kind::damage_report) shown.st_size = off_t(place.index->damage_report_size());
    if (place.node->kind == node_kind::entry) {
        shown.st_size = off_t(place.node->entry.size);
        const std::time_t stamped = oxv::stamp_to_time(place.node->entry.stamp);
        // When the stamp gives -1, the archive's time stays.
        if (stamped != -1) shown.st_mtime = shown.st_ctime = shown.st_atime = stamped;
    }
    // Counts 512-byte blocks rounded up: a 1000-byte entry shows 2.
    shown.st_blocks = (shown.st_size + 511) / 512;
    return true;
}
