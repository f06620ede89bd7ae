/*
 * Reads a source file in pieces of up to 4 MiB, each placed behind up to 32 KiB of the piece
 * before, and either stores it or codes it with the Huffman or fast encoder into a spool. The CRC,
 * size and high bytes are counted along the way. When coding does not shrink the data, the file is
 * read a second time and stored instead, with a warning if the second read differs. The spool
 * keeps its bytes in memory up to its limit, then moves them all to a temporary file. copy_to then
 * replays them to the archive after the entry's header.
 */
#include "entry_contents.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fast_encoder.hpp"
#include "format/spooled_source.hpp"
#include "huffman_encoder.hpp"
#include "oxv/oxv.hpp"
#include "pack_host.hpp"

namespace {

// The file is read and coded this many bytes at a time, each piece behind the
// last bytes of the one before, which its matches may reach (the farther
// window of the two methods).
constexpr std::size_t piece_bytes = std::size_t{4} << 20;
constexpr std::size_t history_bytes = 32768;

// The reader takes sizes of 2^31 and more for damage.
constexpr std::uint64_t largest_entry = 0x7FFFFFFF;

bool holds_high_bytes(std::span<const std::uint8_t> bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte >= 0x80; });
}

// Codes one piece, data[history..], onto the stream of the entry's method.
void code_piece(const entry_coding& coding, bit_writer& writer, std::span<const std::uint8_t> data, std::size_t history) {
    // Method 0 never reaches here, because code_contents sends it to store; 4 selects the fast
    // coder and any other method the Huffman one.
    if (coding.method == 4)
        encode_fast_stream(writer, data, history, coding.fast);
    else
        encode_huffman_stream(writer, data, history, coding.huffman);
}

// One pass over the file, up to `limit` bytes: every piece read goes through
// `take`, and the CRC, size and high bytes are counted.
template <class Take>
std::optional<std::string> read_pieces(int descriptor, std::uint64_t limit, entry_contents& contents, Take&& take) {
    // Room for the file's size at most: a small file costs no piece's worth.
    std::vector<std::uint8_t> buffer(history_bytes + std::size_t(std::min<std::uint64_t>(piece_bytes, limit)));
    std::size_t history = 0;
    std::uint64_t offset = 0;
    contents.crc = 0;
    contents.high_bytes = false;
    while (offset < limit) {
        const std::size_t wanted = std::size_t(std::min<std::uint64_t>(piece_bytes, limit - offset));
        // The read names its offset, so the second pass of code_contents starts again at 0 without
        // a seek.
        const std::int64_t got = read_at(descriptor, buffer.data() + history, wanted, offset);
        if (got < 0) return std::string(std::strerror(errno));
        // A file that shrank since it was opened ends the loop early; original_size then records
        // only what was read.
        if (got == 0) break;
        const std::span<const std::uint8_t> piece(buffer.data() + history, std::size_t(got));
        contents.crc = oxv::crc32(contents.crc, piece.data(), piece.size());
        // Once a high byte is found, the || skips scanning later pieces.
        contents.high_bytes = contents.high_bytes || holds_high_bytes(piece);
        if (const auto problem = take(std::span<const std::uint8_t>(buffer.data(), history + piece.size()), history))
            return problem;
        offset += std::uint64_t(got);
        // The last bytes read become the next piece's history.
        const std::size_t end = history + piece.size();
        // After a first piece of 100 bytes, all 100 are kept; after a full 4 MiB piece, only its
        // last 32768. memmove is needed because the regions overlap when end is under twice kept.
        const std::size_t kept = std::min(end, history_bytes);
        std::memmove(buffer.data(), buffer.data() + end - kept, kept);
        history = kept;
    }
    // offset never passes limit, which code_contents caps at 2^31 - 1, so it fits.
    contents.original_size = std::uint32_t(offset);
    return std::nullopt;
}

std::optional<std::string> store(int descriptor, std::uint64_t limit, spool& coded, entry_contents& contents) {
    contents.method = 0;
    coded.clear();
    return read_pieces(descriptor, limit, contents,
                       [&](std::span<const std::uint8_t> data, std::size_t history) -> std::optional<std::string> {
                           // Only the new bytes are kept; the history is of use to the coders
                           // alone.
                           if (!coded.append(data.subspan(history))) return coded.problem();
                           return std::nullopt;
                       });
}

