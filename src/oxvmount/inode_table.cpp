/*
 * Gives each path below the mount a lasting inode number and counts its lookups so that it can be
 * forgotten. looked_up adds a count, numbering a new path from next_, and forget subtracts counts,
 * erasing both maps' entries at zero. The root is fixed at path "" and never forgotten. mutex_
 * guards both maps.
 */
#include "inode_table.hpp"

#include <algorithm>

inode_table::inode_table() { by_inode_.emplace(root, known{"", 1}); }

std::optional<std::string> inode_table::path(std::uint64_t inode) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = by_inode_.find(inode);
    if (found == by_inode_.end()) return std::nullopt;
    return found->second.path;
}

std::uint64_t inode_table::looked_up(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path.empty()) return root;
    // A known path keeps its number. next_ only grows, so no number is handed out twice.
    const auto [place, made] = by_path_.try_emplace(path, next_);
    if (made) by_inode_.emplace(next_++, known{path, 0});
    ++by_inode_.at(place->second).lookups;
    return place->second;
}

void inode_table::forget(std::uint64_t inode, std::uint64_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = by_inode_.find(inode);
    if (inode == root || found == by_inode_.end()) return;
    known& held = found->second;
    // min keeps the count from wrapping: forgetting 5 of 3 lookups leaves 0.
    held.lookups -= std::min(held.lookups, count);
    if (held.lookups > 0) return;
    by_path_.erase(held.path);
    by_inode_.erase(found);
}

std::string child_path(const std::string& directory, const std::string& name) {
    // The root's path is "", so its children's paths carry no leading slash.
    return directory.empty() ? name : directory + '/' + name;
}
