#include "archive_walk.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "fatal.hpp"
#include "json_listing.hpp"
#include "listing.hpp"
#include "shown_text.hpp"
#include "text_reporter.hpp"
#include "verbose_listing.hpp"

namespace {

// How E and X name the files they create, and names read on a UTF-8
// terminal.
oxv::output_naming naming_of(const command_options& options) { return {options.names, options.lower_case}; }

std::unique_ptr<walk_reporter> choose_reporter(const run_request& request, const console& streams) {
    if (request.options.json) {
        return std::make_unique<json_listing>(streams, request.options.salvage, request.command,
                                              request.options.names);
    }
    if (request.options.verbose) return std::make_unique<verbose_listing>(streams, request.options.names);
    return std::make_unique<text_reporter>(request.command, streams, designed_lines(request.options, streams),
                                           !request.options.quiet, naming_of(request.options));
}

entry_command command_for(const run_request& request, const oxv::extraction_directory& directory) {
    const char letter = request.command;
    const oxv::name_form form = letter == 'E' ? oxv::name_form::bare : oxv::name_form::stored_path;
    const bool keeps_partial = request.options.keep_partial;
    const oxv::output_naming naming = naming_of(request.options);
    switch (letter) {
        case 'L': return list_entry;
        case 'T': return test_entry;
        default:
            if (request.options.to_standard_output) {
                return [form](oxv::archive& archive, walk_reporter& reporter) {
                    return write_entry_to(STDOUT_FILENO, archive, form, reporter);
                };
            }
            return [&directory, form, keeps_partial, naming](oxv::archive& archive, walk_reporter& reporter) {
                return extract_entry(archive, directory, form, keeps_partial, reporter, naming);
            };
    }
}

// Where E and X write; false, with the cause on standard error, when the
// directory cannot be opened.
bool prepare_extraction(const run_request& request, oxv::extraction_directory& directory, const console& streams) {
    const command_options& options = request.options;
    if (directory.open(options.directory) != oxv::error::none) {
        streams.complain("can't extract into " + options.directory + ": " + std::strerror(errno));
        return false;
    }
    directory.create_missing_directories(request.command == 'X' && options.make_directories);
    directory.note_hidden_files_in(request.pending_output);
    return true;
}

// Why the archive could not be opened, as the system says it, for standard
// error: the designed line "Can't open NAME" has no room for it. Empty for
// other failures, whose lines say what they are.
std::string open_failure_cause(const oxv::archive& archive, oxv::error opened) {
    const int cause = opened == oxv::error::cannot_open ? archive.system_error() : 0;
    return cause != 0 ? std::strerror(cause) : "";
}

// After damage that ended the run without --salvage, a line on standard
// error says that the option may read on past it: the designed lines only
// name the damage.
void suggest_salvage(const run_request& request, oxv::error ended_by, const console& streams) {
    if (request.options.salvage || !oxv::is_damage(ended_by)) return;
    streams.complain("the archive is damaged; --salvage may recover more of it");
}

// A region passed over under --salvage: the start of a further archive, or
// damage, which counts as an error of the run.
void report_region(const oxv::damage_region& region, const oxv::entry_header& main_header, walk_reporter& reporter,
                   walk_summary& summary) {
    if (region.reason == oxv::error::further_archive) {
        reporter.further_archive(region.offset + region.length, main_header);
        return;
    }
    reporter.region_skipped(region);
    ++summary.error_count;
}

// Damage, a failed entry and a pattern that found nothing each fail the run.
int exit_status(const walk_summary& summary) {
    const bool failed =
        summary.damage != oxv::error::none || summary.error_count > 0 || !summary.unmatched_patterns.empty();
    return failed ? fatal_status : 0;
}

}  // namespace

console_stream designed_lines(const command_options& options, const console& streams) {
    return options.to_standard_output ? streams.err() : streams.out();
}

walk_summary walk_entries(oxv::archive& archive, entry_selection& selection, const entry_command& command,
                          walk_reporter& reporter, console& streams) {
    archive.set_progress([&reporter, &streams] {
        reporter.progress_step();
        streams.flush_in_time();
    });
    walk_summary summary;
    oxv::step_walk steps = archive.steps();
    for (const oxv::walk_step& step : steps) {
        if (step.kind == oxv::step_kind::region) {
            report_region(*step.region, archive.archive_header(), reporter, summary);
            continue;
        }
        const oxv::entry_header& header = *step.entry;
        if (!selection.selects(header)) continue;
        const entry_outcome outcome = command(archive, reporter);
        if (outcome.counted) {
            ++summary.entry_count;
            add_to_totals(summary.totals, header);  // the header stands until the next step
        }
        if (outcome.failed) ++summary.error_count;
        streams.flush_in_time();
        if (streams.out_failed()) break;
    }
    summary.damage = steps.error();
    archive.set_progress({});  // the reporter may end before the archive
    summary.unmatched_patterns = selection.unmatched();
    return summary;
}

namespace {

// The patterns that found no entry, for the caller that tells them itself.
void hand_over_unmatched_patterns(const run_request& request, walk_summary& summary) {
    if (request.unmatched_patterns == nullptr) return;
    *request.unmatched_patterns = std::move(summary.unmatched_patterns);
    summary.unmatched_patterns.clear();
}

}  // namespace

bool extracts_files(const run_request& request) {
    return (request.command == 'E' || request.command == 'X') && !request.options.to_standard_output;
}

int run_on_unopened_archive(const run_request& request, oxv::error opened, const std::string& cause, console& streams) {
    const std::unique_ptr<walk_reporter> reporter = choose_reporter(request, streams);
    reporter->archive_opened(request.archive_name, nullptr);
    walk_summary summary;
    summary.damage = opened;
    summary.unmatched_patterns = request.options.patterns;  // none could match
    hand_over_unmatched_patterns(request, summary);
    reporter->walk_ended(summary);
    if (!cause.empty()) streams.complain_about(shown(streams.err(), request.archive_name), cause);
    suggest_salvage(request, opened, streams);
    return exit_status(summary);
}

int run_on_archive(const run_request& request, oxv::archive& archive, oxv::error opened, console& streams) {
    if (opened != oxv::error::none) {
        return run_on_unopened_archive(request, opened, open_failure_cause(archive, opened), streams);
    }
    const std::unique_ptr<walk_reporter> reporter = choose_reporter(request, streams);
    entry_selection selection(request.options.patterns, request.options.excluded);
    reporter->archive_opened(request.archive_name, &archive.archive_header());
    oxv::extraction_directory directory;
    if (extracts_files(request) && !prepare_extraction(request, directory, streams)) return fatal_status;
    // A count from -j, checked by the options: the library takes any.
    (void)archive.set_threads(request.options.threads);
    walk_summary summary =
        walk_entries(archive, selection, command_for(request, directory), *reporter, streams);
    hand_over_unmatched_patterns(request, summary);
    // Nothing more is written where writing failed: standard error says so.
    if (streams.out_failed()) return fatal_status;
    archive.close();
    reporter->walk_ended(summary);
    suggest_salvage(request, summary.damage, streams);
    return exit_status(summary);
}