std::optional<std::string> code(int descriptor, std::uint64_t limit, const entry_coding& coding, spool& coded,
                                entry_contents& contents) {
    contents.method = coding.method;
    coded.clear();
    // One writer spans every piece, so the bit stream runs on across piece boundaries.
    bit_writer writer;
    const auto hand_over = [&] {
        const bool appended = coded.append(writer.bytes);
        // Emptying the writer after each handover keeps memory bounded and stops bytes from being
        // appended twice.
        writer.bytes.clear();
        return appended;
    };
    const auto problem =
        read_pieces(descriptor, limit, contents,
                    [&](std::span<const std::uint8_t> data, std::size_t history) -> std::optional<std::string> {
                        code_piece(coding, writer, data, history);
                        if (!hand_over()) return coded.problem();
                        return std::nullopt;
                    });
    if (problem) return problem;
    // The stream's closing bits come after the last piece, so hand_over runs once more.
    writer.bytes = finish_bits(writer);
    if (!hand_over()) return coded.problem();
    return std::nullopt;
}

bool changed_since_opened(const source_file& file) {
    file_status now;
    // A status that cannot be read counts as a change.
    return !status_of(file.descriptor, now) || now.size != file.status.size ||
           now.modified != file.status.modified || now.modified_nanoseconds != file.status.modified_nanoseconds;
}

}  // namespace

std::optional<std::string> code_contents(const source_file& file, const entry_coding& coding, spool& coded,
                                         entry_contents& contents) {
    if (file.status.size > largest_entry) return "larger than an entry can be (2 GiB - 1)";
    const std::uint64_t limit = file.status.size;
    if (const auto problem = coding.method == 0 ? store(file.descriptor, limit, coded, contents)
                                               : code(file.descriptor, limit, coding, coded, contents))
        return problem;
    // An equal size is stored too: 1000 bytes coded into 1000 gain nothing.
    if (contents.method != 0 && coded.size() >= contents.original_size) {
        const std::uint32_t first_crc = contents.crc;
        const std::uint32_t first_size = contents.original_size;
        // store clears the coded bytes and overwrites crc and size, so the first pass's values are
        // saved before it.
        if (const auto problem = store(file.descriptor, limit, coded, contents)) return problem;
        // The stored bytes are those read again, with their own CRC.
        if (contents.crc != first_crc || contents.original_size != first_size)
            report(file.shown, "changed while it was read; stored as read the second time");
    }
    if (changed_since_opened(file))
        report(file.shown, "changed while it was read; packed as read, up to its size when opened");
    return std::nullopt;
}

spool::~spool() = default;

// Unlike archive_output::fail, each failure replaces the reason kept before it.
bool spool::fail(const std::string& reason) {
    problem_ = reason;
    return false;
}

bool spool::move_to_file() {
    file_ = oxv::detail::make_spool();
    if (!file_) return fail(std::string("temporary file: ") + std::strerror(errno));
    // size_ is reset because append adds the moved bytes back to it; on a failed make_spool,
    // memory_ is left untouched.
    const std::vector<std::uint8_t> held = std::move(memory_);
    memory_ = {};
    size_ = 0;
    return append(held);
}

bool spool::append(std::span<const std::uint8_t> bytes) {
    // With a 16 MiB limit, 15 MiB held and 2 MiB appended, all 17 MiB go to the file; from then
    // on, every append goes there.
    if (!file_ && memory_.size() + bytes.size() > memory_limit_ && !move_to_file()) return false;
    size_ += bytes.size();
    if (!file_) {
        memory_.insert(memory_.end(), bytes.begin(), bytes.end());
        return true;
    }
    return file_->append(bytes.data(), bytes.size()) || fail(std::string("temporary file: ") + std::strerror(errno));
}

bool spool::copy_to(archive_output& output) {
    if (!file_) return output.write(memory_) || fail(output.problem());
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    for (std::uint64_t offset = 0; offset < size_;) {
        const std::size_t wanted = std::size_t(std::min<std::uint64_t>(buffer.size(), size_ - offset));
        const std::ptrdiff_t got = file_->read_at(std::int64_t(offset), buffer.data(), wanted);
        // A read of 0 bytes before size_ is reached means the temporary file holds less than was
        // counted.
        if (got <= 0) return fail(std::string("temporary file: ") + (got < 0 ? std::strerror(errno) : "cut short"));
        if (!output.write(std::span(buffer.data(), std::size_t(got)))) return fail(output.problem());
        offset += std::uint64_t(got);
    }
    return true;
}

void spool::clear() {
    memory_.clear();
    size_ = 0;
    // Dropping the file object lets the temporary file go, as the class's comment describes.
    file_.reset();
}
