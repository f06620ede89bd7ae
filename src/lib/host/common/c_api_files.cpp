// The C interface's calls over paths, descriptors and extraction
// directories, the part of oxv.h over the host: the same for every host.
#include <memory>
#include <optional>

#include "api/c_handles.hpp"
#include "oxv/oxv.h"
#include "oxv/oxv.hpp"

// Owns the C++ extraction directory behind the opaque C handle; oxv_directory_open allocates it
// and oxv_directory_close deletes it.
struct oxv_directory {
    oxv::extraction_directory directory;
};

using namespace oxv::c_interface;

extern "C" {

oxv_error oxv_archive_open(const char* path, oxv_archive** archive) { return oxv_archive_open_ex(path, 0, archive); }

oxv_error oxv_archive_open_ex(const char* path, unsigned flags, oxv_archive** archive) {
    // The validity flag is false only for a null path; the descriptor variant always passes true.
    return open_archive(archive, path != nullptr, flags, [&](oxv::archive& reader) { return reader.open(path); });
}

oxv_error oxv_archive_open_salvaging(const char* path, int keep_partial, oxv_archive** archive) {
    // Salvaging is always requested; any non-zero keep_partial also adds OXV_OPEN_KEEP_PARTIAL.
    const unsigned keep = keep_partial != 0 ? OXV_OPEN_KEEP_PARTIAL : 0;
    return oxv_archive_open_ex(path, OXV_OPEN_SALVAGE | keep, archive);
}

oxv_error oxv_archive_open_descriptor(int descriptor, oxv_archive** archive) {
    return oxv_archive_open_descriptor_ex(descriptor, 0, archive);
}

oxv_error oxv_archive_open_descriptor_ex(int descriptor, unsigned flags, oxv_archive** archive) {
    // A negative descriptor is not refused here: open_descriptor reports it as a failed open with
    // EBADF.
    return open_archive(archive, true, flags,
                        [&](oxv::archive& reader) { return reader.open_descriptor(descriptor); });
}

oxv_error oxv_archive_output_name(oxv_archive* archive, oxv_name_form form, const char** name) {
    const std::optional<oxv::name_form> known = to_cpp(form);
    // An unknown form, a null out-pointer, an archive refusing calls or one with no current entry
    // is misuse, found before any name is built.
    if (!takes_calls(archive) || name == nullptr || !archive->has_entry || !known) return OXV_MISUSE;
    return guarded([&] {
        // The name is kept in the handle so the pointer handed out stays valid until output_name
        // is next rewritten; the caller does not own it.
        archive->output_name = oxv::extraction_directory::output_name(archive->reader.entry(), *known);
        *name = archive->output_name.c_str();
        return OXV_OK;
    });
}

oxv_error oxv_archive_extract_to_descriptor(oxv_archive* archive, int descriptor, oxv_crc_check* check) {
    return decode(archive, check, [&](oxv::archive& reader, oxv::crc_check& result) {
        return reader.extract_to_descriptor(descriptor, result);
    });
}

oxv_error oxv_archive_extract_file(oxv_archive* archive, const oxv_directory* directory, oxv_name_form form,
                                   oxv_crc_check* check) {
    const std::optional<oxv::name_form> known = to_cpp(form);
    // Only directory and form are checked here; the archive and check go to decode.
    if (directory == nullptr || !known) return OXV_MISUSE;
    return decode(archive, check, [&](oxv::archive& reader, oxv::crc_check& result) {
        return reader.extract_file(directory->directory, *known, result);
    });
}

oxv_error oxv_directory_open(const char* path, oxv_directory** directory) {
    // Cleared first, so every failure with a usable out-pointer leaves it null.
    if (directory != nullptr) *directory = nullptr;
    if (path == nullptr || directory == nullptr) return OXV_MISUSE;
    return guarded([&] {
        auto handle = std::make_unique<oxv_directory>();
        const oxv::error result = handle->directory.open(path);
        // Ownership passes to the caller only on success; otherwise the unique_ptr frees the
        // handle.
        if (result == oxv::error::none) *directory = handle.release();
        return to_c(result);
    });
}

// Deleting null does nothing; the directory's destructor closes its descriptor.
void oxv_directory_close(oxv_directory* directory) { delete directory; }

void oxv_directory_create_missing(oxv_directory* directory, int create) {
    if (directory != nullptr) directory->directory.create_missing_directories(create != 0);
}

oxv_error oxv_directory_check(const oxv_directory* directory, const char* name) {
    if (directory == nullptr || name == nullptr) return OXV_MISUSE;
    return guarded([&] { return to_c(directory->directory.check(name)); });
}

}  // extern "C"
