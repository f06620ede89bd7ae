#include "walk_reporter.hpp"

void complain_of_unmatched_patterns(const console& streams, const walk_summary& summary) {
    for (const std::string& pattern : summary.unmatched_patterns) streams.complain("no entry matches " + pattern);
}
