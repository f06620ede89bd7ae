// The C interface of oxv.h over the classes of oxv.hpp, but for the calls over
// paths, descriptors and extraction directories (posix/c_api_files.cpp). The
// C++ calls return their errors; what could still be thrown here is
// std::bad_alloc (a handle, a name, a buffer), caught at each entry point, and
// whatever a caller's function throws, caught around each call of it, so that
// nothing leaves through the C boundary.
#include "oxv/oxv.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "api/c_handles.hpp"
#include "oxv/oxv.hpp"

using namespace oxv::c_interface;

namespace {

// These checks pin each C error code to the C++ error of the same meaning, so the plain casts in
// to_c and in the entry points below carry a code across unchanged; an error added on one side but
// not the other stops the build here.
static_assert(OXV_OK == int(oxv::error::none) && OXV_CANNOT_OPEN == int(oxv::error::cannot_open) &&
              OXV_NOT_AN_ARCHIVE == int(oxv::error::not_an_archive) &&
              OXV_INVALID_COMMENT_HEADER == int(oxv::error::invalid_comment_header) &&
              OXV_BAD_HEADER == int(oxv::error::bad_header) && OXV_HEADER_CRC == int(oxv::error::header_crc) &&
              OXV_READ_FAILURE == int(oxv::error::read_failure) &&
              OXV_BAD_HUFFMAN_CODE == int(oxv::error::bad_huffman_code) &&
              OXV_OUT_OF_MEMORY == int(oxv::error::out_of_memory) &&
              OXV_WRITE_FAILURE == int(oxv::error::write_failure) &&
              OXV_UNSUPPORTED_VERSION == int(oxv::error::unsupported_version) &&
              OXV_ENCRYPTED == int(oxv::error::encrypted) &&
              OXV_UNSUPPORTED_METHOD == int(oxv::error::unsupported_method) &&
              OXV_UNSUPPORTED_FILE_TYPE == int(oxv::error::unsupported_file_type) &&
              OXV_UNSAFE_PATH == int(oxv::error::unsafe_path) &&
              OXV_OUTPUT_EXISTS == int(oxv::error::output_exists) &&
              OXV_CRC_MISMATCH == int(oxv::error::crc_mismatch) && OXV_MISUSE == int(oxv::error::misuse) &&
              OXV_ENTRY_TOO_LARGE == int(oxv::error::entry_too_large) &&
              OXV_SKIPPED_DAMAGE == int(oxv::error::skipped_damage) &&
              OXV_FURTHER_ARCHIVE == int(oxv::error::further_archive) &&
              OXV_KEPT_FILE == int(oxv::error::kept_file) && OXV_LAST_ERROR == int(oxv::last_error));
// Group values are pinned the same way, which is what lets oxv_error_group cast the C++ group
// straight back to oxv_group.
static_assert(OXV_GROUP_NONE == int(oxv::group::none) &&
              OXV_GROUP_DAMAGED_ARCHIVE == int(oxv::group::damaged_archive) &&
              OXV_GROUP_DAMAGED_DATA == int(oxv::group::damaged_data) &&
              OXV_GROUP_UNSUPPORTED == int(oxv::group::unsupported) && OXV_GROUP_OUTPUT == int(oxv::group::output) &&
              OXV_GROUP_SYSTEM == int(oxv::group::system) && OXV_GROUP_LIMIT == int(oxv::group::limit) &&
              OXV_GROUP_MISUSE == int(oxv::group::misuse) && OXV_LAST_GROUP == int(oxv::last_group));
// The host value and the flag and attribute bits are matched as numbers, so the fields view_of
// copies from a C++ header into an oxv_header mean the same bits to a C caller.
static_assert(OXV_NATIVE_HOST == oxv::native_host && OXV_FLAG_ENCRYPTED == oxv::flag_encrypted &&
              OXV_FLAG_MARK_V == oxv::flag_mark_v && OXV_FLAG_MARK_X == oxv::flag_mark_x &&
              OXV_FLAG_PATH_SLASHES == oxv::flag_path_slashes &&
              OXV_ATTRIBUTE_READ_ONLY == oxv::attribute_read_only &&
              OXV_ATTRIBUTE_HIDDEN == oxv::attribute_hidden && OXV_ATTRIBUTE_SYSTEM == oxv::attribute_system &&
              OXV_ATTRIBUTE_ARCHIVE == oxv::attribute_archive);

// A buffer grown with realloc, so that the caller can own it as plain memory.
// Exhausted memory throws std::bad_alloc, which the archive, like any sink's,
// reports as out_of_memory and keeps as its failure.
struct growing_buffer {
    // growing_buffer never frees this block itself: entry_memory's destructor does, unless
    // hand_over has taken it.
    unsigned char* bytes = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    std::uint64_t most = SIZE_MAX;  // the entry's cap: the buffer never grows past it

