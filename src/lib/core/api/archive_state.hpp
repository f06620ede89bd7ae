// The state behind oxv::archive. The reader's portable part (api/archive.cpp)
// defines the walk, the decodes and the opens of memory and sources; the POSIX
// part (posix/archive_files.cpp) defines the opens of paths and descriptors
// and the extractions to descriptors and files.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "ahead/proof.hpp"
#include "api/failure_note.hpp"
#include "base/visibility.hpp"
#include "decode/decode_buffers.hpp"
#include "decode/decoder_state.hpp"
#include "format/archive_input.hpp"
#include "format/header_reader.hpp"
#include "format/resync.hpp"
#include "oxv/oxv.hpp"
#include "sink/sinks.hpp"

namespace oxv {

namespace detail {

class ahead_scheduler;
class entry_output;
class positional_reader;
struct pulled_entry;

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

// Marks a public call of the archive as running for as long as it lives.
class call_guard {
public:
    explicit call_guard(bool& in_call) : in_call_(in_call) { in_call_ = true; }
    ~call_guard() { in_call_ = false; }
    call_guard(const call_guard&) = delete;
    call_guard& operator=(const call_guard&) = delete;

private:
    bool& in_call_;
};

}  // namespace detail

struct OXV_LOCAL archive::state {
    state();
    ~state();

    std::optional<detail::archive_input> input;
    std::optional<detail::header_reader> reader;
    detail::phase where = detail::phase::closed;
    error failure = error::none;
    // A public call of the archive is running. The caller's functions it
    // calls (a source's methods, a sink, the progress and created functions)
    // must not call the archive again: such a call is refused before it
    // touches anything, so that the running call finds the archive as it
    // left it.
    bool in_call = false;
    entry_header main_header;
    entry_header entry;
    // The tables of methods 1-3 carry over from entry to entry.
    detail::decoder_state decoder;
    // The walk's window and input buffers, lent to each entry it decodes.
    detail::decode_buffers buffers;
    // Those the last decode ahead that read a block header left, which stand
    // for the decoder's until the walk decodes an entry itself.
    detail::tables_taken_over tables_ahead;
    std::function<void()> progress;
    // Makes a reader of the archive's bytes by offset for decodes ahead:
    // memory, or a regular file's descriptor from a file offset on; empty for
    // a caller's source or a pipe, which only the walk reads. It may give none.
    std::function<std::unique_ptr<detail::positional_reader>()> reader_by_offset;
    std::int64_t entry_offset = -1;  // where the current entry's header starts
    std::int64_t data_offset = -1;   // where its data start
    int threads_setting = 0;         // as set_threads was given it
    // Made at the first decode of an archive that can be read by offset, with
    // more than one thread to decode with.
    std::unique_ptr<detail::ahead_scheduler> scheduler;
    bool scheduler_tried = false;
    // In builds with OXV_VERIFY_AHEAD, for an archive read by offset.
    std::unique_ptr<detail::walk_verifier> verifier;
    std::unique_ptr<detail::pulled_entry> pulled;
    crc_check pulled_check;  // the CRCs of read()'s verdict on the current entry
    // Salvage mode: where the next header is due and where a scan for one
    // may start (the current entry's data unless they proved intact), the
    // region last passed over, and where the walk stands once it was told.
    bool salvage = false;
    bool keep_partial = false;
    replacement replacing = replacement::never;
    std::vector<file_identity> kept_files;  // sorted, for a binary search
    // The last extract_file left the file that had its name as it was,
    // because the entry failed.
    bool kept_existing = false;
    std::int64_t next_due = -1;
    std::int64_t scan_floor = -1;
    damage_region damage;
    detail::phase behind_damage = detail::phase::closed;
    // A further archive found behind a damaged region, told once the
    // region was.
    std::optional<damage_region> further_due;

    bool raw_text = false;  // text entries keep bit 7
    // The next header is read where the current entry's data end, also
    // after a decode that drew fewer of their bytes.
    bool walk_by_sizes = false;

    std::uint64_t entry_size_limit = 0;  // 0: no cap

    // Whether the current entry's bytes lose bit 7 on output.
    bool text_output() const { return entry.file_type == 1 && !raw_text; }

    // The cap on the current entry's output: the archive's (set_entry_size_limit),
    // or a call's own where that is lower; no_cap when there is none.
    static constexpr std::uint64_t no_cap = UINT64_MAX;
    std::uint64_t entry_cap(std::uint64_t call_cap = no_cap) const {
        return entry_size_limit == 0 ? call_cap : std::min(entry_size_limit, call_cap);
    }

    // Holds the output to the cap, if there is one.
    void limit(detail::entry_output& output, std::uint64_t cap) const;

    bool declared_too_large(std::uint64_t cap) const { return entry.original_size > cap; }
    bool declared_too_large() const { return declared_too_large(entry_cap()); }

    // The bytes the current entry declares, as its decoders read the size:
    // one of 2^31 or more declares none.
    std::size_t declared_output() const { return std::size_t(std::max<std::int32_t>(std::int32_t(entry.original_size), 0)); }

    // Whether a second thread may help the calling one, as set_threads allows.
    bool may_use_second_thread() const;

    // Ends the current entry as too large: its data are stepped over and the
    // walk goes on with the next entry.
    error end_too_large();

    // What error_string tells: the last call's failure, or the one that ended
    // the archive, as it was where it arose, while calls return it again.
    detail::failure_note call_note;
    detail::failure_note ending_note;
    bool repeats_ending = false;
    bool noted_in_call = false;                    // the running call noted its failure where it arose
    const detail::system_sink* writing = nullptr;  // the sink over system calls a decode writes to

    void close_input();

