#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "ahead/proof.hpp"
#include "ahead/scheduler.hpp"
#include "api/descriptor_source.hpp"
#include "api/failure_note.hpp"
#include "core/failure.hpp"
#include "core/visibility.hpp"
#include "decode/entry_decoder.hpp"
#include "format/archive_input.hpp"
#include "format/header_reader.hpp"
#include "format/resync.hpp"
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
    damage_due,       // salvage mode: a region passed over at open, not yet told
    damage_told,      // salvage mode: a region passed over told, what follows not yet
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
    bool too_large = false;  // the decoding stopped at the archive's cap

    pulled_entry(detail::decoder_state& state, detail::archive_input& input, const entry_header& header,
                 bool text, const std::function<void()>* progress)
        : source{&input, header.compressed_size},
          output(&pending, text, progress),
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

struct OXV_LOCAL archive::state {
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
    // Salvage mode: where the next header is due and where a scan for one
    // may start (the current entry's data unless they proved intact), the
    // region last passed over, and where the walk stands once it was told.
    bool salvage = false;
    bool keep_partial = false;
    std::int64_t next_due = -1;
    std::int64_t scan_floor = -1;
    damage_region damage;
    phase behind_damage = phase::closed;

    bool raw_text = false;  // text entries keep bit 7

    std::uint64_t entry_size_limit = 0;  // 0: no cap

    // Whether the current entry's bytes lose bit 7 on output.
    bool text_output() const { return entry.file_type == 1 && !raw_text; }

    // Holds the output to the cap, if there is one.
    void limit(detail::entry_output& output) const {
        if (entry_size_limit != 0) output.limit_to(entry_size_limit);
    }

    bool declared_too_large() const { return entry_size_limit != 0 && entry.original_size > entry_size_limit; }

    // Ends the current entry as too large: its data are stepped over and the
    // walk goes on with the next entry.
    error end_too_large() {
        where = phase::past_entry_data;
        const error stepped = fail_with(guarded([&] { step_over_entry_data(); }));
        return stepped != error::none ? stepped : error::entry_too_large;
    }

    // What error_string tells: the last call's failure, or the one that ended
    // the archive, as it was where it arose, while calls return it again.
    detail::failure_note call_note;
    detail::failure_note ending_note;
    bool repeats_ending = false;
    bool noted_in_call = false;                        // the running call noted its failure where it arose
    const detail::descriptor_sink* writing = nullptr;  // the descriptor a decode writes to

    void close_input() {
        scheduler.reset();
        scheduler_tried = false;
        pulled.reset();
        reader.reset();
        input.reset();
        where = phase::closed;
    }

    // Keeps the first failure that made the archive unreadable, and its note.
    // A failure while a header is read concerns no entry.
    error fail_with(error code, bool in_entry = true) {
        if (code != error::none) {
            ending_note = detail::failure_note(facts_of(code, in_entry));
            repeats_ending = noted_in_call = true;
            failure = code;
            where = phase::failed;
            pulled.reset();
        }
        return code;
    }

    // The facts of a failure as the archive stands: the offset where a read
    // stopped, with the errno it left (which may also be why no main header
    // was found), or where the current record starts.
    detail::failure_facts facts_of(error code, bool in_entry) const {
        detail::failure_facts facts{code, in_entry ? &entry : nullptr, {}, -1, 0};
        if (code == error::read_failure && input) {
            facts.offset = input->position();
            facts.system_error = input->read_failed() ? input->source_error() : 0;
        } else if (code == error::not_an_archive && input) {
            facts.system_error = input->read_failed() ? input->source_error() : 0;
        } else if (code == error::write_failure) {
            facts.system_error = writing != nullptr ? writing->system_error() : 0;
        } else if (in_entry || code == error::bad_header || code == error::header_crc) {
            facts.offset = entry_offset;
        }
        return facts;
    }

    // Notes a failure where it arose, with what the running call knows.
    error note(error code, const detail::failure_facts& facts) {
        call_note = detail::failure_note(facts);
        repeats_ending = false;
        noted_in_call = true;
        return code;
    }

