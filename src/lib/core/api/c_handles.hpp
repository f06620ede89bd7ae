// The C interface's archive handle, and what its entry points share: the
// portable ones (api/c_api.cpp) and those over paths, descriptors and
// extraction directories (posix/c_api_files.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "api/archive_access.hpp"
#include "oxv/oxv.h"
#include "oxv/oxv.hpp"

struct oxv_archive {
    oxv::archive reader;
    oxv_header main_header{};
    oxv_header entry{};
    bool has_entry = false;
    std::string output_name;
    std::uint64_t entry_size_limit = 0;
    // One of the handle's calls is running: its callbacks must not call the
    // handle, which refuses them and changes nothing (see oxv_archive_close).
    bool in_call = false;
};

namespace oxv::c_interface {

inline oxv_error to_c(oxv::error code) { return static_cast<oxv_error>(code); }

// A C caller may pass any int as an enum value: one without an enumerator
// converts to none.
inline std::optional<oxv::name_form> to_cpp(oxv_name_form form) {
    switch (static_cast<int>(form)) {
        case OXV_NAME_BARE: return oxv::name_form::bare;
        case OXV_NAME_STORED_PATH: return oxv::name_form::stored_path;
        default: return std::nullopt;
    }
}

inline std::optional<oxv::name_mode> to_cpp(oxv_name_mode mode) {
    switch (static_cast<int>(mode)) {
        case OXV_NAME_MODE_AUTO: return oxv::name_mode::automatic;
        case OXV_NAME_MODE_CP437: return oxv::name_mode::cp437;
        case OXV_NAME_MODE_UTF8: return oxv::name_mode::utf8;
        case OXV_NAME_MODE_RAW: return oxv::name_mode::raw;
        default: return std::nullopt;
    }
}

inline std::optional<oxv::replacement> to_cpp(oxv_replacement policy) {
    switch (static_cast<int>(policy)) {
        case OXV_REPLACE_NEVER: return oxv::replacement::never;
        case OXV_REPLACE_ALWAYS: return oxv::replacement::always;
        case OXV_REPLACE_OLDER: return oxv::replacement::older;
        default: return std::nullopt;
    }
}

// The C view of a header; its strings point into the C++ header's.
inline oxv_header view_of(const oxv::entry_header& header) {
    return oxv_header{header.basic_size,      header.first_size,    header.maker_version,
                      header.needed_version,  header.host_os,       header.flags,
                      header.method,          header.file_type,     header.stamp,
                      header.compressed_size, header.original_size, header.file_crc,
                      header.name_offset,     header.access_mode,   header.host_data,
                      header.stored_name.c_str(), header.bare_name().data(), header.comment.c_str()};
}

template <typename operation>
oxv_error guarded(operation&& run) noexcept {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        return OXV_OUT_OF_MEMORY;
    }
}

// Whether the handle takes a call: a null one does not, nor one whose own
// callback calls it while a call of it runs.
inline bool takes_calls(const oxv_archive* archive) { return archive != nullptr && !archive->in_call; }

// Out of memory ends the archive whichever call it struck: a decode's own,
// or that of what the C interface makes around it (a name, a buffer), as
// oxv_error_ends_archive tells the caller.
inline void end_for_want_of_memory(oxv_archive& archive) {
    oxv::detail::archive_access::end_with(archive.reader, oxv::error::out_of_memory);
    archive.has_entry = false;
}

// Runs one call on the handle, marked as running meanwhile; OXV_MISUSE,
// with nothing changed, where the handle takes no call.
template <typename calling>
oxv_error handle_call(oxv_archive* archive, calling&& run) noexcept {
    if (!takes_calls(archive)) return OXV_MISUSE;
    archive->in_call = true;
    const oxv_error result = guarded(std::forward<calling>(run));
    if (result == OXV_OUT_OF_MEMORY) end_for_want_of_memory(*archive);
    archive->in_call = false;
    return result;
}

// Opens with the flags of the _ex opens set on the reader first, since
// salvage mode decides how the main header is looked for. A flag bit the
// library does not know is misuse, as it may ask for a mode this release
// lacks. Clears the out pointer first, so that every failure, a misuse
// included, leaves it null.
template <typename opener>
oxv_error open_archive(oxv_archive** archive, bool arguments_valid, unsigned flags, opener&& open) noexcept {
    constexpr unsigned known_flags = OXV_OPEN_SALVAGE | OXV_OPEN_KEEP_PARTIAL;
    if (archive != nullptr) *archive = nullptr;
    if (archive == nullptr || !arguments_valid || (flags & ~known_flags) != 0) return OXV_MISUSE;
    return guarded([&] {
        auto handle = std::make_unique<oxv_archive>();
        handle->reader.set_salvage((flags & OXV_OPEN_SALVAGE) != 0);
        handle->reader.set_keep_partial((flags & OXV_OPEN_KEEP_PARTIAL) != 0);
        const oxv::error result = open(handle->reader);
        if (result != oxv::error::none) return to_c(result);
        handle->main_header = view_of(handle->reader.archive_header());
        *archive = handle.release();
        return OXV_OK;
    });
}

// Passes a result on; one that ends the walk leaves no current entry.
inline oxv_error walked(oxv_archive& archive, oxv::error code) {
    if (archive.reader.ends_walk(code)) archive.has_entry = false;
    return to_c(code);
}

// Runs one of the C++ decoding calls and copies its check out.
template <typename decoding>
oxv_error decode(oxv_archive* archive, oxv_crc_check* check, decoding&& run) noexcept {
    return handle_call(archive, [&] {
        oxv::crc_check result;
        const oxv::error code = run(archive->reader, result);
        if (check != nullptr) *check = oxv_crc_check{result.stored, result.computed};
        return walked(*archive, code);
    });
}

}  // namespace oxv::c_interface