    // Keeps the first failure that made the archive unreadable, and its note.
    // A failure while a header is read concerns no entry.
    error fail_with(error code, bool in_entry = true);

    // The facts of a failure as the archive stands: the offset where a read
    // stopped, with the errno it left (which may also be why no main header
    // was found), or where the current record starts.
    detail::failure_facts facts_of(error code, bool in_entry) const;

    // Notes a failure where it arose, with what the running call knows.
    error note(error code, const detail::failure_facts& facts);

    // Ends each public call: a success clears the note, a failure not noted
    // where it arose is noted with the current entry (a misuse with none),
    // and an archive that ended keeps the note of its end.
    error noted(error code);

    const detail::failure_note& last_note() const { return repeats_ending ? ending_note : call_note; }

    // Opens the input the caller's function places and reads the main header.
    template <typename placing>
    error start(placing&& place_input);

    // The first header that passes anywhere in the input: the main header, or
    // the first entry with a stand-in main header of zero fields. Bytes in
    // front of it that are not the designed leading bytes of a main header
    // are a region to tell.
    void open_salvaging();

    void tell_lost_main_header(std::int64_t first);

    // The entry header just read at offset, with the input at its data.
    void take_entry_header(std::int64_t offset);

    error start_from_source(std::unique_ptr<byte_source> source);

    // Reads from the descriptor, which it takes over (posix/archive_files.cpp).
    error start_from_descriptor(int descriptor);

    // An archive that cannot be opened, with the errno of the failed call.
    error cannot_open(std::string_view path, int cause);

    // Decodes to the descriptor; a write that fails gives its errno
    // (posix/archive_files.cpp).
    error decode_to_descriptor(int descriptor, crc_check& check);

    // The whole extraction of the current entry below a directory
    // (posix/archive_files.cpp).
    error extract_file(const extraction_directory& directory, const std::string& name, crc_check& check,
                       const std::function<void()>& created);

    // Steps over what is left of the current entry's data.
    void step_over_entry_data();

    // none when the current entry's data may be decoded.
    error ready_to_decode() const;

    // Decodes the current entry to the sink (none: tested only), its output
    // held to the cap.
    error decode(byte_sink* sink, crc_check& check, std::uint64_t cap);
    error decode(byte_sink* sink, crc_check& check) { return decode(sink, check, entry_cap()); }

    // In salvage mode the damage of an entry's data ends the entry alone;
    // any other failure leaves the archive unreadable.
    error entry_failed(error code);
    // Whether the walk reads on past the error, which would end it without
    // salvage mode: an entry's data damage, in that mode.
    bool reads_on_past(error code) const { return salvage && detail::is_data_damage(code); }

    std::int64_t following_data() const { return data_offset + entry.compressed_size; }

    // The current entry's decode as one thread makes it, its bytes kept when
    // keep_bytes, for an archive that may decode ahead in a build that checks
    // them. Made after the walk's own decode, so that the walk's progress
    // steps come when they would.
    std::optional<detail::walk_verifier::outcome> as_one_thread(bool keep_bytes);

    // The current entry as a worker decoded it ahead of the walk, where the
    // proof lets it stand for the walk's decode; null otherwise.
    std::unique_ptr<detail::decoded_ahead> decoded_ahead(bool needs_output);

    // Decodes ahead go where the archive can be read by offset and there is
    // more than one thread to decode with; never for a caller's source.
    void start_scheduler();

    // Hands out the next decoded bytes of the current entry into buffer, or
    // for a null buffer drops them, tested; none with got 0 once they are
    // all out and the CRC matched.
    error pull(void* buffer, std::size_t size, std::size_t& got);

    error start_pull();

    // The failure of a pulled entry that the caller left before it was
    // handed out, where it ends the archive; else none.
    error failure_left_behind();

    // Data that decoded whole to their CRC hold no header: a scan after them
    // starts at their end.
    error verdict(std::uint32_t crc, crc_check& check);

    // Delivers an entry decoded ahead as its decoding would: the output
    // between the same progress steps, then the walk past the entry's data
    // with the tables as the entry leaves them.
    error take_decoded(detail::decoded_ahead& decoded, byte_sink* sink, crc_check& check);

    error next_entry(bool& found);

    // The header due behind the current entry, or the next one that passes
    // behind the damage there, which is told first.
    error next_entry_salvaging(bool& found);
    // Takes the header resume_reading found: an entry's, or, where it stands
    // as a main header away from its due place, a further archive's; the
    // region of the latter, or none.
    std::optional<damage_region> take_found_header(const detail::resumed& next);
    // Behind an end marker: a further archive, the next entry (behind a
    // region when bytes lie before it), or the end; the further archive's
    // region, or none.
    std::optional<damage_region> read_on_behind_end(damage_region& passed);
    // The header just read at offset, with the input at its data, as the
    // main header of an archive that starts there; the region that tells it.
    damage_region take_further_archive(std::int64_t gap_start, std::int64_t offset);

    error skip();

    // Runs one public call that may call the caller's functions: misuse,
    // with nothing changed, without a state or from inside a call that is
    // running; else marked as running while it runs, and noted.
    template <typename calling>
    static error call(state* s, calling&& run) {
        if (s == nullptr || s->in_call) return error::misuse;
        const detail::call_guard guard(s->in_call);
        return s->noted(run(*s));
    }

    // Whether a call that returns no error may change the archive.
    static bool takes_calls(const state* s) { return s != nullptr && !s->in_call; }
};

// A moved-from archive holds no state until it is opened again.
template <typename opening>
error archive::open_with(opening&& open) {
    try {
        if (!state_) state_ = std::make_unique<state>();
        return state::call(state_.get(), std::forward<opening>(open));
    } catch (const std::bad_alloc&) {
        return error::out_of_memory;
    }
}

}  // namespace oxv
