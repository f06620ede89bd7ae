#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "ahead/proof.hpp"
#include "ahead/scheduler.hpp"
#include "api/descriptor_source.hpp"
#include "core/failure.hpp"
#include "decode/entry_decoder.hpp"
#include "format/archive_input.hpp"
#include "format/header_reader.hpp"
#include "oxv/oxv.hpp"
#include "sink/sinks.hpp"

namespace oxv {

namespace {

// Where the reader stands in the archive.
enum class phase {
    closed,
    at_main_header,   // the main header read, no entry yet
    at_entry_data,    // an entry's header read, its data not
    reading_data,     // the entry's data being read through archive::read
    past_entry_data,  // the entry's data read or stepped over
    at_end,           // the end marker read
    failed,           // an error left the archive unreadable
};

using detail::guarded;

// What a moved-from archive shows.
const entry_header& no_header() {
    static const entry_header none;
    return none;
}

// Appends what an entry's decoding emits, for archive::read to hand out.
class pending_bytes final : public byte_sink {
public:
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        bytes_.insert(bytes_.end(), bytes, bytes + count);
        return true;
    }

    bool empty() const { return taken_ == bytes_.size(); }

    // Copies up to size bytes out; returns how many.
    std::size_t take(void* into, std::size_t size) {
        const std::size_t count = std::min(size, bytes_.size() - taken_);
        std::memcpy(into, bytes_.data() + taken_, count);
        taken_ += count;
        if (empty()) {
            bytes_.clear();
            taken_ = 0;
        }
        return count;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t taken_ = 0;
};

// An entry's decoding that archive::read drives a piece at a time.
struct pulled_entry {
    detail::entry_source source;
    pending_bytes pending;
    detail::entry_output output;
    detail::entry_decoding decoding;
    bool complete = false;

    pulled_entry(detail::decoder_state& state, detail::archive_input& input, const entry_header& header,
                 const std::function<void()>* progress)
        : source{&input, header.compressed_size},
          output(&pending, header.file_type == 1, progress),
          decoding(state, source, header, output) {}
};

// Marks the archive's data as being read for as long as it lives: a call
// made meanwhile from a sink or a progress function is misuse.
class delivery_guard {
public:
    explicit delivery_guard(bool& delivering) : delivering_(delivering) { delivering_ = true; }
    ~delivery_guard() { delivering_ = false; }
    delivery_guard(const delivery_guard&) = delete;
    delivery_guard& operator=(const delivery_guard&) = delete;

private:
    bool& delivering_;
};

}  // namespace

struct archive::state {
    std::optional<detail::archive_input> input;
    std::optional<detail::header_reader> reader;
    phase where = phase::closed;
    error failure = error::none;
    bool delivering = false;  // a decode is handing out bytes or progress steps
    entry_header main_header;
    entry_header entry;
    // The tables of methods 1-3 carry over from entry to entry.
    detail::decoder_state decoder;
    // Those the last decode ahead that read a block header left, which stand
    // for the decoder's until the walk decodes an entry itself.
    detail::tables_taken_over tables_ahead;
    std::function<void()> progress;
    // Where decodes ahead read the archive's bytes by offset: memory, or a
    // regular file's descriptor from a file offset on.
    const std::uint8_t* memory = nullptr;
    std::size_t memory_size = 0;
    int file_descriptor = -1;
    std::int64_t file_base = 0;
    std::int64_t entry_offset = -1;  // where the current entry's header starts
    std::int64_t data_offset = -1;   // where its data start
    int threads_setting = 0;         // as set_threads was given it
    // Made at the first decode of an archive that can be read by offset, with
    // more than one thread to decode with.
    std::unique_ptr<detail::ahead_scheduler> scheduler;
    bool scheduler_tried = false;
    // In builds with OXV_VERIFY_AHEAD, for an archive read by offset.
    std::unique_ptr<detail::walk_verifier> verifier;
    std::unique_ptr<pulled_entry> pulled;

    void close_input() {
        scheduler.reset();
        scheduler_tried = false;
        pulled.reset();
        reader.reset();
        input.reset();
        where = phase::closed;
    }

    // Keeps the first failure that made the archive unreadable.
    error fail_with(error code) {
        if (code != error::none) {
            failure = code;
            where = phase::failed;
            pulled.reset();
        }
        return code;
    }

