#include "selection.hpp"

#include <fnmatch.h>

#include <utility>

namespace {

// '*' and '?' match '/' too, so "*.txt" finds text files at any depth; the
// program keeps the "C" locale, where case folding is ASCII only.
bool matches(const std::string& pattern, const std::string& text) {
    return fnmatch(pattern.c_str(), text.c_str(), FNM_CASEFOLD) == 0;
}

// Whether the pattern matches the entry's path or its bare name.
bool matches_entry(const std::string& pattern, const std::string& path, const std::string& name) {
    return matches(pattern, path) || matches(pattern, name);
}

// The patterns as matched against paths with '/' separators: a '\', the
// separator of stored paths, which users type as well, is one too.
std::vector<std::string> as_matched(const std::vector<std::string>& patterns) {
    std::vector<std::string> matched;
    matched.reserve(patterns.size());
    for (const std::string& pattern : patterns) matched.push_back(oxv::with_slashes(pattern));
    return matched;
}

}  // namespace

entry_selection::entry_selection(std::vector<std::string> patterns, std::vector<std::string> excluded)
    : patterns_(std::move(patterns)),
      matched_patterns_(as_matched(patterns_)),
      matched_(patterns_.size(), false),
      excluded_(as_matched(excluded)) {}

// An excluded entry counts for no pattern of -i.
bool entry_selection::selects(const oxv::entry_header& header) {
    const std::string path = oxv::with_slashes(header.stored_name);
    const std::string name(header.bare_name());
    for (const std::string& pattern : excluded_) {
        if (matches_entry(pattern, path, name)) return false;
    }
    if (patterns_.empty()) return true;
    bool selected = false;
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
        if (matches_entry(matched_patterns_[i], path, name)) {
            matched_[i] = true;
            selected = true;
        }
    }
    return selected;
}

std::vector<std::string> entry_selection::unmatched() const {
    std::vector<std::string> missing;
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
        if (!matched_[i]) missing.push_back(patterns_[i]);
    }
    return missing;
}
