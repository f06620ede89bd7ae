// What a path of the mount names. The mount shows either one archive, whose
// tree is the mount's root, or a directory: its tree as it is, read-only,
// with every archive file (oxv::is_archive_file_name) shown as a directory
// of its entries. An archive of a directory is indexed only when a path
// looks into it; at most most_indexes archives stay indexed, the least
// recently used let go first (their open readers keep them alive).
#pragma once

#include <sys/stat.h>

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "archive_index.hpp"
#include "entry_reader.hpp"

enum class place_kind { missing, host_directory, host_file, unopened_archive, in_archive };

struct mount_place {
    place_kind kind = place_kind::missing;
    std::string host_path;                 // the host's file or directory, or the archive
    std::shared_ptr<archive_index> index;  // in_archive
    const tree_node* node = nullptr;       // in_archive
};

class mount_tree {
public:
    // source is an archive or a directory, as an absolute path.
    mount_tree(std::string source, bool collection, const reading_options& options);

    // The place of a path of the mount ("/", "/a.oxv/DOCS/X.TXT").
    mount_place find(std::string_view path);
    // The place of an archive's root once it is looked into: an unopened
    // archive indexed; any other place as it is.
    mount_place looked_into(const mount_place& place);
    // Fills the status a place shows: read-only modes, an archive's and its
    // directories' time that of the archive file, an entry's its stamp; the
    // damage report's size 0 until it was made.
    bool status(const mount_place& place, struct stat& shown) const;

    decoded_cache& cache() { return cache_; }
    reader_pool& readers() { return readers_; }

private:
    std::shared_ptr<archive_index> index_of(const std::string& archive);
    mount_place in_archive(const std::string& archive, std::string_view inner);

    std::string source_;
    bool collection_;
    reading_options options_;
    decoded_cache cache_;
    reader_pool readers_;

    std::mutex mutex_;                                  // guards the indexes
    std::list<std::shared_ptr<archive_index>> recent_;  // most recently used first
    std::unordered_map<std::string, std::list<std::shared_ptr<archive_index>>::iterator> indexes_;
};