    // Opens the input the caller's function places and reads the main header.
    template <typename placing>
    error start(placing&& place_input) {
        if (delivering) return error::misuse;
        close_input();
        failure = error::none;
        decoder = detail::decoder_state{};
        tables_ahead.clear();
        memory = nullptr;
        memory_size = 0;
        file_descriptor = -1;
        file_base = 0;
        verifier.reset();
        const error result = guarded([&] {
            place_input();
            reader.emplace(*input);
            const std::int64_t first = reader->find_first_header();
            if (first < 0) detail::fail(error::not_an_archive);
            if (!input->seek(first)) detail::fail(error::read_failure);
            if (!reader->read_next_header(main_header, true)) detail::fail(error::invalid_comment_header);
        });
        if (result != error::none) {
            close_input();
            return result;
        }
        where = phase::at_main_header;
        return error::none;
    }

    error start_from_source(std::unique_ptr<byte_source> source) {
        if (!source) return error::misuse;
        return start([&] { input.emplace(std::move(source)); });
    }

    // Reads from the descriptor, which it takes over.
    error start_from_descriptor(int descriptor) {
        if (descriptor < 0) return error::cannot_open;
        std::unique_ptr<detail::descriptor_source> source;
        try {
            source = std::make_unique<detail::descriptor_source>(descriptor);
        } catch (const std::bad_alloc&) {
            ::close(descriptor);
            return error::out_of_memory;
        }
        const bool by_offset = source->regular_file() && source->seekable();
        const int kept_descriptor = source->descriptor();
        const std::int64_t base = source->base();
        const error result = start_from_source(std::move(source));
        if (result == error::none && by_offset) {
            file_descriptor = kept_descriptor;
            file_base = base;
        }
        return result;
    }

    // Steps over what is left of the current entry's data.
    void step_over_entry_data() {
        pulled.reset();
        if (!input->seek(data_offset + std::int64_t(entry.compressed_size))) detail::fail(error::read_failure);
    }

    // none when the current entry's data may be decoded.
    error ready_to_decode() const {
        if (where == phase::failed) return failure;
        if (where != phase::at_entry_data || delivering) return error::misuse;
        return detail::entry_support(entry);
    }

    error decode(byte_sink* sink, crc_check& check) {
        if (const error refused = ready_to_decode(); refused != error::none) return refused;
        const delivery_guard guard(delivering);
        const bool needs_output = sink != nullptr;
        if (const auto ahead = decoded_ahead(needs_output)) {
            if constexpr (detail::verifying_ahead) {
                if (const auto expected = as_one_thread(true)) {
                    detail::walk_verifier::check_taken(*ahead, *expected, following_data());
                }
            }
            return take_decoded(*ahead, sink, check);
        }
        tables_ahead.bring_up_to_date(decoder);
        detail::entry_source source{&*input, entry.compressed_size};
        detail::entry_output output(sink, entry.file_type == 1, &progress);
        where = phase::past_entry_data;
        const error result = fail_with(guarded([&] { detail::decode_entry(decoder, source, entry, output); }));
        if constexpr (detail::verifying_ahead) {
            const std::int64_t end = input->position();
            if (const auto expected = as_one_thread(false)) {
                detail::walk_verifier::check_walked(entry, *expected, result, output.crc(), end);
            }
        }
        if (result != error::none) return result;
        return verdict(output.crc(), check);
    }

    std::int64_t following_data() const { return data_offset + entry.compressed_size; }

    // The current entry's decode as one thread makes it, its bytes kept when
    // keep_bytes, for an archive that may decode ahead in a build that checks
    // them. Made after the walk's own decode, so that the walk's progress
    // steps come when they would.
    std::optional<detail::walk_verifier::outcome> as_one_thread(bool keep_bytes) {
        if (memory == nullptr && file_descriptor < 0) return std::nullopt;
        if (!verifier) verifier = std::make_unique<detail::walk_verifier>();
        return verifier->decode_as_one_thread(*input, entry, data_offset, keep_bytes);
    }

