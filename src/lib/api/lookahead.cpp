// Decoding entries ahead of the walk. Each decode reads the entry's bytes by
// offset into memory and decodes them from there, through the same decoders
// as the walk, with tables of its own that start unknown: what it proves
// (decoded_entry::proved) lets the walk take its result as the entry's.
#include "api/lookahead.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/failure.hpp"
#include "decode/entry_decoder.hpp"
#include "format/header_reader.hpp"
#include "format/archive_input.hpp"

namespace oxv {

namespace {

// A header record without extended headers: the marker and size, the basic
// header, its CRC and the size 0 that ends the extended headers.
constexpr std::size_t header_without_extensions(std::size_t basic_size) { return 2 + 2 + basic_size + 4 + 2; }
constexpr std::size_t header_window = header_without_extensions(detail::max_header_size);
// Most records are short: a header is read in this much first, and in full
// only when its size field asks for more.
constexpr std::size_t short_header_window = 512;

// Stored entries are copied in pieces cut at multiples of this archive
// offset; the decode ahead reads from the multiple below the data so that
// its stream offsets cut the same pieces.
constexpr std::int64_t stored_piece_alignment = 4096;

// Keeps what a sink receives, up to a limit past which it refuses.
class bounded_memory_sink final : public byte_sink {
public:
    bounded_memory_sink(std::vector<std::uint8_t>& bytes, std::size_t limit) : bytes_(bytes), limit_(limit) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        if (count > limit_ - bytes_.size()) return false;
        bytes_.insert(bytes_.end(), bytes, bytes + count);
        return true;
    }

private:
    std::vector<std::uint8_t>& bytes_;
    std::size_t limit_;
};

// The output a decode ahead keeps at most: what the entry declares. A
// stored entry's data or a last match may run past it, in damaged entries
// only; those are left to the walk.
std::size_t kept_output_size(const entry_header& header) {
    return std::size_t(std::max<std::int32_t>(std::int32_t(header.original_size), 0));
}

// The most bytes of output buffers kept between decodes ahead.
constexpr std::size_t most_kept_output_bytes = std::size_t(8) << 20;

// A kept buffer serves an output up to an eighth (and 64 KiB) smaller.
constexpr bool fits_closely(std::size_t capacity, std::size_t size) {
    return capacity >= size && capacity - size <= size / 8 + (64 << 10);
}

}  // namespace

std::vector<std::uint8_t> output_buffers::take(std::size_t size) {
    const std::lock_guard lock(mutex_);
    const auto found = std::find_if(kept_.begin(), kept_.end(), [size](const std::vector<std::uint8_t>& buffer) {
        return fits_closely(buffer.capacity(), size);
    });
    if (found == kept_.end()) return {};
    std::vector<std::uint8_t> buffer = std::move(*found);
    kept_.erase(found);
    kept_bytes_ -= buffer.capacity();
    return buffer;
}

void output_buffers::give_back(std::vector<std::uint8_t>&& buffer) {
    buffer.clear();
    const std::lock_guard lock(mutex_);
    if (buffer.capacity() == 0 || buffer.capacity() > most_kept_output_bytes - kept_bytes_) return;
    kept_bytes_ += buffer.capacity();
    kept_.push_back(std::move(buffer));
}

decoded_entry::contents::~contents() {
    if (buffers_from) buffers_from->give_back(std::move(output));
}

std::uint64_t archive_lookahead::holding(const entry_header& header, bool keep_output) {
    return sizeof(decoded_entry::contents) + sizeof(detail::decoder_state) + std::uint64_t(header.compressed_size) +
           (keep_output ? kept_output_size(header) : 0);
}

decoded_entry::decoded_entry() = default;
decoded_entry::~decoded_entry() = default;
decoded_entry::decoded_entry(decoded_entry&& other) noexcept = default;
decoded_entry& decoded_entry::operator=(decoded_entry&& other) noexcept = default;

bool decoded_entry::proved() const { return contents_ && contents_->proved; }

archive_lookahead::source::~source() {
    if (descriptor >= 0) ::close(descriptor);
}

