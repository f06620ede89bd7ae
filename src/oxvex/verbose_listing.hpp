// The listing of -v, for people: the archive's name, a header row naming the
// columns, one line per entry that never wraps, with the whole stored path
// last (read as --names says, '/' between its names, control and invisible
// characters as '?'), the date with its four-digit year, and the totals. The designed text
// of damage and errors closes it as it closes the listing of L.
#pragma once

#include <string>

#include "console.hpp"
#include "oxv/oxv.hpp"
#include "walk_reporter.hpp"

class verbose_listing final : public walk_reporter {
public:
    verbose_listing(const console& streams, oxv::name_mode mode)
        : streams_(streams), lines_(streams.out()), mode_(mode) {}

    void archive_opened(const std::string& name, const oxv::entry_header* main_header) override;
    void entry_listed(const oxv::entry_header& header) override;
    // A listing reads no entry's data.
    void entry_started(const entry_at&) override {}
    void progress_step() override {}
    void entry_checked(const entry_at&, oxv::error) override {}
    void entry_refused(const entry_at&, oxv::error) override {}
    void entry_kept_partial(const entry_at&, oxv::error) override {}
    void region_skipped(const oxv::damage_region& region) override;
    void further_archive(std::int64_t offset, const oxv::entry_header& main_header) override;
    void walk_ended(const walk_summary& summary) override;

private:
    const console& streams_;
    console_stream lines_;
    oxv::name_mode mode_;
    std::string archive_name_;
    oxv::dos_stamp archive_stamp_ = 0;
};