    void append(const std::uint8_t* piece, std::size_t count) {
        // size never exceeds capacity, so the subtraction cannot wrap; the buffer grows only when
        // the piece does not fit in the slack.
        if (count > capacity - size) {
            // Grows by at least the piece, the current capacity or 4096 bytes, whichever is
            // largest: with size and capacity both 5000 and a piece of 100, wanted is 10000; a
            // first piece of 10 bytes into an empty buffer asks for 4096.
            std::size_t wanted = size + std::max(count, std::max(capacity, std::size_t(4096)));
            // A sum that wrapped around size_t is smaller than size, and that request could not be
            // met anyway.
            if (wanted < size) throw std::bad_alloc();
            // The clamp trims only the slack: it never goes below size + count, so the whole piece
            // always fits; with most 6000, size 5000 and count 100, wanted drops from 10000 to
            // 6000.
            wanted = std::size_t(std::min<std::uint64_t>(wanted, std::max<std::uint64_t>(size + count, most)));
            // On failure realloc leaves the old block in place, so bytes stays valid and is still
            // freed later.
            void* const grown = std::realloc(bytes, wanted);
            if (grown == nullptr) throw std::bad_alloc();
            bytes = static_cast<unsigned char*>(grown);
            capacity = wanted;
        }
        // An empty piece may come with a null pointer, which memcpy must not be given.
        if (count > 0) std::memcpy(bytes + size, piece, count);
        size += count;
    }
};

// The memory of oxv_archive_extract_to_memory: the size the entry declares,
// allocated at once where the memory allows and decoded into by
// extract_into, which prepares its pages; the bytes the data hold beyond it,
// or all of them where it could not be had, in a buffer grown as they come.
// Freed unless handed over.
class entry_memory {
public:
    entry_memory() = default;
    entry_memory(const entry_memory&) = delete;
    entry_memory& operator=(const entry_memory&) = delete;
    // Either pointer may be null, for which free does nothing; hand_over nulls the pointer it
    // gives away, so that block is not freed twice.
    ~entry_memory() {
        std::free(bytes_);
        std::free(beyond_.bytes);
    }

    oxv::error extract(oxv::archive& reader, std::uint64_t cap, oxv::crc_check& check) {
        // Only for an entry whose data will be decoded: the call refuses
        // the others before it decodes.
        const std::size_t declared = reader.entry_support() == oxv::error::none ? reader.entry().original_size : 0;
        // A cap of 0 means no cap. An entry declaring more than the cap gets no block, and a
        // failed malloc also leaves bytes_ null, so every byte then goes to beyond_: with 1000
        // declared and a cap of 500, nothing is allocated up front.
        bytes_ = declared > 0 && (cap == 0 || declared <= cap) ? static_cast<unsigned char*>(std::malloc(declared))
                                                                 : nullptr;
        const std::size_t room = bytes_ != nullptr ? declared : 0;
        // beyond_ may hold only what the cap leaves after the block: cap 10000 with 4000 declared
        // and allocated gives most 6000, and with no block it gets the whole cap; without a cap,
        // most keeps SIZE_MAX.
        if (cap != 0) beyond_.most = cap > room ? cap - room : 0;
        // extract_into fills the block up to room, counts what it wrote in written_, and passes
        // any later bytes to the lambda; a bad_alloc from append leaves through that callback.
        return reader.extract_into(
            bytes_, room, written_, check,
            [&](const std::uint8_t* piece, std::size_t count) {
                beyond_.append(piece, count);
                return true;
            });
    }

