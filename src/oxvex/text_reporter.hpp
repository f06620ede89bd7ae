// The designed text of the walk: a line for each entry (listed, tested,
// extracted or stepped over) with spinner frames while its data are read,
// then the listing's totals or the count of files, and the line that ends a
// run with errors or damage.
#pragma once

#include <cstdint>
#include <string>

#include "console.hpp"
#include "oxv/oxv.hpp"
#include "walk_reporter.hpp"

class text_reporter final : public walk_reporter {
public:
    // command: 'E', 'L', 'T' or 'X'; lines: where the lines go, one of the
    // console's streams; spinner: whether progress steps draw frames (not
    // under -q); naming: how E and X name files, and how names read on a
    // UTF-8 terminal. The system's cause of a file that could not be made
    // goes to the console's standard error.
    text_reporter(char command, const console& streams, console_stream lines, bool spinner, oxv::output_naming naming = {});

    void archive_opened(const std::string& name, const oxv::entry_header* main_header) override;
    void entry_listed(const oxv::entry_header& header) override;
    void entry_started(const entry_at& entry) override;
    void progress_step() override;
    void entry_checked(const entry_at& entry, oxv::error verdict) override;
    void entry_refused(const entry_at& entry, oxv::error cause) override;
    void entry_kept_partial(const entry_at& entry, oxv::error cause) override;
    void region_skipped(const oxv::damage_region& region) override;
    void further_archive(std::int64_t offset, const oxv::entry_header& main_header) override;
    void walk_ended(const walk_summary& summary) override;

private:
    std::string shown_name(std::string_view name) const;
    std::string shown_stored_path(const entry_at& entry) const;
    std::string shown_output_name(const entry_at& entry) const;
    void print_line(const std::string& text) const;
    void tell_system_cause(const entry_at& entry);

    char command_;
    const console& streams_;
    console_stream lines_;
    bool spinner_;
    int spinner_position_ = 0;  // 0 to 3
    std::string archive_name_;
    oxv::dos_stamp archive_stamp_ = 0;
    oxv::output_naming naming_;
    std::int64_t missing_directories_ = 0;  // entries whose file could not be made for a missing directory
};
