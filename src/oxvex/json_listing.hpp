// The walk as one JSON document, for programs: the archive, every entry (under
// L with its header fields, under T, E and X with its outcome), the totals,
// and the error that ended the run (null when none). The document is complete
// and valid whatever the archive holds: names and comments of the native host
// are read as --names says (by default from code page 437 unless UTF-8
// already), those of other hosts are ASCII, every other text is checked to be
// well-formed UTF-8, and control characters are escaped. No progress is
// shown.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "console.hpp"
#include "oxv/oxv.hpp"
#include "walk_reporter.hpp"

class json_listing final : public walk_reporter {
public:
    // The document goes to the console's standard output, the error that
    // ended the run also to its standard error.
    // Under --salvage (salvage) the document lists every region passed over
    // too, as "damage", beside the entries.
    // command: 'L', or 'T', 'E' or 'X' for a document of outcomes. Names and
    // comments are read in the mode (raw ones as UTF-8).
    json_listing(const console& streams, bool salvage, char command = 'L',
                 oxv::name_mode mode = oxv::name_mode::automatic)
        : streams_(streams), out_(streams.out().file), salvage_(salvage), command_(command), mode_(text_mode(mode)) {}

    void archive_opened(const std::string& name, const oxv::entry_header* main_header) override;
    void entry_listed(const oxv::entry_header& header) override;
    // The outcome is told once the entry is done.
    void entry_started(const entry_at&) override {}
    void progress_step() override {}
    void entry_checked(const entry_at& entry, oxv::error verdict) override;
    void entry_refused(const entry_at& entry, oxv::error cause) override;
    void entry_kept_partial(const entry_at& entry, oxv::error cause) override;
    void region_skipped(const oxv::damage_region& region) override { regions_.push_back(region); }
    void further_archive(std::int64_t offset, const oxv::entry_header& main_header) override;
    // The document is completed even when the archive turns out damaged, with
    // the error that ended the run in it.
    void walk_ended(const walk_summary& summary) override;

private:
    static oxv::name_mode text_mode(oxv::name_mode mode);
    std::string archive_text(std::string_view text) const;
    std::string name_text(const oxv::entry_header& header, oxv::name_form form) const;
    void print_regions();
    void print_further_archives();
    // One entry's outcome: its name, the file written, the outcome's word
    // and what more it tells (", \"key\": value" pairs).
    void print_outcome(const entry_at& entry, const char* outcome, const std::string& details = "");

    const console& streams_;
    std::FILE* out_;
    std::string archive_name_;
    std::int64_t entries_printed_ = 0;  // entries in the document so far
    bool salvage_;
    char command_;
    oxv::name_mode mode_;
    // Kept for the end: the entries' array is open while the walk goes on.
    // One region per header found behind damage, so they number no more
    // than the archive's headers.
    std::vector<oxv::damage_region> regions_;
    std::vector<std::string> further_archives_;  // each as its JSON object
};