    // The bytes in one block, which the caller frees with oxv_free; null
    // for none.
    unsigned char* hand_over(std::size_t& size) {
        // The total the caller receives: 4000 bytes decoded into the block plus 200 beyond it
        // gives 4200.
        size = written_ + beyond_.size;
        // With no block, every byte is in beyond_, whose block is handed over as it is, slack
        // capacity included.
        if (beyond_.size > 0 && bytes_ == nullptr) return std::exchange(beyond_.bytes, nullptr);
        // Nothing was decoded: the caller gets null and size 0, and any block allocated up front
        // is freed by the destructor.
        if (size == 0) return nullptr;
        // A block that cannot shrink stays as it is.
        void* const joined = std::realloc(bytes_, size);
        // Only a failed enlargement is fatal; the bad_alloc reaches guarded, the old block is
        // still valid, and the destructor frees it.
        if (joined == nullptr && beyond_.size > 0) throw std::bad_alloc();
        if (joined != nullptr) bytes_ = static_cast<unsigned char*>(joined);
        // The overflow bytes go straight after the decoded ones, making one contiguous block.
        if (beyond_.size > 0) std::memcpy(bytes_ + written_, beyond_.bytes, beyond_.size);
        // Nulling bytes_ keeps the destructor from freeing the block the caller now owns.
        return std::exchange(bytes_, nullptr);
    }

private:
    unsigned char* bytes_ = nullptr;
    // Set by extract_into to the number of bytes it placed in bytes_.
    std::size_t written_ = 0;
    growing_buffer beyond_;
};

// A caller's write function as the C++ calls take one: what it throws
// refuses the piece.
std::function<bool(const std::uint8_t*, std::size_t)> receiver(oxv_write_function write, void* context) {
    // write and context are captured by value; a nonzero return accepts the piece, and zero or a
    // throw refuses it.
    return [write, context](const std::uint8_t* piece, std::size_t count) {
        try {
            return write(context, piece, count) != 0;
        } catch (...) {
            return false;
        }
    };
}

// A caller's functions as the archive's byte source.
class function_source final : public oxv::byte_source {
public:
    // The constructor does not check read; oxv_archive_open_functions_ex refuses a null read,
    // while seek and size may be null.
    function_source(oxv_read_function read, oxv_seek_function seek, oxv_size_function size, void* context)
        : read_(read), seek_(seek), size_(size), context_(context) {}

    std::ptrdiff_t read(void* buffer, std::size_t count) override {
        try {
            // A negative return, like the -1 given for a throw, is passed on to the archive
            // unchanged.
            return read_(context_, buffer, count);
        } catch (...) {
            return -1;
        }
    }
    // Only a caller that supplied a seek function is seekable; seek below fails without one.
    bool seekable() const override { return seek_ != nullptr; }
    bool seek(std::int64_t offset) override {
        try {
            // A seek counts as done only when the caller's function returns 0.
            return seek_ != nullptr && seek_(context_, offset) == 0;
        } catch (...) {
            return false;
        }
    }
    std::int64_t size() const override {
        try {
            // -1 stands for an unknown size, both when no size function was given and when it
            // threw.
            return size_ != nullptr ? size_(context_) : -1;
        } catch (...) {
            return -1;
        }
    }

private:
    oxv_read_function read_;
    oxv_seek_function seek_;
    oxv_size_function size_;
    void* context_;
};

}  // namespace

