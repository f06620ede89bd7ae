/*
 * Implements the public archive walk: opening memory or a caller's source, reading headers entry
 * by entry, and testing, extracting, pulling or skipping each entry's data. Each public method
 * goes through state::call, which refuses calls made from inside a running call and records the
 * call's failure note with noted. archive::state tracks the walk's position in `where`. A decode
 * first asks the ahead scheduler for the entry, and decodes on the calling thread when no result
 * from a worker can stand for the walk's own. read and test_part drive a pulled_entry a step at a
 * time through pending_bytes. In salvage mode, damaged or foreign regions are reported as
 * skipped_damage before the entry or further archive behind them.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "ahead/positional_reader.hpp"
#include "ahead/proof.hpp"
#include "ahead/scheduler.hpp"
#include "ahead/worker_threads.hpp"
#include "api/archive_access.hpp"
#include "api/archive_state.hpp"
#include "base/failure.hpp"
#include "decode/entry_decoder.hpp"
#include "format/archive_input.hpp"
#include "format/header_reader.hpp"
#include "format/resync.hpp"
#include "format/spooled_source.hpp"
#include "oxv/oxv.hpp"
#include "sink/sinks.hpp"

namespace oxv {

namespace {

// What a moved-from archive shows.
const entry_header& no_header() {
    // A function-local static lives for the whole program, so the reference stays valid; callers
    // see a default-constructed header.
    static const entry_header none;
    return none;
}

}  // namespace

namespace detail {

// Appends what an entry's decoding emits, for archive::read to hand out.
class pending_bytes final : public byte_sink {
public:
    // Drops the front of the chunk while a drop is pending and keeps the rest. For example, with 5
    // still to drop and 8 written, 5 are counted in dropped_ and the last 3 are appended. It
    // always returns true, so handing bytes out here never fails a decode.
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        const std::size_t dropped = std::min(count, to_drop_);
        to_drop_ -= dropped;
        dropped_ += dropped;
        bytes_.insert(bytes_.end(), bytes + dropped, bytes + count);
        return true;
    }

    // Drops up to size bytes: those held, then as many of the next ones
    // written, which are never copied. take_dropped says how many.
    void drop_next(std::size_t size) {
        // Held bytes count first. For example, with 10 held and size 25, all 10 are passed over,
        // dropped_ becomes 10 (set, not added), and the next 15 bytes written are dropped in
        // write.
        const std::size_t held = std::min(size, bytes_.size() - taken_);
        taken_ += held;
        dropped_ = held;
        to_drop_ = size - held;
        // Once everything held is passed over, the vector is emptied so it never keeps bytes
        // already handed out.
        if (empty()) forget_taken();
    }
    bool dropping() const { return to_drop_ > 0; }
    std::size_t take_dropped() {
        // Clears any drop not yet reached (the decode ended first), so it cannot eat bytes meant
        // for a later read.
        to_drop_ = 0;
        return std::exchange(dropped_, 0);
    }

    bool empty() const { return taken_ == bytes_.size(); }

    // Copies up to size bytes out; returns how many.
    std::size_t take(void* into, std::size_t size) {
        const std::size_t count = std::min(size, bytes_.size() - taken_);
        // An empty vector's data() may be null, which memcpy must not get.
        if (count > 0) std::memcpy(into, bytes_.data() + taken_, count);
        taken_ += count;
        // Clearing once all are taken bounds the vector by what the steps since the last emptying
        // emitted.
        if (empty()) forget_taken();
        return count;
    }

private:
    void forget_taken() {
        bytes_.clear();
        taken_ = 0;
    }

    // Bytes from index taken_ on are still to hand out. dropped_ counts the bytes dropped since
    // the last take_dropped.
    std::vector<std::uint8_t> bytes_;
    std::size_t taken_ = 0;
    std::size_t to_drop_ = 0;  // bytes still to drop as they are written
    std::size_t dropped_ = 0;
};

// An entry's decoding that archive::read drives a piece at a time.
struct pulled_entry {
    // The declaration order sets the construction order: source, pending and output exist before
    // decoding is built over them.
    entry_source source;
    pending_bytes pending;
    entry_output output;
    entry_decoding decoding;
    bool complete = false;
    // What stopped the decoding (entry_too_large at the archive's cap), due
    // once the bytes it emitted before were handed out.
    error failure = error::none;

    // The source reads compressed_size bytes of the input from its current position; the output
    // writes into pending and applies the text flag.
    pulled_entry(decoder_state& state, decode_buffers& buffers, archive_input& input, const entry_header& header,
                 bool text, const std::function<void()>* progress)
        : source{&input, header.compressed_size},
          output(&pending, text, progress),
          decoding(state, buffers, source, header, output) {}
};

}  // namespace detail

using detail::guarded;
using detail::phase;

// Defined here rather than in the header, so the unique_ptr members of types only forward-declared
// there (scheduler, pulled) are destroyed where those types are complete.
archive::state::state() = default;
archive::state::~state() = default;

void archive::state::limit(detail::entry_output& output, std::uint64_t cap) const {
    // With no_cap the output gets no limit at all.
    if (cap != no_cap) output.limit_to(cap);
}

// A thread beside the calling one gains nothing without a CPU of its own.
bool archive::state::may_use_second_thread() const {
    // Both conditions are needed: a setting that allows two threads, and a second usable CPU.
    return detail::threads_for_setting(threads_setting) > 1 && detail::usable_cpus() > 1;
}

error archive::state::end_too_large() {
    where = phase::past_entry_data;
    // A failure while stepping over the data outranks entry_too_large; otherwise the entry alone
    // ends and the walk can go on.
    const error stepped = fail_with(guarded([&] { step_over_entry_data(); }));
    return stepped != error::none ? stepped : error::entry_too_large;
}

void archive::state::close_input() {
    // pulled holds a pointer to the input, and the scheduler reads through its own reader, so both
    // are released before the reader and the input.
    scheduler.reset();
    scheduler_tried = false;
    pulled.reset();
    pulled_check = {};
    reader.reset();
    input.reset();
    reader_by_offset = nullptr;
    where = phase::closed;
}

error archive::state::fail_with(error code, bool in_entry) {
    // Only a real error changes the state. The ending note is built from the facts before pulled
    // is dropped, and noted_in_call stops noted from overwriting it at the end of the call.
    if (code != error::none) {
        ending_note = detail::failure_note(facts_of(code, in_entry));
        repeats_ending = noted_in_call = true;
        failure = code;
        where = phase::failed;
        pulled.reset();
    }
    return code;
}

detail::failure_facts archive::state::facts_of(error code, bool in_entry) const {
    // By default the facts carry only the code and, for a failure within an entry, the entry; each
    // branch below adds what that kind of failure knows.
    detail::failure_facts facts{code, in_entry ? &entry : nullptr, {}, -1, 0};
    if (code == error::read_failure && input) {
        // A read failure reports where the input stood and the errno, if the source reported one.
        facts.offset = input->position();
        facts.system_error = input->read_failed() ? input->source_error() : 0;
    } else if (code == error::not_an_archive && input) {
        facts.system_error = input->read_failed() ? input->source_error() : 0;
    } else if (code == error::write_failure) {
        facts.system_error = writing != nullptr ? writing->system_error() : 0;
    } else if (in_entry || code == error::bad_header || code == error::header_crc) {
        // Header and entry failures point at the start of the current record.
        facts.offset = entry_offset;
    }
    return facts;
}

error archive::state::note(error code, const detail::failure_facts& facts) {
    call_note = detail::failure_note(facts);
    // A note made here describes this call, so last_note shows call_note rather than the ending
    // note.
    repeats_ending = false;
    noted_in_call = true;
    return code;
}

error archive::state::noted(error code) {
    // A failure already noted where it arose keeps that note. Otherwise, returning the archive's
    // own ending error shows the ending note again; any other code, success included, gets a fresh
    // note, with no entry attached for a misuse.
    if (!noted_in_call) {
        repeats_ending = where == phase::failed && code == failure;
        const bool in_entry =
            where == phase::at_entry_data || where == phase::reading_data || where == phase::past_entry_data;
        if (!repeats_ending) call_note = detail::failure_note(facts_of(code, in_entry && code != error::misuse));
    }
    // Cleared for the next public call.
    noted_in_call = false;
    return code;
}

template <typename placing>
error archive::state::start(placing&& place_input) {
    // Reopening drops the previous input and resets the decoder's carried tables, the tables left
    // by decodes ahead, and the verifier, so no state leaks between archives.
    close_input();
    failure = error::none;
    decoder = detail::decoder_state{};
    tables_ahead.clear();
    verifier.reset();
    const error result = guarded([&] {
        place_input();
        reader.emplace(*input);
        // Salvage mode replaces the strict search below; open_salvaging fails the same way when
        // nothing passes.
        if (salvage) return open_salvaging();
        const std::int64_t first = reader->find_first_header();
        // A negative offset means no header was found. A failed read reports read_failure; clean
        // bytes without a header report not_an_archive.
        if (first < 0) detail::fail(input->read_failed() ? error::read_failure : error::not_an_archive);
        if (!input->seek(first)) detail::fail(error::read_failure);
        if (!reader->read_next_header(main_header, true)) detail::fail(error::invalid_comment_header);
    });
    // A failed open is noted as concerning no entry, and the archive is closed again, so is_open
    // reports false.
    if (result != error::none) {
        note(result, facts_of(result, false));
        close_input();
        return result;
    }
    where = !salvage ? phase::at_main_header : damage.reason != error::none ? phase::damage_due : behind_damage;
    return error::none;
}

// Whatever header passes first decides the layout. Either it is a main header, and its end becomes
// next_due and scan_floor, or it is an entry whose main header was lost, kept with a default main
// header.
void archive::state::open_salvaging() {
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
        // A main header found only after max_scan_offset bytes is still reported as a lost region
        // in front of it.
        if (first >= detail::max_scan_offset) tell_lost_main_header(first);
    } else {
        take_entry_header(first);
        behind_damage = phase::at_entry_data;
        tell_lost_main_header(first);
    }
}

void archive::state::tell_lost_main_header(std::int64_t first) {
    // The region covers the archive's first `first` bytes, from offset 0.
    damage = damage_region{0, first, error::not_an_archive, false};
}

// For example, a header at 100 with the input at 130 after it and compressed_size 50 gives
// data_offset 130, next_due 180 and scan_floor 130.
void archive::state::take_entry_header(std::int64_t offset) {
    entry_offset = offset;
    data_offset = input->position();
    next_due = data_offset + std::int64_t(entry.compressed_size);
    scan_floor = data_offset;
}

// In salvage mode a source read forward only is spooled, so that the walk
// can scan again any bytes it passed, as in a file: every line, region and
// entry comes out as they do from the same bytes in a file.
error archive::state::start_from_source(std::unique_ptr<byte_source> source) {
    // A null source is a misuse. A forward-only source in salvage mode is wrapped in a spool; if
    // no spool can be made, the open fails with cannot_open, an empty path and errno.
    if (!source) return error::misuse;
    if (salvage && !detail::seeks(*source)) {
        std::unique_ptr<detail::spool> kept = detail::make_spool();
        if (!kept) return cannot_open("", errno);
        source = std::make_unique<detail::spooled_source>(std::move(source), std::move(kept));
    }
    return start([&] { input.emplace(std::move(source)); });
}

error archive::state::cannot_open(std::string_view path, int cause) {
    return note(error::cannot_open, {error::cannot_open, nullptr, path, -1, cause});
}

void archive::state::step_over_entry_data() {
    // The pulled entry reads the input as it goes, so it is dropped before the input moves.
    pulled.reset();
    if (!input->seek(data_offset + std::int64_t(entry.compressed_size))) detail::fail(error::read_failure);
}

error archive::state::ready_to_decode() const {
    // A failed archive repeats its failure. Otherwise only an entry whose data are still unread
    // may be decoded, and then only if its method is supported.
    if (where == phase::failed) return failure;
    if (where != phase::at_entry_data) return error::misuse;
    return detail::entry_support(entry);
}

error archive::state::decode(byte_sink* sink, crc_check& check, std::uint64_t cap) {
    if (const error refused = ready_to_decode(); refused != error::none) return refused;
    if (declared_too_large(cap)) return end_too_large();
    const bool needs_output = sink != nullptr;
    // A decode ahead keeps text with bit 7 cleared and holds no cap.
    const bool ahead_serves = !(raw_text && entry.file_type == 1) && cap == no_cap;
    // The scheduler is asked first; if it has nothing fitting, the calling thread decodes the
    // entry itself below.
    if (const auto ahead = decoded_ahead(needs_output); ahead && ahead_serves) {
        if constexpr (detail::verifying_ahead) {
            if (const auto expected = as_one_thread(true)) {
                detail::walk_verifier::check_taken(*ahead, *expected, following_data());
            }
        }
        return take_decoded(*ahead, sink, check);
    }
    // Tables left behind by the last decode ahead replace the decoder's, so the walk continues
    // from the state that entry left.
    tables_ahead.bring_up_to_date(decoder);
    detail::entry_source source{&*input, entry.compressed_size};
    detail::entry_output output(sink, text_output(), &progress);
    limit(output, cap);
    where = phase::past_entry_data;
    const error result = guarded([&] { detail::decode_entry(decoder, buffers, source, entry, output); });
    if constexpr (detail::verifying_ahead) {
        const std::int64_t end = input->position();
        const auto expected = cap == no_cap ? as_one_thread(false) : std::nullopt;
        if (expected) detail::walk_verifier::check_walked(entry, *expected, result, output.crc(), end);
    }
    if (result == error::entry_too_large) return end_too_large();
    // A recoverable failure leaves the archive past this entry; any other failure ends it. Neither
    // gets a CRC verdict.
    if (entry_failed(result) != error::none) return result;
    return verdict(output.crc(), check);
}

error archive::state::entry_failed(error code) {
    // Only data damage in salvage mode is recoverable; then the entry alone ends and any pulled
    // decoding is dropped.
    if (!reads_on_past(code)) return fail_with(code);
    where = phase::past_entry_data;
    pulled.reset();
    return code;
}

// Only builds that check decodes ahead define the verifier's decode.
std::optional<detail::walk_verifier::outcome> archive::state::as_one_thread(bool keep_bytes) {
    if constexpr (detail::verifying_ahead) {
        // Without a reader by offset there is nothing decoded ahead to check against, so no
        // reference decode is made.
        if (!reader_by_offset) return std::nullopt;
        if (!verifier) verifier = std::make_unique<detail::walk_verifier>();
        return verifier->decode_as_one_thread(*input, entry, data_offset, keep_bytes);
    }
    return std::nullopt;
}

std::unique_ptr<detail::decoded_ahead> archive::state::decoded_ahead(bool needs_output) {
    // The scheduler is tried once per setting; after a failed try, every later entry is decoded by
    // the walk.
    if (!scheduler_tried) start_scheduler();
    if (!scheduler) return nullptr;
    std::unique_ptr<detail::decoded_ahead> ahead =
        scheduler->reach(entry, entry_offset, following_data(), needs_output);
    // A result that does not stand for this entry at this offset, with the output this call needs,
    // is discarded.
    if (!ahead || !detail::stands_for(*ahead, entry_offset, entry, needs_output)) return nullptr;
    return ahead;
}

void archive::state::start_scheduler() {
    // Marked first, so a failed start is not retried at every entry.
    scheduler_tried = true;
    const int threads = detail::threads_for_setting(threads_setting);
    // One thread, or an input that cannot be read by offset, leaves no scheduler.
    if (threads < 2 || !reader_by_offset) return;
    try {
        if (std::unique_ptr<detail::positional_reader> reader = reader_by_offset()) {
            scheduler = std::make_unique<detail::ahead_scheduler>(std::move(reader), threads, threads_setting == 0);
        }
    } catch (const std::bad_alloc&) {
        // Without a scheduler the walk decodes every entry itself.
    }
}

error archive::state::pull(void* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    // The first read of an entry checks it and starts its pulled decoding; later reads continue
    // it.
    if (where == phase::at_entry_data) {
        if (const error refused = ready_to_decode(); refused != error::none) return refused;
        if (declared_too_large()) return end_too_large();
        if (const error failed = start_pull(); failed != error::none) return failed;
    }
    if (where == phase::failed) return failure;
    // A zero size is a misuse, like reading outside an entry's data.
    if (where != phase::reading_data || size == 0) return error::misuse;
    detail::pending_bytes& pending = pulled->pending;
    const bool testing = buffer == nullptr;
    if (testing) pending.drop_next(size);
    const error result = guarded([&] {
        // Testing steps until the drop is met; reading steps until some bytes are held. Each step
        // may emit any number of bytes, and the surplus waits in pending for the next call.
        while ((testing ? pending.dropping() : pending.empty()) && !pulled->complete) {
            pulled->complete = !pulled->decoding.step();
        }
    });
    // The bytes decoded before a failure, those within the cap too, are
    // handed out before it, as an extraction writes them before it fails.
    if (result != error::none) {
        pulled->complete = true;
        pulled->failure = result;
    }
    got = testing ? pending.take_dropped() : pending.take(buffer, size);
    // Bytes decoded before a failure are handed out first; the failure is returned by a later call
    // that finds nothing held.
    if (got > 0) return error::none;
    if (pulled->failure == error::entry_too_large) return end_too_large();
    if (pulled->failure != error::none) return entry_failed(pulled->failure);
    // The CRC is taken before pulled is destroyed, and the verdict fills pulled_check for
    // read_check.
    const std::uint32_t crc = pulled->output.crc();
    pulled.reset();
    where = phase::past_entry_data;
    return verdict(crc, pulled_check);
}

// An entry left while read() still held bytes decoded before a failure: the
// failure stands as at the next read, ending the archive unless it concerns
// the entry alone.
error archive::state::failure_left_behind() {
    if (where != phase::reading_data || !pulled) return error::none;
    const error stopped = pulled->failure;
    // A pending cap overrun or a clean end leaves nothing to report.
    if (stopped == error::none || stopped == error::entry_too_large) return error::none;
    entry_failed(stopped);
    // Recoverable data damage lets the walk go on; only a failure that ended the archive is
    // returned.
    return where == phase::failed ? stopped : error::none;
}

error archive::state::start_pull() {
    if constexpr (detail::verifying_ahead) as_one_thread(false);
    tables_ahead.bring_up_to_date(decoder);
    where = phase::reading_data;
    // A failure while setting up the pulled entry ends the archive. The output is limited to the
    // archive's cap, never to a per-call cap.
    return fail_with(guarded([&] {
        pulled = std::make_unique<detail::pulled_entry>(decoder, buffers, *input, entry, text_output(), &progress);
        limit(pulled->output, entry_cap());
    }));
}

error archive::state::verdict(std::uint32_t crc, crc_check& check) {
    // The check is filled on both outcomes, so the caller sees both CRCs even on a mismatch.
    check = crc_check{entry.file_crc, crc};
    if (!check.ok()) return error::crc_mismatch;
    // Only after a CRC match may later salvage scans skip the entry's data, starting at next_due.
    scan_floor = next_due;
    return error::none;
}

error archive::state::take_decoded(detail::decoded_ahead& decoded, byte_sink* sink, crc_check& check) {
    where = phase::past_entry_data;
    const error result = fail_with(guarded([&] {
        std::size_t delivered = 0;
        // Writes the output from the last delivered offset up to end. A null sink skips the writes
        // but still advances, so progress steps still come.
        const auto deliver_to = [&](std::size_t end) {
            const std::uint8_t* const from = decoded.output.data() + delivered;
            if (sink != nullptr && end > delivered && !sink->write(from, end - delivered))
                detail::fail(error::write_failure);
            delivered = end;
        };
        // For example, step positions {4096, 8192} with 10000 bytes write 0–4096, report progress,
        // write 4096–8192, report progress, then write 8192–10000.
        for (const std::size_t position : decoded.step_positions) {
            deliver_to(position);
            if (progress) progress();
        }
        deliver_to(decoded.output.size());
        step_over_entry_data();
        // Stepping past the data and taking the worker's tables leaves the walk as if it had
        // decoded the entry itself.
        tables_ahead.take(decoder, std::move(decoded.tables));
    }));
    return result != error::none ? result : verdict(decoded.crc, check);
}

error archive::state::next_entry(bool& found) {
    found = false;
    pulled_check = {};
    switch (where) {
        case phase::closed: return error::misuse;
        case phase::failed: return failure;
        case phase::at_end: return error::none;
        // The region found at open is reported on the first next_entry call.
        case phase::damage_due: where = phase::damage_told; return error::skipped_damage;
        case phase::damage_told:
            if (further_due) {
                // A further archive queued behind a reported damaged region is reported at the
                // following call.
                damage = *std::exchange(further_due, std::nullopt);
                return error::skipped_damage;
            }
            // Behind a region in front of the main header, the first
            // entry is still to read.
            where = behind_damage;
            if (where == phase::at_main_header) break;
            found = where == phase::at_entry_data;
            return error::none;
        default: break;
    }
    // A failure held back by read is applied here before the walk moves on.
    if (const error stopped = failure_left_behind(); stopped != error::none) return stopped;
    if (salvage) return next_entry_salvaging(found);
    const error read = guarded([&] {
        // A decode leaves the input where a reader drawing a byte at a time
        // would: behind an intact entry's data, but short of them when
        // damage ended the decode early, and the program reads the next
        // header there. Walking by sizes goes to where the data end, as
        // when they were stepped over.
        const bool unread = where == phase::at_entry_data || where == phase::reading_data;
        // Entry data that were never decoded are always stepped over; after a decode, they are
        // stepped over only when walk_by_sizes is set.
        if (unread || (walk_by_sizes && where == phase::past_entry_data)) step_over_entry_data();
        entry_offset = input->position();
        found = reader->read_next_header(entry, false);
        data_offset = input->position();
    });
    // A failure while reading a header concerns no entry.
    const error result = fail_with(read, false);
    if (result == error::none) where = found ? phase::at_entry_data : phase::at_end;
    return result;
}

error archive::state::next_entry_salvaging(bool& found) {
    pulled.reset();
    damage_region passed;
    std::optional<damage_region> further;
    const error result = fail_with(guarded([&] {
        const std::optional<std::uint32_t> stored_crc =
            entry.method == 0 ? std::optional<std::uint32_t>(entry.file_crc) : std::nullopt;
        const detail::resumed next = detail::resume_reading(*input, *reader, next_due, scan_floor, stored_crc, entry);
        passed = next.region;
        if (next.found) {
            further = take_found_header(next);
        } else if (next.offset >= 0) {
            further = read_on_behind_end(passed);
        } else {
            behind_damage = phase::at_end;
        }
    }));
    if (result != error::none) return result;
    // With nothing passed over and no further archive, the walk moves straight to what lies
    // behind.
    if (passed.reason == error::none && !further) {
        where = behind_damage;
        found = where == phase::at_entry_data;
        return error::none;
    }
    // The damage first, then the further archive that follows it.
    if (passed.reason == error::none) std::swap(passed, *further);
    damage = passed;
    further_due = passed.reason == error::further_archive ? std::nullopt : further;
    where = phase::damage_told;
    return error::skipped_damage;
}

// A main header is taken where a scan finds one: the due header is an
// entry's by its place, whatever it looks like.
std::optional<damage_region> archive::state::take_found_header(const detail::resumed& next) {
    // Only a header reached by scanning can start a further archive; a header found at its due
    // place belongs to an entry, whatever it looks like.
    const bool scanned = next.region.reason != error::none;
    if (scanned && detail::stands_as_main_header(*input, *reader, entry)) {
        return take_further_archive(next.offset, next.offset);
    }
    take_entry_header(next.offset);
    behind_damage = phase::at_entry_data;
    return std::nullopt;
}

// Archives joined end to end, and an archive stored in an entry whose own
// header was lost, leave headers behind an end marker; bytes in which none
// passes (transfer padding, zeros) are no damage.
std::optional<damage_region> archive::state::read_on_behind_end(damage_region& passed) {
    const std::int64_t behind = input->position();
    bool found = false;
    const std::int64_t at = detail::scan_for_header(*input, *reader, behind, entry, found);
    // With no header found behind the end marker, the walk ends there.
    behind_damage = phase::at_end;
    if (at < 0 || !found) return std::nullopt;
    if (detail::stands_as_main_header(*input, *reader, entry)) return take_further_archive(behind, at);
    take_entry_header(at);
    behind_damage = phase::at_entry_data;
    // Entries with no main header of their own in front: a joined archive
    // whose main header was lost, unless they follow the end marker at once,
    // as an outer archive's do behind an archive stored in it.
    if (at > behind && passed.reason == error::none) passed = damage_region{behind, at - behind, error::not_an_archive, false};
    return std::nullopt;
}

damage_region archive::state::take_further_archive(std::int64_t gap_start, std::int64_t offset) {
    main_header = std::move(entry);
    entry = entry_header{};
    // The further archive's main header becomes current; its entries are due from the input's
    // position on.
    next_due = scan_floor = input->position();
    behind_damage = phase::at_main_header;
    // When called from take_found_header with gap_start equal to offset, the region is empty.
    return damage_region{gap_start, offset - gap_start, error::further_archive, false};
}

error archive::state::skip() {
    if (where == phase::failed) return failure;
    if (where != phase::at_entry_data) return error::misuse;
    where = phase::past_entry_data;
    return fail_with(guarded([&] { step_over_entry_data(); }));
}

void detail::archive_access::end_with(archive& ended, error code) {
    // A failed archive keeps its first ending error.
    if (ended.state_ && ended.state_->where != phase::failed) ended.state_->fail_with(code, false);
}

archive::archive() : state_(std::make_unique<state>()) {}
archive::~archive() = default;
archive::archive(archive&& other) noexcept = default;
archive& archive::operator=(archive&& other) noexcept = default;

// A null pointer is allowed only with size 0.
error archive::open_memory(const void* bytes, std::size_t size) {
    if (bytes == nullptr && size > 0) return error::misuse;
    return open_with([&](state& s) {
        const error result = s.start([&] { s.input.emplace(bytes, size); });
        if (result == error::none) {
            // Workers read the same caller memory through this pointer, which must stay valid as
            // long as the archive reads it. It is set only after a successful open.
            s.reader_by_offset = [memory = static_cast<const std::uint8_t*>(bytes), size] {
                return std::make_unique<detail::memory_reader>(memory, size);
            };
        }
        return result;
    });
}

error archive::open_source(std::unique_ptr<byte_source> source) {
    return open_with([&](state& s) { return s.start_from_source(std::move(source)); });
}

// Closing from inside a call would take the input from under it.
void archive::close() {
    // Refused from inside a running call, and ignored without state.
    if (!state::takes_calls(state_.get())) return;
    const detail::call_guard guard(state_->in_call);
    state_->close_input();
}

bool archive::is_open() const { return state_ && state_->where != phase::closed; }

const entry_header& archive::archive_header() const { return state_ ? state_->main_header : no_header(); }

// Past the end marker there is no entry, as before the first one; the
// marker's read left the last entry's fields but its size.
const entry_header& archive::entry() const {
    // Within at_end the entry fields are stale, so the default header is shown instead.
    return state_ && state_->where != phase::at_end ? state_->entry : no_header();
}

error archive::next_entry(bool& found) {
    found = false;
    return state::call(state_.get(), [&](state& s) { return s.next_entry(found); });
}

error archive::entry_support() const {
    if (!state_ || state_->where != phase::at_entry_data) return error::misuse;
    return detail::entry_support(state_->entry);
}

error archive::skip() {
    return state::call(state_.get(), [](state& s) { return s.skip(); });
}

error archive::test(crc_check& check) {
    return state::call(state_.get(), [&](state& s) { return s.decode(nullptr, check); });
}

error archive::extract(byte_sink& sink, crc_check& check) {
    return state::call(state_.get(), [&](state& s) { return s.decode(&sink, check); });
}

error archive::extract_to_memory(std::vector<std::uint8_t>& bytes, crc_check& check) {
    return state::call(state_.get(), [&](state& s) {
        detail::memory_sink sink(bytes, s.entry_cap());
        // The memory sink is told the declared size up front, but only when the decode will
        // actually run.
        if (s.ready_to_decode() == error::none && !s.declared_too_large()) {
            sink.expect(s.declared_output(), s.may_use_second_thread());
        }
        return s.decode(&sink, check);
    });
}

error archive::extract_into(void* buffer, std::size_t size, std::size_t& written, crc_check& check,
                            const std::function<bool(const std::uint8_t*, std::size_t)>& beyond) {
    written = 0;
    return state::call(state_.get(), [&](state& s) {
        if (buffer == nullptr && size > 0) return error::misuse;
        if (const error refused = s.ready_to_decode(); refused != error::none) return refused;
        // Without a beyond function, an entry larger than the buffer is capped to the buffer size
        // and ends as too large; with one, the overflow goes to beyond.
        const std::uint64_t cap = beyond ? s.entry_cap() : s.entry_cap(size);
        if (s.declared_too_large(cap)) return s.end_too_large();
        detail::buffer_sink sink(buffer, size, written, beyond ? &beyond : nullptr, s.may_use_second_thread());
        return s.decode(&sink, check, cap);
    });
}

error archive::extract_to_function(const std::function<bool(const std::uint8_t*, std::size_t)>& receive,
                                   crc_check& check) {
    return state::call(state_.get(), [&](state& s) {
        if (!receive) return error::misuse;
        detail::function_sink sink(receive);
        return s.decode(&sink, check);
    });
}

error archive::read(void* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    // A null buffer is a misuse here, whereas test_part passes null on purpose to drop the bytes
    // it tests.
    return state::call(state_.get(),
                       [&](state& s) { return buffer == nullptr ? error::misuse : s.pull(buffer, size, got); });
}

error archive::test_part(std::size_t size, std::size_t& tested) {
    tested = 0;
    return state::call(state_.get(), [&](state& s) { return s.pull(nullptr, size, tested); });
}

crc_check archive::read_check() const { return state_ ? state_->pulled_check : crc_check{}; }

std::int64_t archive::entry_offset() const {
    if (!state_) return -1;
    const phase where = state_->where;
    const bool has_entry =
        where == phase::at_entry_data || where == phase::reading_data || where == phase::past_entry_data;
    return has_entry ? state_->entry_offset : -1;
}

std::int64_t archive::following_offset() const {
    const std::int64_t data = entry_offset() < 0 ? -1 : state_->data_offset;
    // For example, data at 130 with compressed_size 50 give 180.
    return data < 0 ? -1 : data + state_->entry.compressed_size;
}

error archive::set_threads(int threads) {
    if (!state::takes_calls(state_.get()) || threads < 0) return error::misuse;
    state_->threads_setting = threads;
    // Dropping the scheduler makes the next decode start a new one with the new setting.
    state_->scheduler.reset();
    state_->scheduler_tried = false;
    return error::none;
}

void archive::set_salvage(bool salvage) {
    // The mode can change only while the archive is closed, since the open itself depends on it.
    if (state::takes_calls(state_.get()) && state_->where == phase::closed) state_->salvage = salvage;
}

bool archive::salvaging() const { return state_ && state_->salvage; }

// Errors that would end the archive do not end the walk when salvage mode reads on past them.
bool archive::ends_walk(error code) const { return ends_archive(code) && !(state_ && state_->reads_on_past(code)); }

const damage_region& archive::damage() const {
    static const damage_region none;
    return state_ ? state_->damage : none;
}

void archive::set_replacement(replacement policy) {
    if (state::takes_calls(state_.get())) state_->replacing = policy;
}

void archive::set_kept_files(std::vector<file_identity> files) {
    if (!state_) return;
    // Sorted and without duplicates, so a lookup can use binary search.
    std::sort(files.begin(), files.end());
    files.erase(std::unique(files.begin(), files.end()), files.end());
    state_->kept_files = std::move(files);
}

void archive::set_keep_partial(bool keep) {
    if (state::takes_calls(state_.get())) state_->keep_partial = keep;
}

bool archive::kept_existing() const { return state_ && state_->kept_existing; }

// Returns an empty string without state, otherwise the note chosen by last_note.
const char* archive::error_string() const { return state_ ? state_->last_note().text() : ""; }

int archive::system_error() const { return state_ ? state_->last_note().system_error() : 0; }

void archive::set_progress(std::function<void()> progress) {
    if (state::takes_calls(state_.get())) state_->progress = std::move(progress);
}

void archive::set_raw_text(bool raw) {
    if (state::takes_calls(state_.get())) state_->raw_text = raw;
}

void archive::set_walk_by_sizes(bool by_sizes) {
    if (state::takes_calls(state_.get())) state_->walk_by_sizes = by_sizes;
}

void archive::set_entry_size_limit(std::uint64_t most) {
    if (state::takes_calls(state_.get())) state_->entry_size_limit = most;
}

}  // namespace oxv
