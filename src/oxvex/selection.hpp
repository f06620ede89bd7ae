// The entries a run handles under -i and -x: those whose stored path (with
// '/' separators) or bare name matches one of the shell-style patterns of -i
// and none of -x, compared without regard to ASCII case, as archives of this
// era store upper-case names. In a pattern '\' separates names as '/' does,
// as in stored paths. Without patterns of -i every entry not excluded is
// selected.
#pragma once

#include <string>
#include <vector>

#include "oxv/types.hpp"

class entry_selection {
public:
    explicit entry_selection(std::vector<std::string> patterns, std::vector<std::string> excluded = {});

    // True when the entry is selected; notes which patterns matched it.
    bool selects(const oxv::entry_header& header);

    // The patterns that matched no entry so far, as given.
    std::vector<std::string> unmatched() const;

private:
    std::vector<std::string> patterns_;
    std::vector<std::string> matched_patterns_;  // the patterns with '/' for '\'
    std::vector<bool> matched_;
    std::vector<std::string> excluded_;  // with '/' for '\'
};