extern "C" {

const char* oxv_error_message(oxv_error code) { return oxv::message(static_cast<oxv::error>(code)); }

const char* oxv_error_name(oxv_error code) { return oxv::error_name(static_cast<oxv::error>(code)); }

const char* oxv_outcome_name(oxv_error code) { return oxv::outcome_name(static_cast<oxv::error>(code)); }

int oxv_error_ends_archive(oxv_error code) { return oxv::ends_archive(static_cast<oxv::error>(code)); }

int oxv_error_is_damage(oxv_error code) { return oxv::is_damage(static_cast<oxv::error>(code)); }

oxv_group oxv_error_group(oxv_error code) {
    return static_cast<oxv_group>(oxv::error_group(static_cast<oxv::error>(code)));
}

const char* oxv_group_name(oxv_group group) { return oxv::group_name(static_cast<oxv::group>(group)); }

const char* oxv_version(void) { return oxv::version(); }

int oxv_version_number(void) { return oxv::version_number(); }

oxv_error oxv_archive_damage(const oxv_archive* archive, oxv_damage* damage) {
    // A busy or null handle and a null out pointer are both misuse, and *damage is then left
    // untouched.
    if (!takes_calls(archive) || damage == nullptr) return OXV_MISUSE;
    const oxv::damage_region& region = archive->reader.damage();
    *damage = oxv_damage{region.offset, region.length, to_c(region.reason), region.reaches_end ? 1 : 0};
    return OXV_OK;
}

int oxv_archive_ends_walk(const oxv_archive* archive, oxv_error code) {
    const auto error = static_cast<oxv::error>(code);
    // Without a handle, the handle-free rule of oxv_error_ends_archive decides; with one, the
    // reader's own rule does.
    return (archive != nullptr ? archive->reader.ends_walk(error) : oxv::ends_archive(error)) ? 1 : 0;
}

oxv_error oxv_archive_open_memory(const void* bytes, size_t size, oxv_archive** archive) {
    return oxv_archive_open_memory_ex(bytes, size, 0, archive);
}

oxv_error oxv_archive_open_memory_ex(const void* bytes, size_t size, unsigned flags, oxv_archive** archive) {
    // arguments_valid is true, so any pointer and size reach open_memory, which decides whether
    // they make an archive.
    return open_archive(archive, true, flags, [&](oxv::archive& reader) { return reader.open_memory(bytes, size); });
}

// From inside a callback the handle is in use by the call that ran it.
void oxv_archive_close(oxv_archive* archive) {
    // A busy or null handle is left open; closing it is refused without any report.
    if (takes_calls(archive)) delete archive;
}

const char* oxv_archive_error_string(const oxv_archive* archive) {
    // A refused handle gives an empty string, never null, so the result can always be printed.
    return takes_calls(archive) ? archive->reader.error_string() : "";
}

int oxv_archive_errno(const oxv_archive* archive) { return takes_calls(archive) ? archive->reader.system_error() : 0; }

const oxv_header* oxv_archive_main_header(const oxv_archive* archive) {
    // The pointer is into the handle and stays valid while the handle lives, but its contents are
    // replaced when a skipped region starts a further archive.
    return takes_calls(archive) ? &archive->main_header : nullptr;
}

oxv_error oxv_archive_next(oxv_archive* archive, int* found) {
    // Checked before handle_call, so a null found is misuse even on a handle that would take the
    // call.
    if (found == nullptr) return OXV_MISUSE;
    return handle_call(archive, [&] {
        bool any = false;
        const oxv::error result = archive->reader.next_entry(any);
        // A region may start a further archive, whose main header replaces
        // the one the view points into.
        if (result == oxv::error::skipped_damage) archive->main_header = view_of(archive->reader.archive_header());
        // An error, or a successful step that found no entry, leaves no current entry, and *found
        // is 0 in both cases.
        archive->has_entry = result == oxv::error::none && any;
        // The view's strings point into the reader's current entry, so the view is rebuilt for
        // each entry found.
        if (archive->has_entry) archive->entry = view_of(archive->reader.entry());
        *found = archive->has_entry;
        return to_c(result);
    });
}

const oxv_header* oxv_archive_entry(const oxv_archive* archive) {
    return takes_calls(archive) && archive->has_entry ? &archive->entry : nullptr;
}

oxv_error oxv_archive_entry_support(const oxv_archive* archive) {
    return takes_calls(archive) ? to_c(archive->reader.entry_support()) : OXV_MISUSE;
}

oxv_error oxv_archive_skip(oxv_archive* archive) {
    // Going through walked, a skip result that ends the walk also clears the current entry.
    return handle_call(archive, [&] { return walked(*archive, archive->reader.skip()); });
}

oxv_error oxv_archive_test(oxv_archive* archive, oxv_crc_check* check) {
    return decode(archive, check, [](oxv::archive& reader, oxv::crc_check& result) { return reader.test(result); });
}

oxv_error oxv_archive_extract_to_memory(oxv_archive* archive, unsigned char** bytes, size_t* size,
                                        oxv_crc_check* check) {
    // Both outputs are checked before anything else, and cleared before decoding, so every failure
    // leaves null and 0.
    if (bytes == nullptr || size == nullptr) return OXV_MISUSE;
    *bytes = nullptr;
    *size = 0;
    // The buffers live only for this call: whatever is not handed over is freed when memory goes
    // out of scope, on every path.
    entry_memory memory;
    return decode(archive, check, [&](oxv::archive& reader, oxv::crc_check& crc) {
        // The handle keeps its own copy of the limit because entry_memory needs it to size its
        // block; 0 means no limit.
        const oxv::error code = memory.extract(reader, archive->entry_size_limit, crc);
        // On a CRC mismatch the bytes are handed over too, so the caller gets the data along with
        // the check that disagrees.
        if (code == oxv::error::none || code == oxv::error::crc_mismatch) *bytes = memory.hand_over(*size);
        return code;
    });
}

oxv_error oxv_archive_extract_into(oxv_archive* archive, void* buffer, size_t size, size_t* written,
                                   oxv_write_function beyond, void* context, oxv_crc_check* check) {
    // written is cleared before the misuse check, so any call with a pointer starts from 0.
    if (written != nullptr) *written = 0;
    if (written == nullptr) return OXV_MISUSE;
    return decode(archive, check, [&](oxv::archive& reader, oxv::crc_check& result) {
        // A null beyond selects the overload that takes no function for the bytes past the buffer.
        if (beyond == nullptr) return reader.extract_into(buffer, size, *written, result);
        return reader.extract_into(buffer, size, *written, result, receiver(beyond, context));
    });
}

oxv_error oxv_archive_extract_to_function(oxv_archive* archive, oxv_write_function write, void* context,
                                          oxv_crc_check* check) {
    if (write == nullptr) return OXV_MISUSE;
    return decode(archive, check, [&](oxv::archive& reader, oxv::crc_check& result) {
        return reader.extract_to_function(receiver(write, context), result);
    });
}

// Frees the blocks this interface allocates with malloc or realloc: those of entry_memory and of
// caller_owned.
void oxv_free(void* bytes) { std::free(bytes); }

void oxv_archive_set_progress(oxv_archive* archive, oxv_progress_function progress, void* context) {
    if (!takes_calls(archive)) return;
    if (progress == nullptr) {
        // A null function clears any progress function set before.
        archive->reader.set_progress({});
        return;
    }
    // Building the std::function may throw bad_alloc; the reader then has no progress function,
    // and the archive ends as out of memory.
    try {
        archive->reader.set_progress([progress, context] {
            try {
                progress(context);
            } catch (...) {
                // A caller's function that throws only loses its own step.
            }
        });
    } catch (const std::bad_alloc&) {
        archive->reader.set_progress({});
        end_for_want_of_memory(*archive);
    }
}

oxv_error oxv_archive_set_threads(oxv_archive* archive, int threads) {
    if (!takes_calls(archive)) return OXV_MISUSE;
    return to_c(archive->reader.set_threads(threads));
}

oxv_error oxv_archive_open_functions(oxv_read_function read, oxv_seek_function seek, oxv_size_function size,
                                     void* context, oxv_archive** archive) {
    return oxv_archive_open_functions_ex(read, seek, size, context, 0, archive);
}

oxv_error oxv_archive_open_functions_ex(oxv_read_function read, oxv_seek_function seek, oxv_size_function size,
                                        void* context, unsigned flags, oxv_archive** archive) {
    // read is the only function a source requires; function_source accepts a null seek or size and
    // reports them as unavailable.
    return open_archive(archive, read != nullptr, flags, [&](oxv::archive& reader) {
        return reader.open_source(std::make_unique<function_source>(read, seek, size, context));
    });
}

oxv_error oxv_archive_read(oxv_archive* archive, void* buffer, size_t size, size_t* got) {
    // got is cleared before the misuse check, so a refused call still leaves 0 behind.
    if (got != nullptr) *got = 0;
    if (got == nullptr) return OXV_MISUSE;
    return handle_call(archive, [&] { return walked(*archive, archive->reader.read(buffer, size, *got)); });
}

oxv_error oxv_archive_test_part(oxv_archive* archive, size_t size, size_t* tested) {
    if (tested != nullptr) *tested = 0;
    if (tested == nullptr) return OXV_MISUSE;
    return handle_call(archive, [&] { return walked(*archive, archive->reader.test_part(size, *tested)); });
}

oxv_error oxv_archive_read_check(const oxv_archive* archive, oxv_crc_check* check) {
    if (!takes_calls(archive) || check == nullptr) return OXV_MISUSE;
    // Copies the stored and the computed value of the last check.
    const oxv::crc_check found = archive->reader.read_check();
    *check = oxv_crc_check{found.stored, found.computed};
    return OXV_OK;
}

}  // extern "C"

