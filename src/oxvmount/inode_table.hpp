// The inode numbers the kernel knows the mount's names by. The kernel learns
// a number from a lookup (or a listing that gives statuses) and forgets it
// when it lets the name go; the mount keeps a number's path while the kernel
// holds it. Numbers are never used twice, so that a number the kernel still
// holds never comes to name another path.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

class inode_table {
public:
    static constexpr std::uint64_t root = 1;  // the mount's root, path ""

    inode_table();
    // The path of a number the kernel holds ("DOCS/X.TXT"), or none.
    std::optional<std::string> path(std::uint64_t inode) const;
    // The number of a path, made when it has none, counted as looked up once
    // more.
    std::uint64_t looked_up(const std::string& path);
    // The kernel let go of count lookups of the number.
    void forget(std::uint64_t inode, std::uint64_t count);

private:
    struct known {
        std::string path;
        std::uint64_t lookups = 0;
    };
    mutable std::mutex mutex_;
    std::uint64_t next_ = root + 1;
    std::unordered_map<std::uint64_t, known> by_inode_;
    std::unordered_map<std::string, std::uint64_t> by_path_;
};

// The path of a name in a directory of the mount.
std::string child_path(const std::string& directory, const std::string& name);
