#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <optional>
#include <utility>

#include "core/failure.hpp"
#include "decode/entry_decoder.hpp"
#include "format/header_reader.hpp"
#include "format/stream_layer.hpp"
#include "oxv/oxv.hpp"
#include "sink/sinks.hpp"

namespace oxv {

namespace {

// Where the reader stands in the archive.
enum class phase {
    closed,
    at_main_header,  // the main header read, no entry yet
    at_entry_data,   // an entry's header read, its data not
    past_entry_data, // the entry's data read or stepped over
    at_end,          // the end marker read
    failed,          // an error left the archive unreadable
};

// Runs an operation of the reader and turns its failure into the error.
template <typename operation>
error guarded(operation&& run) {
    try {
        run();
        return error::none;
    } catch (const detail::failure_stop& stop) {
        return stop.code;
    } catch (const std::bad_alloc&) {
        return error::out_of_memory;
    }
}

// Read mode on an empty buffer still needs a valid address.
constexpr std::uint8_t no_bytes[1] = {};

}  // namespace

const char* version() { return OXV_VERSION_TEXT; }

struct archive::state {
    std::FILE* stream = nullptr;
    std::optional<detail::header_reader> reader;
    phase where = phase::closed;
    error failure = error::none;
    entry_header main_header;
    entry_header entry;
    // The tables of methods 1-3 carry over from entry to entry.
    detail::decoder_state decoder;
    std::function<void()> progress;

    ~state() { close_stream(); }

    void close_stream() {
        if (stream != nullptr) std::fclose(stream);
        stream = nullptr;
        reader.reset();
    }

    // Keeps the first failure that made the archive unreadable.
    error fail_with(error code) {
        if (code != error::none) {
            failure = code;
            where = phase::failed;
        }
        return code;
    }

    error start(std::FILE* opened) {
        close_stream();
        where = phase::closed;
        failure = error::none;
        decoder = detail::decoder_state{};
        if (opened == nullptr) return error::cannot_open;
        stream = opened;
        reader.emplace(stream);
        const error result = guarded([&] {
            const std::int64_t first = reader->find_first_header();
            if (first < 0) detail::fail(error::not_an_archive);
            detail::seek_stream(stream, first, SEEK_SET);
            if (!reader->read_next_header(main_header, true)) detail::fail(error::invalid_comment_header);
        });
        if (result != error::none) {
            close_stream();
            return result;
        }
        where = phase::at_main_header;
        return error::none;
    }

    // none when the current entry's data may be decoded.
    error ready_to_decode() const {
        if (where == phase::failed) return failure;
        if (where != phase::at_entry_data) return error::misuse;
        return detail::entry_support(entry);
    }

    error decode(byte_sink* sink, crc_check& check) {
        if (const error refused = ready_to_decode(); refused != error::none) return refused;
        detail::entry_source source{stream, entry.compressed_size};
        detail::entry_output output(sink, entry.file_type == 1, &progress);
        where = phase::past_entry_data;
        const error result = fail_with(guarded([&] { detail::decode_entry(decoder, source, entry, output); }));
        if (result != error::none) return result;
        check = crc_check{entry.file_crc, output.crc()};
        return check.ok() ? error::none : error::crc_mismatch;
    }
};

archive::archive() : state_(std::make_unique<state>()) {}
archive::~archive() = default;
archive::archive(archive&& other) noexcept = default;
archive& archive::operator=(archive&& other) noexcept = default;

error archive::open(const std::string& path) {
    try {
        std::FILE* stream = detail::open_stream(path.c_str(), "rb");
        struct stat info;
        if (stream != nullptr && (fstat(fileno(stream), &info) != 0 || S_ISDIR(info.st_mode))) {
            std::fclose(stream);
            stream = nullptr;
        }
        return state_->start(stream);
    } catch (const std::bad_alloc&) {
        return error::out_of_memory;
    }
}

error archive::open_descriptor(int descriptor) {
    const int copy = descriptor < 0 ? -1 : fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    std::FILE* stream = copy < 0 ? nullptr : fdopen(copy, "rb");
    if (copy >= 0 && stream == nullptr) ::close(copy);
    return state_->start(stream);
}

error archive::open_memory(const void* bytes, std::size_t size) {
    if (bytes == nullptr && size > 0) return error::misuse;
    void* const start = const_cast<void*>(size == 0 ? static_cast<const void*>(no_bytes) : bytes);
    return state_->start(fmemopen(start, size, "rb"));
}

void archive::close() {
    state_->close_stream();
    state_->where = phase::closed;
}

bool archive::is_open() const { return state_->where != phase::closed; }

const entry_header& archive::archive_header() const { return state_->main_header; }

const entry_header& archive::entry() const { return state_->entry; }

error archive::next_entry(bool& found) {
    found = false;
    state& s = *state_;
    switch (s.where) {
        case phase::closed: return error::misuse;
        case phase::failed: return s.failure;
        case phase::at_end: return error::none;
        case phase::at_entry_data: s.reader->skip_entry_data(s.entry.compressed_size); break;
        default: break;
    }
    const error result = s.fail_with(guarded([&] { found = s.reader->read_next_header(s.entry, false); }));
    if (result == error::none) s.where = found ? phase::at_entry_data : phase::at_end;
    return result;
}

error archive::entry_support() const {
    if (state_->where != phase::at_entry_data) return error::misuse;
    return detail::entry_support(state_->entry);
}

error archive::skip() {
    state& s = *state_;
    if (s.where == phase::failed) return s.failure;
    if (s.where != phase::at_entry_data) return error::misuse;
    s.reader->skip_entry_data(s.entry.compressed_size);
    s.where = phase::past_entry_data;
    return error::none;
}

error archive::test(crc_check& check) { return state_->decode(nullptr, check); }

error archive::extract(byte_sink& sink, crc_check& check) { return state_->decode(&sink, check); }

error archive::extract_to_descriptor(int descriptor, crc_check& check) {
    if (descriptor < 0) return error::misuse;
    detail::descriptor_sink sink(descriptor);
    return state_->decode(&sink, check);
}

error archive::extract_to_memory(std::vector<std::uint8_t>& bytes, crc_check& check) {
    detail::memory_sink sink(bytes);
    return state_->decode(&sink, check);
}

error archive::extract_to_function(const std::function<bool(const std::uint8_t*, std::size_t)>& receive,
                                   crc_check& check) {
    if (!receive) return error::misuse;
    detail::function_sink sink(receive);
    return state_->decode(&sink, check);
}

error archive::extract_file(const extraction_directory& directory, name_form form, crc_check& check) {
    if (const error refused = state_->ready_to_decode(); refused != error::none) return refused;
    try {
        output_file file;
        const error refused = file.create(directory, extraction_directory::output_name(state_->entry, form));
        if (refused != error::none) return refused;
        const error result = extract_to_descriptor(file.descriptor(), check);
        if (result != error::none && result != error::crc_mismatch) return result;
        const error committed = file.commit(state_->entry);
        return committed != error::none ? committed : result;
    } catch (const std::bad_alloc&) {
        return error::out_of_memory;
    }
}

void archive::set_progress(std::function<void()> progress) { state_->progress = std::move(progress); }

}  // namespace oxv
