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
#include "api/lookahead.hpp"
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

using detail::guarded;

// Archives are read a header and an entry after another, seeking back over
// the little a decoder read ahead: a buffer of many small entries serves them
// with one read where the file's block size would take two or more each.
constexpr std::size_t file_buffer_size = 65536;

enum class stream_kind { file, memory };

}  // namespace

struct archive::state {
    std::FILE* stream = nullptr;
    char file_buffer[file_buffer_size];  // the buffer of a file stream
    std::optional<detail::header_reader> reader;
    phase where = phase::closed;
    error failure = error::none;
    entry_header main_header;
    entry_header entry;
    // The tables of methods 1-3 carry over from entry to entry.
    detail::decoder_state decoder;
    // The tables as the last decode ahead that read a block header left them:
    // they stand for the decoder's, but for the small codes' tree nodes, until
    // the walk decodes an entry itself. Taken over only then, they stay in the
    // cache of the thread that made them while the walk goes past a run of
    // entries decoded ahead. The few small nodes each decode gave out go over
    // the decoder's at once.
    std::unique_ptr<detail::decoder_state> tables_ahead;
    std::function<void()> progress;
    // An archive in memory, for the lookahead.
    const std::uint8_t* memory = nullptr;
    std::size_t memory_size = 0;
    std::int64_t entry_offset = -1;  // where the current entry's header starts
    std::int64_t data_offset = -1;   // where its data start
    decoded_entry offered;           // the current entry decoded ahead, proved

    ~state() { close_stream(); }

    void close_stream() {
        if (stream != nullptr) std::fclose(stream);
        stream = nullptr;
        reader.reset();
    }

    // Before the stream's first read; the stream before it is closed, so its
    // buffer is free.
    void buffer_file_stream() { std::setvbuf(stream, file_buffer, _IOFBF, file_buffer_size); }

    // Keeps the first failure that made the archive unreadable.
    error fail_with(error code) {
        if (code != error::none) {
            failure = code;
            where = phase::failed;
        }
        return code;
    }

    error start(std::FILE* opened, stream_kind kind) {
        close_stream();
        where = phase::closed;
        failure = error::none;
        decoder = detail::decoder_state{};
        tables_ahead.reset();
        memory = nullptr;
        memory_size = 0;
        if (opened == nullptr) return error::cannot_open;
        stream = opened;
        if (kind == stream_kind::file) buffer_file_stream();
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
        decoded_entry ahead = std::move(offered);
        if (ahead.contents_ && (sink == nullptr || ahead.contents_->output_kept)) {
            return take_decoded(*ahead.contents_, sink, check);
        }
        take_tables_ahead();
        detail::entry_source source{stream, entry.compressed_size};
        detail::entry_output output(sink, entry.file_type == 1, &progress);
        where = phase::past_entry_data;
        const error result = fail_with(guarded([&] { detail::decode_entry(decoder, source, entry, output); }));
        if (result != error::none) return result;
        return verdict(output.crc(), check);
    }

    error verdict(std::uint32_t crc, crc_check& check) const {
        check = crc_check{entry.file_crc, crc};
        return check.ok() ? error::none : error::crc_mismatch;
    }

    // A decode ahead that read a block header, proved, wrote every table a
    // later entry can reach but the small codes' nodes (detail::table_writes).
    void take_tables_ahead() {
        if (!tables_ahead) return;
        detail::take_tables_ahead(decoder, *tables_ahead);
        tables_ahead.reset();
    }

