#include "selection.hpp"

#if !defined(_WIN32)
#include <fnmatch.h>
#endif

#include <utility>

namespace {

#if defined(_WIN32)
char folded(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// A bracket expression at pattern[at] ("[a-z]", "[!0-9]", "[^x]"): whether it
// takes c, and where the pattern goes on after it; a '[' without its ']'
// stands for itself, as fnmatch reads it.
bool bracket_takes(const std::string& pattern, std::size_t& at, char c) {
    std::size_t i = at + 1;
    const bool negated = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
    if (negated) ++i;
    bool taken = false;
    for (bool first = true; i < pattern.size() && (first || pattern[i] != ']'); first = false) {
        const char low = folded(pattern[i]);
        char high = low;
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            high = folded(pattern[i + 2]);
            i += 2;
        }
        taken = taken || (folded(c) >= low && folded(c) <= high);
        ++i;
    }
    if (i >= pattern.size()) {
        ++at;  // no closing ']': the '[' is a plain character
        return c == '[';
    }
    at = i + 1;
    return taken != negated;
}

// fnmatch(3) with FNM_CASEFOLD as the program uses it, which Windows' C
// library lacks: '*', '?' and bracket expressions, with '/' a plain
// character. Backtracks to the last '*' only, which suffices for a single
// star-separated pattern.
bool wildcard_match(const std::string& pattern, const std::string& text) {
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string::npos;
    std::size_t star_text = 0;
    while (t < text.size()) {
        std::size_t next = p + 1;
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
            continue;
        }
        const bool step = p < pattern.size() &&
                          (pattern[p] == '?' || (pattern[p] == '[' ? bracket_takes(pattern, next = p, text[t])
                                                                  : folded(pattern[p]) == folded(text[t])));
        if (step) {
            p = next;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}
#endif

// '*' and '?' match '/' too, so "*.txt" finds text files at any depth; the
// program keeps the "C" locale, where case folding is ASCII only.
bool matches(const std::string& pattern, const std::string& text) {
#if defined(_WIN32)
    return wildcard_match(pattern, text);
#else
    return fnmatch(pattern.c_str(), text.c_str(), FNM_CASEFOLD) == 0;
#endif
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