    // Ends each public call: a success clears the note, a failure not noted
    // where it arose is noted with the current entry (a misuse with none),
    // and an archive that ended keeps the note of its end.
    error noted(error code) {
        if (!noted_in_call) {
            repeats_ending = where == phase::failed && code == failure;
            const bool in_entry =
                where == phase::at_entry_data || where == phase::reading_data || where == phase::past_entry_data;
            if (!repeats_ending) call_note = detail::failure_note(facts_of(code, in_entry && code != error::misuse));
        }
        noted_in_call = false;
        return code;
    }

    const detail::failure_note& last_note() const { return repeats_ending ? ending_note : call_note; }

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
            if (salvage) return open_salvaging();
            const std::int64_t first = reader->find_first_header();
            if (first < 0) detail::fail(input->read_failed() ? error::read_failure : error::not_an_archive);
            if (!input->seek(first)) detail::fail(error::read_failure);
            if (!reader->read_next_header(main_header, true)) detail::fail(error::invalid_comment_header);
        });
        if (result != error::none) {
            note(result, facts_of(result, false));
            close_input();
            return result;
        }
        where = !salvage ? phase::at_main_header
                : damage.reason != error::none ? phase::damage_due
                                               : behind_damage;
        return error::none;
    }

    // The first header that passes anywhere in the input: the main header, or
    // the first entry with a stand-in main header of zero fields. Bytes in
    // front of it that are not the designed leading bytes of a main header
    // are a region to tell.
    void open_salvaging() {
        damage = damage_region{};
        behind_damage = phase::at_main_header;
        main_header = entry_header{};
        bool found = false;
        const std::int64_t first = detail::scan_for_header(*input, *reader, input->position(), entry, found);
        if (first < 0) detail::fail(input->read_failed() ? error::read_failure : error::not_an_archive);
        if (!found) detail::fail(error::invalid_comment_header);
        if (detail::stands_as_main_header(*input, *reader, entry)) {
            main_header = std::move(entry);
            entry = entry_header{};
            next_due = scan_floor = input->position();
            if (first >= detail::max_scan_offset) tell_lost_main_header(first);
        } else {
            take_entry_header(first);
            behind_damage = phase::at_entry_data;
            tell_lost_main_header(first);
        }
    }

    void tell_lost_main_header(std::int64_t first) {
        damage = damage_region{0, first, error::not_an_archive, false};
    }

    // The entry header just read at offset, with the input at its data.
    void take_entry_header(std::int64_t offset) {
        entry_offset = offset;
        data_offset = input->position();
        next_due = data_offset + std::int64_t(entry.compressed_size);
        scan_floor = data_offset;
    }

    error start_from_source(std::unique_ptr<byte_source> source) {
        if (!source) return error::misuse;
        return start([&] { input.emplace(std::move(source)); });
    }

    // Reads from the descriptor, which it takes over.
    error start_from_descriptor(int descriptor) {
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

    // An archive that cannot be opened, with the errno of the failed call.
    error cannot_open(std::string_view path, int cause) {
        return note(error::cannot_open, {error::cannot_open, nullptr, path, -1, cause});
    }

    // Decodes to the descriptor; a write that fails gives its errno.
    error decode_to_descriptor(int descriptor, crc_check& check) {
        detail::descriptor_sink sink(descriptor);
        writing = &sink;
        const error result = decode(&sink, check);
        writing = nullptr;
        return result;
    }

    // A failure to create or name the output is noted with the output's name
    // and the errno of the failed call.
    error extract_file(const extraction_directory& directory, const std::string& name, crc_check& check,
                       const std::function<void()>& created) {
        if (const error refused = ready_to_decode(); refused != error::none) return refused;
        if (declared_too_large()) return end_too_large();
        try {
            output_file file;
            const auto refuse = [&](error code) {
                const int cause = code == error::cannot_open ? errno : 0;
                return note(code, {code, &entry, name, -1, cause});
            };
            if (const error refused = file.create(directory, name); refused != error::none) return refuse(refused);
            if (created) created();
            const error result = decode_to_descriptor(file.descriptor(), check);
            const bool kept = keep_partial && detail::is_data_damage(result);
            if (result != error::none && result != error::crc_mismatch && !kept) return result;
            const error committed = file.commit(entry);
            return committed != error::none ? refuse(committed) : result;
        } catch (const std::bad_alloc&) {
            return error::out_of_memory;
        }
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
        if (declared_too_large()) return end_too_large();
        const delivery_guard guard(delivering);
        const bool needs_output = sink != nullptr;
        // A decode ahead keeps text with bit 7 cleared and holds no cap.
        const bool ahead_serves = !(raw_text && entry.file_type == 1) && entry_size_limit == 0;
        if (const auto ahead = decoded_ahead(needs_output); ahead && ahead_serves) {
            if constexpr (detail::verifying_ahead) {
                if (const auto expected = as_one_thread(true)) {
                    detail::walk_verifier::check_taken(*ahead, *expected, following_data());
                }
            }
            return take_decoded(*ahead, sink, check);
        }
        tables_ahead.bring_up_to_date(decoder);
        detail::entry_source source{&*input, entry.compressed_size};
        detail::entry_output output(sink, text_output(), &progress);
        limit(output);
        where = phase::past_entry_data;
        const error result = guarded([&] { detail::decode_entry(decoder, source, entry, output); });
        if constexpr (detail::verifying_ahead) {
            const std::int64_t end = input->position();
            const auto expected = entry_size_limit == 0 ? as_one_thread(false) : std::nullopt;
            if (expected) detail::walk_verifier::check_walked(entry, *expected, result, output.crc(), end);
        }
        if (result == error::entry_too_large) return end_too_large();
        if (entry_failed(result) != error::none) return result;
        return verdict(output.crc(), check);
    }

    // In salvage mode the damage of an entry's data ends the entry alone;
    // any other failure leaves the archive unreadable.
    error entry_failed(error code) {
        if (!salvage || !detail::is_data_damage(code)) return fail_with(code);
        where = phase::past_entry_data;
        pulled.reset();
        return code;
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
            if (declared_too_large()) return end_too_large();
            if (const error failed = start_pull(); failed != error::none) return failed;
        }
        if (where == phase::failed) return failure;
        if (where != phase::reading_data || delivering || buffer == nullptr || size == 0) return error::misuse;
        const delivery_guard guard(delivering);
        const error result = guarded([&] {
            while (pulled->pending.empty() && !pulled->complete) pulled->complete = !pulled->decoding.step();
        });
        // The bytes within the cap are handed out before the verdict.
        if (result == error::entry_too_large) {
            pulled->complete = pulled->too_large = true;
        } else if (entry_failed(result) != error::none) {
            return result;
        }
        got = pulled->pending.take(buffer, size);
        if (got > 0) return error::none;
        if (pulled->too_large) return end_too_large();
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
        return fail_with(guarded(
            [&] {
                pulled = std::make_unique<pulled_entry>(decoder, *input, entry, text_output(), &progress);
                limit(pulled->output);
            }));
    }

    // Data that decoded whole to their CRC hold no header: a scan after them
    // starts at their end.
    error verdict(std::uint32_t crc, crc_check& check) {
        check = crc_check{entry.file_crc, crc};
        if (!check.ok()) return error::crc_mismatch;
        scan_floor = next_due;
        return error::none;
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
            case phase::damage_due: where = phase::damage_told; return error::skipped_damage;
            case phase::damage_told:
                // Behind a region in front of the main header, the first
                // entry is still to read.
                where = behind_damage;
                if (where == phase::at_main_header) break;
                found = where == phase::at_entry_data;
                return error::none;
            default: break;
        }
        if (salvage) return next_entry_salvaging(found);
        const error read = guarded([&] {
            if (where == phase::at_entry_data || where == phase::reading_data) step_over_entry_data();
            entry_offset = input->position();
            found = reader->read_next_header(entry, false);
            data_offset = input->position();
        });
        const error result = fail_with(read, false);
        if (result == error::none) where = found ? phase::at_entry_data : phase::at_end;
        return result;
    }

    // The header due behind the current entry, or the next one that passes
    // behind the damage there, which is told first.
    error next_entry_salvaging(bool& found) {
        pulled.reset();
        damage_region passed;
        const error result = fail_with(guarded([&] {
            const std::optional<std::uint32_t> stored_crc =
                entry.method == 0 ? std::optional<std::uint32_t>(entry.file_crc) : std::nullopt;
            const detail::resumed next =
                detail::resume_reading(*input, *reader, next_due, scan_floor, stored_crc, entry);
            if (next.found) take_entry_header(next.offset);
            behind_damage = next.found ? phase::at_entry_data : phase::at_end;
            passed = next.region;
        }));
        if (result != error::none) return result;
        if (passed.reason == error::none) {
            where = behind_damage;
            found = where == phase::at_entry_data;
            return error::none;
        }
        damage = passed;
        where = phase::damage_told;
        return error::skipped_damage;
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
        return state_->noted(open(*state_));
    } catch (const std::bad_alloc&) {
        return error::out_of_memory;
    }
}

