// Extraction of an entry to a file below an extraction directory, the same
// on every host: the host's output_file makes the file and names it.
#include <algorithm>
#include <cerrno>
#include <new>
#include <string>

#include "api/archive_state.hpp"
#include "format/resync.hpp"
#include "oxv/oxv.hpp"

namespace oxv {

error archive::state::extract_file(const extraction_directory& directory, const std::string& name,
                                   crc_check& check, const std::function<void()>& created) {
    kept_existing = false;
    if (const error refused = ready_to_decode(); refused != error::none) return refused;
    if (declared_too_large()) return end_too_large();
    try {
        output_file file;
        const auto refuse = [&](error code) {
            const int cause = code == error::cannot_open ? errno : 0;
            return note(code, {code, &entry, name, -1, cause});
        };
        const auto kept_file = [this](const file_identity& identity) {
            return std::binary_search(kept_files.begin(), kept_files.end(), identity);
        };
        if (const error refused = file.create(directory, name, replacing, entry.stamp, kept_file);
            refused != error::none) {
            return refuse(refused);
        }
        if (created) created();
        const error result = decode_to_descriptor(file.descriptor(), check);
        // A failed entry never takes the place of a file that had its name:
        // the pending file goes, and the existing one stays as it was.
        if (result != error::none && file.replaces()) {
            kept_existing = true;
            return result;
        }
        const bool kept = keep_partial && detail::is_data_damage(result);
        if (result != error::none && result != error::crc_mismatch && !kept) return result;
        const error committed = file.commit(entry);
        return committed != error::none ? refuse(committed) : result;
    } catch (const std::bad_alloc&) {
        return fail_with(error::out_of_memory);
    }
}

error archive::extract_file(const extraction_directory& directory, name_form form, crc_check& check,
                            const std::function<void()>& created) {
    return state::call(state_.get(), [&](state& s) {
        try {
            return s.extract_file(directory, extraction_directory::output_name(s.entry, form), check, created);
        } catch (const std::bad_alloc&) {
            return s.fail_with(error::out_of_memory);
        }
    });
}

error archive::extract_file(const extraction_directory& directory, const std::string& name, crc_check& check,
                            const std::function<void()>& created) {
    return state::call(state_.get(), [&](state& s) { return s.extract_file(directory, name, check, created); });
}

}  // namespace oxv
