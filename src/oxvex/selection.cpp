#include "selection.hpp"

#include <fnmatch.h>

#include <utility>

namespace {

// '*' and '?' match '/' too, so "*.txt" finds text files at any depth; the
// program keeps the "C" locale, where case folding is ASCII only.
bool matches(const std::string& pattern, const std::string& text) {
    return fnmatch(pattern.c_str(), text.c_str(), FNM_CASEFOLD) == 0;
}

}  // namespace

entry_selection::entry_selection(std::vector<std::string> patterns)
    : patterns_(std::move(patterns)), matched_(patterns_.size(), false) {}

bool entry_selection::selects(const oxv::entry_header& header) {
    if (patterns_.empty()) return true;
    const std::string path = oxv::with_slashes(header.stored_name);
    const std::string name(header.bare_name());
    bool selected = false;
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
        if (matches(patterns_[i], path) || matches(patterns_[i], name)) {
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