std::size_t archive_lookahead::source::read_at(std::int64_t offset, std::size_t count, std::uint8_t* into) const {
    if (offset < 0) return 0;
    if (descriptor < 0) {
        if (std::uint64_t(offset) >= memory_size) return 0;
        const std::size_t available = std::min<std::size_t>(count, memory_size - std::size_t(offset));
        std::memcpy(into, memory + offset, available);
        return available;
    }
    std::size_t got = 0;
    while (got < count) {
        const ssize_t read = ::pread(descriptor, into + got, count - got, off_t(base + offset) + off_t(got));
        if (read < 0 && errno == EINTR) continue;
        if (read <= 0) break;
        got += std::size_t(read);
    }
    return got;
}

archive_lookahead::archive_lookahead() = default;
archive_lookahead::~archive_lookahead() = default;
archive_lookahead::archive_lookahead(const archive_lookahead& other) = default;
archive_lookahead& archive_lookahead::operator=(const archive_lookahead& other) = default;

bool archive_lookahead::is_open() const { return source_ != nullptr; }

bool archive_lookahead::read_header(std::int64_t offset, header_ahead& found) const {
    found = header_ahead{};
    found.offset = offset;
    if (!source_) return false;
    std::int64_t record_size = -1;
    const error result = detail::guarded([&] {
        std::uint8_t bytes[header_window];
        std::size_t got = source_->read_at(offset, short_header_window, bytes);
        if (got == short_header_window) {
            const std::size_t basic_size = std::min<std::size_t>(bytes[2] | bytes[3] << 8, detail::max_header_size);
            const std::size_t record = header_without_extensions(basic_size);
            if (record > got) got += source_->read_at(offset + std::int64_t(got), record - got, bytes + got);
        }
        detail::archive_input view(bytes, got);
        detail::header_reader reader(view);
        found.found = reader.read_next_header(found.header, false);
        record_size = view.position();
    });
    if (result != error::none) return false;
    // With extended headers the walk seeks where the window may not reach.
    if (found.found && record_size != std::int64_t(header_without_extensions(found.header.basic_size))) return false;
    found.data_offset = offset + record_size;
    return true;
}

decoded_entry archive_lookahead::decode(const header_ahead& at, bool keep_output, std::size_t limit,
                                        const std::atomic<bool>* stop) const {
    decoded_entry decoded;
    if (!source_ || !at.found || detail::entry_support(at.header) != error::none ||
        holding(at.header, keep_output) > limit) {
        return decoded;
    }
    std::uint32_t undrawn = 1;
    const error result = detail::guarded([&] {
        decoded.contents_ = std::make_unique<decoded_entry::contents>();
        decoded_entry::contents& c = *decoded.contents_;
        c.offset = at.offset;
        c.header = at.header;
        c.output_kept = keep_output;
        c.tables = std::make_unique<detail::decoder_state>();

        const std::int64_t lead = at.data_offset % stored_piece_alignment;
        const std::size_t size = std::size_t(lead) + at.header.compressed_size;
        const auto bytes = detail::checked_alloc(size + 1);
        if (source_->read_at(at.data_offset - lead, size, bytes.get()) != size) detail::fail(error::read_failure);
        detail::archive_input view(bytes.get(), size);
        view.seek(lead);

        const std::size_t kept_size = kept_output_size(at.header);
        if (keep_output) {
            c.output = source_->outputs->take(kept_size);
            c.output.reserve(kept_size);
            c.buffers_from = source_->outputs;
        }
        bounded_memory_sink sink(c.output, kept_size);
        const std::function<void()> progress = [&] {
            if (stop != nullptr && stop->load(std::memory_order_relaxed)) detail::fail(error::misuse);
            c.step_positions.push_back(c.output.size());
        };
        detail::entry_source entry_data{&view, at.header.compressed_size};
        detail::entry_output output(keep_output ? &sink : nullptr, at.header.file_type == 1, &progress);
        detail::decode_entry(*c.tables, entry_data, at.header, output);
        undrawn = entry_data.undrawn;
        c.crc = output.crc();
    });
    if (result == error::none && undrawn == 0 && !decoded.contents_->tables->writes.earlier_code_kept) {
        decoded.contents_->proved = true;
    }
    return decoded;
}

}  // namespace oxv
