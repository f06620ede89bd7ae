#include "entry_commands.hpp"

#include <string>

namespace {

// Steps over the current entry's data. A failure to do so ends the archive
// there, and the walk's next step ends the walk with it.
void step_over(oxv::archive& archive) { static_cast<void>(archive.skip()); }

// Tells the refusal and steps over the entry's data.
entry_outcome skip_entry(oxv::archive& archive, walk_reporter& reporter, const entry_at& entry, oxv::error cause,
                         bool failed) {
    const entry_at refused{entry.header, entry.output_name, {}, archive.system_error()};
    reporter.entry_refused(refused, cause);
    step_over(archive);
    return {.failed = failed};
}

// Under --salvage the damage of an entry's data fails that entry alone.
bool damaged_entry(const oxv::archive& archive, oxv::error decoded) {
    return oxv::is_damage(decoded) && !archive.ends_walk(decoded);
}

// A decode gets its verdict unless its error ends the walk, as the library
// says in the archive's mode: a CRC error, a damaged entry under --salvage
// and one larger than --max-size, whose data the library stepped over. An
// error that ends the walk is told by the walk's end, at its next step.
entry_outcome checked_entry(const oxv::archive& archive, walk_reporter& reporter, const entry_at& entry,
                            oxv::error decoded, const oxv::crc_check& check) {
    if (archive.ends_walk(decoded)) return {};
    reporter.entry_checked({entry.header, entry.output_name, check, 0, entry.kept_existing}, decoded);
    return {.counted = true, .failed = decoded != oxv::error::none};
}

}  // namespace

entry_outcome list_entry(oxv::archive& archive, walk_reporter& reporter) {
    reporter.entry_listed(archive.entry());
    step_over(archive);
    return {.counted = true};
}

// An entry that cannot be decoded was asked for and could not be handled: it
// counts like a CRC error, so that the run does not end as a success.
entry_outcome test_entry(oxv::archive& archive, walk_reporter& reporter) {
    const entry_at entry{archive.entry(), {}};
    if (const oxv::error reason = archive.entry_support(); reason != oxv::error::none) {
        return skip_entry(archive, reporter, entry, reason, true);
    }
    reporter.entry_started(entry);
    oxv::crc_check check;
    const oxv::error tested = archive.test(check);
    return checked_entry(archive, reporter, entry, tested, check);
}

entry_outcome write_entry_to(int descriptor, oxv::archive& archive, oxv::name_form form, walk_reporter& reporter) {
    const std::string name = oxv::extraction_directory::output_name(archive.entry(), form);
    const entry_at entry{archive.entry(), name};
    if (const oxv::error reason = archive.entry_support(); reason != oxv::error::none) {
        return skip_entry(archive, reporter, entry, reason, true);
    }
    reporter.entry_started(entry);
    oxv::crc_check check;
    const oxv::error written = archive.extract_to_descriptor(descriptor, check);
    return checked_entry(archive, reporter, entry, written, check);
}

// Under E the bare name from name_offset on (empty when name_offset lies past
// the end); under X the whole stored path. Either way as a host path below the
// directory, named as it is created. A name that exists is left as it is, and
// is no error; one of the run's archives, which -o or -u would have replaced,
// is left as it is too, and is one.
entry_outcome extract_entry(oxv::archive& archive, const oxv::extraction_directory& directory, oxv::name_form form,
                            bool keeps_partial, walk_reporter& reporter, const oxv::output_naming& naming) {
    const oxv::entry_header& header = archive.entry();
    const std::string name = oxv::extraction_directory::output_name(header, form, naming);
    const entry_at entry{header, name};
    if (const oxv::error reason = archive.entry_support(); reason != oxv::error::none) {
        return skip_entry(archive, reporter, entry, reason, true);
    }
    bool created = false;
    oxv::crc_check check;
    const oxv::error result = archive.extract_file(directory, name, check, [&] {
        created = true;
        reporter.entry_started(entry);
    });
    const entry_at failed_file{header, name, {}, result == oxv::error::cannot_open ? archive.system_error() : 0};
    if (!created && result == oxv::error::entry_too_large) {  // declared larger: nothing was made
        reporter.entry_started(entry);
        return checked_entry(archive, reporter, entry, result, check);
    }
    if (!created) {
        const bool exists = result == oxv::error::output_exists;
        const bool name_refused = oxv::error_group(result) == oxv::group::output;
        return skip_entry(archive, reporter, failed_file, name_refused ? result : oxv::error::cannot_open, !exists);
    }
    // The name may have appeared while the entry was decoded; it stays as it is.
    if (result == oxv::error::cannot_open) {
        reporter.entry_checked({header, name, check, archive.system_error()}, oxv::error::cannot_open);
        return {.failed = true};
    }
    if (archive.kept_existing()) {
        const entry_at kept{header, name, {}, 0, true};
        return checked_entry(archive, reporter, kept, result, check);
    }
    if (damaged_entry(archive, result) && keeps_partial) {
        reporter.entry_kept_partial(entry, result);
        return {.counted = true, .failed = true};
    }
    return checked_entry(archive, reporter, entry, result, check);
}