namespace {

// A copy of the text with its 0 byte, which the caller frees with oxv_free.
char* caller_owned(const std::string& text) {
    // The extra byte carries the 0 terminator; null on failure, which the caller turns into
    // OXV_OUT_OF_MEMORY.
    char* const copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

extern "C" {

oxv_error oxv_entry_name_utf8(const oxv_header* header, oxv_name_mode mode, oxv_name_form form, char** name) {
    // Cleared first, so every failure, misuse included, leaves *name null.
    if (name != nullptr) *name = nullptr;
    const std::optional<oxv::name_mode> known_mode = to_cpp(mode);
    const std::optional<oxv::name_form> known_form = to_cpp(form);
    // A mode or form outside the known enumerators is misuse, not a fallback.
    if (header == nullptr || name == nullptr || !known_mode || !known_form) return OXV_MISUSE;
    const char* const text = *known_form == oxv::name_form::bare ? header->bare_name : header->stored_name;
    // A header filled by the caller rather than by view_of may hold a null string here.
    if (text == nullptr) return OXV_MISUSE;
    // There is no handle here, so a bad_alloc from the conversion only gives OXV_OUT_OF_MEMORY and
    // ends nothing.
    return guarded([&] {
        *name = caller_owned(oxv::text_utf8(text, *known_mode));
        return *name != nullptr ? OXV_OK : OXV_OUT_OF_MEMORY;
    });
}

uint32_t oxv_crc32(uint32_t crc, const void* bytes, size_t size) { return oxv::crc32(crc, bytes, size); }

struct tm oxv_stamp_to_tm(uint32_t stamp) { return oxv::stamp_to_tm(stamp); }

time_t oxv_stamp_to_time(uint32_t stamp) { return oxv::stamp_to_time(stamp); }

oxv_error oxv_archive_set_replacement(oxv_archive* archive, oxv_replacement policy) {
    const std::optional<oxv::replacement> known = to_cpp(policy);
    // An unknown policy value is misuse and leaves the reader's setting as it was.
    if (!takes_calls(archive) || !known) return OXV_MISUSE;
    archive->reader.set_replacement(*known);
    return OXV_OK;
}

int oxv_archive_kept_existing(const oxv_archive* archive) {
    return takes_calls(archive) && archive->reader.kept_existing() ? 1 : 0;
}

void oxv_archive_set_raw_text(oxv_archive* archive, int raw) {
    if (takes_calls(archive)) archive->reader.set_raw_text(raw != 0);
}

void oxv_archive_set_walk_by_sizes(oxv_archive* archive, int by_sizes) {
    if (takes_calls(archive)) archive->reader.set_walk_by_sizes(by_sizes != 0);
}

void oxv_archive_set_entry_size_limit(oxv_archive* archive, uint64_t most) {
    if (!takes_calls(archive)) return;
    // Kept on the handle as well, for oxv_archive_extract_to_memory to size its block, besides
    // being set on the reader.
    archive->entry_size_limit = most;
    archive->reader.set_entry_size_limit(most);
}

}  // extern "C"
