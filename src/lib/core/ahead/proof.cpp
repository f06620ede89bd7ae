#include "ahead/proof.hpp"

#include <algorithm>
#include <functional>

#include "base/failure.hpp"
#include "decode/entry_decoder.hpp"
#include "format/archive_input.hpp"
#include "oxv/oxv.hpp"

namespace oxv::detail {

namespace {

// Stored entries are copied in pieces cut at multiples of this archive
// offset; the decode ahead reads from the multiple below the data so that
// its stream offsets cut the same pieces.
constexpr std::int64_t stored_piece_alignment = 4096;

// The most bytes of output buffers kept between decodes ahead.
constexpr std::size_t most_kept_output_bytes = std::size_t(8) << 20;

// A kept buffer serves an output up to an eighth (and 64 KiB) smaller.
constexpr bool fits_closely(std::size_t capacity, std::size_t size) {
    return capacity >= size && capacity - size <= size / 8 + (64 << 10);
}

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

// Ends a decode ahead that the scheduler no longer wants, from a progress
// step: no failure of the entry, and it never leaves this file.
struct decode_cancelled {};

// Decodes the entry's data from view into c, which holds the tables to use.
// Returns the compressed bytes left undrawn.
std::uint32_t decode_into(decoded_ahead& c, decode_buffers& scratch, archive_input& view,
                          const std::atomic<bool>* stop) {
    bounded_memory_sink sink(c.output, kept_output_size(c.header));
    const std::function<void()> progress = [&] {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw decode_cancelled{};
        c.step_positions.push_back(c.output.size());
    };
    entry_source entry_data{&view, c.header.compressed_size};
    entry_output output(c.output_kept ? &sink : nullptr, c.header.file_type == 1, &progress);
    decode_entry(*c.tables, scratch, entry_data, c.header, output);
    c.crc = output.crc();
    return entry_data.undrawn;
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

decoded_ahead::~decoded_ahead() {
    if (buffers_from) buffers_from->give_back(std::move(output));
}

std::uint64_t holding(const entry_header& header, bool keep_output) {
    return sizeof(decoded_ahead) + sizeof(decoder_state) + std::uint64_t(header.compressed_size) +
           (keep_output ? kept_output_size(header) : 0);
}

std::unique_ptr<decoded_ahead> decode_ahead(const positional_reader& reader, const header_ahead& at,
                                            bool keep_output, std::size_t limit,
                                            const std::shared_ptr<output_buffers>& buffers, decode_buffers& scratch,
                                            const std::atomic<bool>& stop) {
    if (!at.found || entry_support(at.header) != error::none || holding(at.header, keep_output) > limit) {
        return nullptr;
    }
    std::unique_ptr<decoded_ahead> decoded;
    std::uint32_t undrawn = 1;
    error result = error::none;
    try {
        result = guarded([&] {
            decoded = std::make_unique<decoded_ahead>();
            decoded_ahead& c = *decoded;
            c.offset = at.offset;
            c.header = at.header;
            c.output_kept = keep_output;
            c.tables = std::make_unique<decoder_state>();

            const std::int64_t lead = at.data_offset % stored_piece_alignment;
            const std::size_t size = std::size_t(lead) + at.header.compressed_size;
            const auto bytes = checked_alloc(size + 1);
            if (reader.read_at(at.data_offset - lead, size, bytes.get()) != size) fail(error::read_failure);
            archive_input view(bytes.get(), size);
            view.seek(lead);
            if (keep_output) {
                c.output = buffers->take(kept_output_size(at.header));
                c.output.reserve(kept_output_size(at.header));
                c.buffers_from = buffers;
            }
            undrawn = decode_into(c, scratch, view, &stop);
        });
    } catch (const decode_cancelled&) {
        return decoded;  // unproved
    }
    if (result == error::out_of_memory && !decoded) return nullptr;
    if (result == error::none && undrawn == 0 && !decoded->tables->writes.earlier_code_kept) decoded->proved = true;
    return decoded;
}

bool stands_for(const decoded_ahead& decoded, std::int64_t entry_offset, const entry_header& entry,
                bool needs_output) {
    const entry_header& ahead = decoded.header;
    return decoded.proved && (decoded.output_kept || !needs_output) && entry_offset >= 0 &&
           decoded.offset == entry_offset && ahead.compressed_size == entry.compressed_size &&
           ahead.original_size == entry.original_size && ahead.file_crc == entry.file_crc &&
           ahead.method == entry.method && ahead.file_type == entry.file_type && ahead.flags == entry.flags;
}

// A decode ahead that read a block header and kept no earlier code wrote
// every table a later entry can reach, but for the small codes' nodes
// (table_writes): those it gave out go over the walk's at once, and the rest
// of its tables stand for the walk's from then on. One that read no block
// header wrote no table the walk keeps.
void tables_taken_over::take(decoder_state& walk, std::unique_ptr<decoder_state>&& ahead) {
    if (!ahead->writes.codes_read) return;
    for (int node = first_small_node; node < small_node_end; ++node) {
        if ((ahead->writes.small_nodes_given >> (node - first_small_node) & 1) == 0) continue;
        walk.tree_left[node] = ahead->tree_left[node];
        walk.tree_right[node] = ahead->tree_right[node];
    }
    pending_ = std::move(ahead);
}

void tables_taken_over::bring_up_to_date(decoder_state& walk) {
    if (!pending_) return;
    constexpr int count = small_node_end - first_small_node;
    std::uint16_t left[count], right[count];
    std::copy_n(walk.tree_left + first_small_node, count, left);
    std::copy_n(walk.tree_right + first_small_node, count, right);
    static_cast<carried_tables&>(walk) = *pending_;
    std::copy_n(left, count, walk.tree_left + first_small_node);
    std::copy_n(right, count, walk.tree_right + first_small_node);
    pending_.reset();
}

}  // namespace oxv::detail