    // The current entry as a worker decoded it ahead of the walk, where the
    // proof lets it stand for the walk's decode; null otherwise.
    std::unique_ptr<detail::decoded_ahead> decoded_ahead(bool needs_output) {
        if (!scheduler_tried) start_scheduler();
        if (!scheduler) return nullptr;
        std::unique_ptr<detail::decoded_ahead> ahead = scheduler->reach(entry, entry_offset, following_data(), needs_output);
        if (!ahead || !detail::stands_for(*ahead, entry_offset, entry, needs_output)) return nullptr;
        return ahead;
    }

    // Decodes ahead go where the archive can be read by offset and there is
    // more than one thread to decode with; never for a caller's source.
    void start_scheduler() {
        scheduler_tried = true;
        const int threads = detail::threads_for_setting(threads_setting);
        if (threads < 2 || (memory == nullptr && file_descriptor < 0)) return;
        try {
            auto reader = memory != nullptr ? std::make_unique<detail::positional_reader>(memory, memory_size)
                                            : std::make_unique<detail::positional_reader>(file_descriptor, file_base);
            if (reader->is_open()) {
                scheduler = std::make_unique<detail::ahead_scheduler>(std::move(reader), threads, threads_setting == 0);
            }
        } catch (const std::bad_alloc&) {
            // Without a scheduler the walk decodes every entry itself.
        }
    }

    // Hands out the next decoded bytes of the current entry; none with got
    // 0 once they are all out and the CRC matched.
    error read(void* buffer, std::size_t size, std::size_t& got) {
        got = 0;
        if (where == phase::at_entry_data) {
            if (const error refused = ready_to_decode(); refused != error::none) return refused;
            if (const error failed = start_pull(); failed != error::none) return failed;
        }
        if (where == phase::failed) return failure;
        if (where != phase::reading_data || delivering || buffer == nullptr || size == 0) return error::misuse;
        const delivery_guard guard(delivering);
        const error result = fail_with(guarded([&] {
            while (pulled->pending.empty() && !pulled->complete) pulled->complete = !pulled->decoding.step();
        }));
        if (result != error::none) return result;
        got = pulled->pending.take(buffer, size);
        if (got > 0) return error::none;
        const std::uint32_t crc = pulled->output.crc();
        pulled.reset();
        where = phase::past_entry_data;
        crc_check check;
        return verdict(crc, check);
    }

    error start_pull() {
        const delivery_guard guard(delivering);
        if constexpr (detail::verifying_ahead) as_one_thread(false);
        tables_ahead.bring_up_to_date(decoder);
        where = phase::reading_data;
        return fail_with(
            guarded([&] { pulled = std::make_unique<pulled_entry>(decoder, *input, entry, &progress); }));
    }

    error verdict(std::uint32_t crc, crc_check& check) const {
        check = crc_check{entry.file_crc, crc};
        return check.ok() ? error::none : error::crc_mismatch;
    }

    // Delivers an entry decoded ahead as its decoding would: the output
    // between the same progress steps, then the walk past the entry's data
    // with the tables as the entry leaves them.
    error take_decoded(detail::decoded_ahead& decoded, byte_sink* sink, crc_check& check) {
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
            step_over_entry_data();
            tables_ahead.take(decoder, std::move(decoded.tables));
        }));
        return result != error::none ? result : verdict(decoded.crc, check);
    }

    error next_entry(bool& found) {
        found = false;
        if (delivering) return error::misuse;
        switch (where) {
            case phase::closed: return error::misuse;
            case phase::failed: return failure;
            case phase::at_end: return error::none;
            default: break;
        }
        const error result = fail_with(guarded([&] {
            if (where == phase::at_entry_data || where == phase::reading_data) step_over_entry_data();
            entry_offset = input->position();
            found = reader->read_next_header(entry, false);
            data_offset = input->position();
        }));
        if (result == error::none) where = found ? phase::at_entry_data : phase::at_end;
        return result;
    }

    error skip() {
        if (where == phase::failed) return failure;
        if (where != phase::at_entry_data || delivering) return error::misuse;
        where = phase::past_entry_data;
        return fail_with(guarded([&] { step_over_entry_data(); }));
    }
};

archive::archive() : state_(std::make_unique<state>()) {}
archive::~archive() = default;
archive::archive(archive&& other) noexcept = default;
archive& archive::operator=(archive&& other) noexcept = default;