    // Delivers an entry decoded ahead as its decoding would: the output
    // between the same progress steps, then the walk past the entry's data
    // with the tables as the entry leaves them.
    error take_decoded(decoded_entry::contents& decoded, byte_sink* sink, crc_check& check) {
        where = phase::past_entry_data;
        const error result = fail_with(guarded([&] {
            std::size_t delivered = 0;
            const auto deliver_to = [&](std::size_t end) {
                const std::uint8_t* const from = decoded.output.data() + delivered;
                if (sink != nullptr && end > delivered && !sink->write(from, end - delivered))
                    detail::fail(error::write_failure);
                delivered = end;
            };
            for (const std::size_t position : decoded.step_positions) {
                deliver_to(position);
                if (progress) progress();
            }
            deliver_to(decoded.output.size());
            if (detail::seek_stream(stream, data_offset + entry.compressed_size, SEEK_SET) != 0)
                detail::fail(error::read_failure);
            if (decoded.tables->writes.codes_read) {
                detail::take_small_nodes(decoder, *decoded.tables);
                tables_ahead = std::move(decoded.tables);
            }
        }));
        return result != error::none ? result : verdict(decoded.crc, check);
    }

    // Whether a decode ahead stands for the current entry: read at its
    // offset, with the same fields.
    bool stands_for_entry(const decoded_entry::contents& decoded) const {
        const entry_header& ahead = decoded.header;
        return where == phase::at_entry_data && entry_offset >= 0 && decoded.offset == entry_offset &&
               ahead.compressed_size == entry.compressed_size && ahead.original_size == entry.original_size &&
               ahead.file_crc == entry.file_crc && ahead.method == entry.method &&
               ahead.file_type == entry.file_type && ahead.flags == entry.flags;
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
        return state_->start(stream, stream_kind::file);
    } catch (const std::bad_alloc&) {
        return error::out_of_memory;
    }
}

error archive::open_descriptor(int descriptor) {
    const int copy = descriptor < 0 ? -1 : fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    std::FILE* stream = copy < 0 ? nullptr : fdopen(copy, "rb");
    if (copy >= 0 && stream == nullptr) ::close(copy);
    return state_->start(stream, stream_kind::file);
}

error archive::open_memory(const void* bytes, std::size_t size) {
    if (bytes == nullptr && size > 0) return error::misuse;
    const error result = state_->start(detail::open_memory_stream(bytes, size), stream_kind::memory);
    state_->memory = static_cast<const std::uint8_t*>(bytes);
    state_->memory_size = size;
    return result;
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
    s.offered = decoded_entry{};
    const error result = s.fail_with(guarded([&] {
        s.entry_offset = detail::tell_stream(s.stream);
        found = s.reader->read_next_header(s.entry, false);
        s.data_offset = detail::tell_stream(s.stream);
    }));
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
    s.offered = decoded_entry{};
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

std::int64_t archive::entry_offset() const {
    return state_->where == phase::at_entry_data || state_->where == phase::past_entry_data ? state_->entry_offset
                                                                                            : -1;
}

std::int64_t archive::following_offset() const {
    const std::int64_t data = entry_offset() < 0 ? -1 : state_->data_offset;
    return data < 0 ? -1 : data + state_->entry.compressed_size;
}

archive_lookahead archive::lookahead() const {
    archive_lookahead lookahead;
    const state& s = *state_;
    if (s.where == phase::closed || s.where == phase::failed) return lookahead;
    try {
        auto source = std::make_shared<archive_lookahead::source>();
        source->memory = s.memory;
        source->memory_size = s.memory_size;
        if (s.memory == nullptr) {
            const int descriptor = fileno(s.stream);
            struct stat info;
            if (descriptor < 0 || fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) return lookahead;
            source->descriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
            if (source->descriptor < 0) return lookahead;
        }
        lookahead.source_ = std::move(source);
    } catch (const std::bad_alloc&) {
    }
    return lookahead;
}

bool archive::offer(decoded_entry&& decoded) {
    state& s = *state_;
    s.offered = decoded_entry{};
    if (!decoded.proved() || !s.stands_for_entry(*decoded.contents_)) return false;
    s.offered = std::move(decoded);
    return true;
}

void archive::set_progress(std::function<void()> progress) { state_->progress = std::move(progress); }

}  // namespace oxv