error archive::open(const std::string& path) {
    return open_with([&](state& s) {
        if (s.delivering) return error::misuse;
        const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info;
        const int cause = descriptor < 0 || fstat(descriptor, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
        if (cause == 0) return s.start_from_descriptor(descriptor);
        if (descriptor >= 0) ::close(descriptor);
        return s.cannot_open(path, cause);
    });
}

error archive::open_descriptor(int descriptor) {
    return open_with([&](state& s) {
        if (s.delivering) return error::misuse;
        const int duplicate = descriptor < 0 ? -1 : fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        if (duplicate < 0) return s.cannot_open("", descriptor < 0 ? EBADF : errno);
        return s.start_from_descriptor(duplicate);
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
    return state_ ? state_->noted(state_->next_entry(found)) : error::misuse;
}

error archive::entry_support() const {
    if (!state_ || state_->where != phase::at_entry_data) return error::misuse;
    return detail::entry_support(state_->entry);
}

error archive::skip() { return state_ ? state_->noted(state_->skip()) : error::misuse; }

error archive::test(crc_check& check) { return state_ ? state_->noted(state_->decode(nullptr, check)) : error::misuse; }

error archive::extract(byte_sink& sink, crc_check& check) {
    return state_ ? state_->noted(state_->decode(&sink, check)) : error::misuse;
}

error archive::extract_to_descriptor(int descriptor, crc_check& check) {
    if (!state_) return error::misuse;
    return state_->noted(descriptor < 0 ? error::misuse : state_->decode_to_descriptor(descriptor, check));
}

error archive::extract_to_memory(std::vector<std::uint8_t>& bytes, crc_check& check) {
    if (!state_) return error::misuse;
    detail::memory_sink sink(bytes, state_->entry_size_limit == 0 ? SIZE_MAX : state_->entry_size_limit);
    return state_->noted(state_->decode(&sink, check));
}

error archive::extract_to_function(const std::function<bool(const std::uint8_t*, std::size_t)>& receive,
                                   crc_check& check) {
    if (!state_) return error::misuse;
    if (!receive) return state_->noted(error::misuse);
    detail::function_sink sink(receive);
    return state_->noted(state_->decode(&sink, check));
}

error archive::read(void* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    return state_ ? state_->noted(state_->read(buffer, size, got)) : error::misuse;
}

error archive::extract_file(const extraction_directory& directory, name_form form, crc_check& check,
                            const std::function<void()>& created) {
    if (!state_) return error::misuse;
    try {
        return extract_file(directory, extraction_directory::output_name(state_->entry, form), check, created);
    } catch (const std::bad_alloc&) {
        return state_->noted(error::out_of_memory);
    }
}

error archive::extract_file(const extraction_directory& directory, const std::string& name, crc_check& check,
                            const std::function<void()>& created) {
    return state_ ? state_->noted(state_->extract_file(directory, name, check, created)) : error::misuse;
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

void archive::set_salvage(bool salvage) {
    if (state_ && state_->where == phase::closed) state_->salvage = salvage;
}

bool archive::salvaging() const { return state_ && state_->salvage; }

const damage_region& archive::damage() const {
    static const damage_region none;
    return state_ ? state_->damage : none;
}

void archive::set_keep_partial(bool keep) {
    if (state_) state_->keep_partial = keep;
}

const char* archive::error_string() const { return state_ ? state_->last_note().text() : ""; }

int archive::system_error() const { return state_ ? state_->last_note().system_error() : 0; }

void archive::set_progress(std::function<void()> progress) {
    if (state_ && !state_->delivering) state_->progress = std::move(progress);
}

void archive::set_raw_text(bool raw) {
    if (state_ && !state_->delivering) state_->raw_text = raw;
}

void archive::set_entry_size_limit(std::uint64_t most) {
    if (state_ && !state_->delivering) state_->entry_size_limit = most;
}

}  // namespace oxv