// A moved-from archive holds no state until it is opened again.
template <typename opening>
error archive::open_with(opening&& open) {
    try {
        if (!state_) state_ = std::make_unique<state>();
        return open(*state_);
    } catch (const std::bad_alloc&) {
        return error::out_of_memory;
    }
}

error archive::open(const std::string& path) {
    return open_with([&](state& s) {
        if (s.delivering) return error::misuse;
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info;
        if (descriptor >= 0 && (fstat(descriptor, &info) != 0 || S_ISDIR(info.st_mode))) {
            ::close(descriptor);
            return error::cannot_open;
        }
        return s.start_from_descriptor(descriptor);
    });
}

error archive::open_descriptor(int descriptor) {
    return open_with([&](state& s) {
        if (s.delivering) return error::misuse;
        return s.start_from_descriptor(descriptor < 0 ? -1 : fcntl(descriptor, F_DUPFD_CLOEXEC, 0));
    });
}

error archive::open_memory(const void* bytes, std::size_t size) {
    if (bytes == nullptr && size > 0) return error::misuse;
    return open_with([&](state& s) {
        const error result = s.start([&] { s.input.emplace(bytes, size); });
        if (result == error::none) {
            s.memory = static_cast<const std::uint8_t*>(bytes);
            s.memory_size = size;
        }
        return result;
    });
}

error archive::open_source(std::unique_ptr<byte_source> source) {
    return open_with([&](state& s) { return s.start_from_source(std::move(source)); });
}

void archive::close() {
    if (state_ && !state_->delivering) state_->close_input();
}

bool archive::is_open() const { return state_ && state_->where != phase::closed; }

const entry_header& archive::archive_header() const { return state_ ? state_->main_header : no_header(); }

const entry_header& archive::entry() const { return state_ ? state_->entry : no_header(); }

error archive::next_entry(bool& found) {
    found = false;
    return state_ ? state_->next_entry(found) : error::misuse;
}

error archive::entry_support() const {
    if (!state_ || state_->where != phase::at_entry_data) return error::misuse;
    return detail::entry_support(state_->entry);
}

error archive::skip() { return state_ ? state_->skip() : error::misuse; }

error archive::test(crc_check& check) { return state_ ? state_->decode(nullptr, check) : error::misuse; }

error archive::extract(byte_sink& sink, crc_check& check) {
    return state_ ? state_->decode(&sink, check) : error::misuse;
}

error archive::extract_to_descriptor(int descriptor, crc_check& check) {
    if (descriptor < 0 || !state_) return error::misuse;
    detail::descriptor_sink sink(descriptor);
    return state_->decode(&sink, check);
}

error archive::extract_to_memory(std::vector<std::uint8_t>& bytes, crc_check& check) {
    if (!state_) return error::misuse;
    detail::memory_sink sink(bytes);
    return state_->decode(&sink, check);
}

error archive::extract_to_function(const std::function<bool(const std::uint8_t*, std::size_t)>& receive,
                                   crc_check& check) {
    if (!receive || !state_) return error::misuse;
    detail::function_sink sink(receive);
    return state_->decode(&sink, check);
}

error archive::read(void* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    return state_ ? state_->read(buffer, size, got) : error::misuse;
}

error archive::extract_file(const extraction_directory& directory, name_form form, crc_check& check) {
    if (!state_) return error::misuse;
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
    if (!state_) return -1;
    const phase where = state_->where;
    const bool has_entry =
        where == phase::at_entry_data || where == phase::reading_data || where == phase::past_entry_data;
    return has_entry ? state_->entry_offset : -1;
}

std::int64_t archive::following_offset() const {
    const std::int64_t data = entry_offset() < 0 ? -1 : state_->data_offset;
    return data < 0 ? -1 : data + state_->entry.compressed_size;
}

error archive::set_threads(int threads) {
    if (!state_ || threads < 0 || state_->delivering) return error::misuse;
    state_->threads_setting = threads;
    state_->scheduler.reset();
    state_->scheduler_tried = false;
    return error::none;
}

void archive::set_progress(std::function<void()> progress) {
    if (state_ && !state_->delivering) state_->progress = std::move(progress);
}

}  // namespace oxv
