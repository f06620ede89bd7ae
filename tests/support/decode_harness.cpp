/*
 * Lets tests compare the library decoders with the reference decoder on one entry. run_decoder
 * decodes the entry on every runnable code path through a recording sink, restoring the caller's
 * decoder_state before each later path, and checks every later run against the first.
 * run_reference runs the reference decoder over a stdio temporary file. Both put the entry behind
 * entry_offset filler bytes and report how far the stream moved from the entry's first byte.
 * expect_same_entry then compares output, pieces, progress steps and outcome, and compares stream
 * position only for runs that finished.
 */
#include "support/decode_harness.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "base/failure.hpp"
#include "decode/fast_decoder.hpp"
#include "decode/huffman_decoder.hpp"
#include "decode/match_window.hpp"
#include "support/file_input.hpp"

namespace {

constexpr std::uint8_t filler_byte = 0xA5;
// archive_file and archive_input_of both place this many filler bytes first, and bytes_drawn
// subtracts it, so file offset 7 counts as 0 bytes drawn.
constexpr long entry_offset = 7;  // bytes before the entry's data in the file

// A file holding filler bytes, then the entry's bytes, with the stream at the
// entry's first byte.
std::FILE* archive_file(const std::vector<std::uint8_t>& file_bytes) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) throw std::runtime_error("no temporary file");
    const std::vector<std::uint8_t> filler(entry_offset, filler_byte);
    std::fwrite(filler.data(), 1, filler.size(), file);
    if (!file_bytes.empty()) std::fwrite(file_bytes.data(), 1, file_bytes.size(), file);
    // The stream is left at the entry's first byte, where the reference decoder's fgetc calls
    // begin; the filler is written even for an empty entry, so this offset always exists in the
    // file.
    std::fseek(file, entry_offset, SEEK_SET);
    return file;
}

// ftello counts from the start of the whole file: after 12 entry bytes have been read it gives 19,
// and this returns 12.
std::int64_t bytes_drawn(std::FILE* file) { return std::int64_t(ftello(file)) - entry_offset; }

// The same file as the decoders read it.
std::unique_ptr<oxv::detail::archive_input> archive_input_of(const std::vector<std::uint8_t>& file_bytes) {
    // This is the same layout as archive_file, but file_input places the input at entry_offset
    // instead of a stdio stream.
    std::vector<std::uint8_t> bytes(entry_offset, filler_byte);
    bytes.insert(bytes.end(), file_bytes.begin(), file_bytes.end());
    return file_input(bytes, entry_offset);
}

// Keeps every piece it receives, and where one piece ends and the next begins.
class recording_sink final : public oxv::byte_sink {
public:
    explicit recording_sink(decoded_entry& result) : result_(result) {}
    // Always returns true, so the decoder never sees a failed write; each call records one size,
    // so the way output is split into pieces can be compared with the reference's emit_sizes.
    bool write(const std::uint8_t* bytes, std::size_t count) override {
        result_.emit_sizes.push_back(count);
        result_.output.insert(result_.output.end(), bytes, bytes + count);
        return true;
    }

private:
    decoded_entry& result_;
};

}  // namespace

entry_data entry_of(const std::vector<std::uint8_t>& data, std::uint32_t original_size) {
    entry_data entry;
    entry.file_bytes = data;
    // Five filler bytes sit where the next header would be, so reading past compressed_size
    // reaches real bytes rather than the end of the file, and shows up in bytes_drawn.
    entry.file_bytes.insert(entry.file_bytes.end(), 5, filler_byte);
    entry.compressed_size = std::uint32_t(data.size());
    entry.original_size = original_size;
    return entry;
}

namespace {

// Buffers as an earlier entry's decoding leaves them: allocated, and full of
// bytes that no decoding of this entry wrote.
oxv::detail::decode_buffers used_buffers() {
    // With both buffers full of a non-zero pattern, output that depends on buffer bytes this entry
    // never wrote differs from what the reference's zeroed window gives.
    oxv::detail::decode_buffers buffers;
    std::memset(oxv::detail::lend(buffers.window, oxv::detail::window_buffer_size), 0xA5,
                oxv::detail::window_buffer_size);
    std::memset(oxv::detail::lend(buffers.input, oxv::detail::input_buffer_size), 0xA5, oxv::detail::input_buffer_size);
    return buffers;
}

decoded_entry run_decoder_on(oxv::detail::decoder_state& state, reference_method method, const entry_data& entry,
                             const code_paths& paths) {
    decoded_entry result;
    oxv::detail::decode_buffers buffers = used_buffers();
    const auto input = archive_input_of(entry.file_bytes);
    recording_sink sink(result);
    const std::function<void()> progress = [&result] { ++result.spinner_frames; };
    oxv::detail::entry_source source{input.get(), entry.compressed_size};
    // paths.crc selects the CRC variant; the CRC this output folds is read back after decoding,
    // including after a stop.
    oxv::detail::entry_output output(&sink, false, &progress, paths.crc);
    try {
        if (method == reference_method::huffman) {
            oxv::detail::decode_huffman_entry(state, buffers, source, std::int32_t(entry.original_size), output,
                                              paths.loop);
        } else {
            oxv::detail::decode_fast_entry(buffers, source, std::int32_t(entry.original_size), output, paths.loop);
        }
    } catch (const oxv::detail::failure_stop& stop) {
        EXPECT_EQ(stop.code, oxv::error::bad_huffman_code);
        result.stopped = true;
    }
    result.crc = output.crc();
    result.bytes_drawn = input->position() - entry_offset;
    // undrawn is how much of the stored compressed size the source has left, compared with the
    // reference's compressed_left.
    result.compressed_size_after = std::int32_t(source.undrawn);
    return result;
}

}  // namespace

decoded_entry run_decoder(oxv::detail::decoder_state& state, reference_method method, const entry_data& entry) {
    const std::vector<code_paths> paths = runnable_code_paths();
    // The Huffman method changes the tables in state; each later path restarts from this copy,
    // otherwise it would start from the tables the first run left. The first run's state is what
    // the caller keeps.
    const oxv::detail::decoder_state before = state;
    const decoded_entry first = run_decoder_on(state, method, entry, paths.front());
    for (std::size_t i = 1; i < paths.size(); ++i) {
        state = before;
        const decoded_entry other = run_decoder_on(state, method, entry, paths[i]);
        // Later paths are checked against the first (portable) run; the CRC is compared here
        // because expect_same_entry does not look at it.
        expect_same_entry(other, first, name_of(paths[i]));
        EXPECT_EQ(other.crc, first.crc) << name_of(paths[i]);
    }
    return first;
}

decoded_entry run_reference(reference_state& state, reference_method method, const entry_data& entry) {
    decoded_entry result;
    std::FILE* file = archive_file(entry.file_bytes);
    try {
        if (method == reference_method::huffman) {
            reference_decode_huffman_entry(state, file, entry.compressed_size,
                                           std::int32_t(entry.original_size));
        } else {
            reference_decode_fast_entry(state, file, entry.compressed_size,
                                        std::int32_t(entry.original_size));
        }
    } catch (const reference_stop&) {
        // The output and pieces produced before the stop stay in state and are copied below.
        result.stopped = true;
    }
    result.output = state.output;
    result.emit_sizes = state.emit_sizes;
    result.spinner_frames = state.spinner_frames;
    result.bytes_drawn = bytes_drawn(file);
    result.compressed_size_after = std::int32_t(state.compressed_left);
    // The file is closed only after ftello has measured its position.
    std::fclose(file);
    return result;
}

void expect_same_entry(const decoded_entry& decoded, const decoded_entry& reference,
                       const std::string& where) {
    EXPECT_EQ(decoded.stopped, reference.stopped) << where;
    // Sizes are compared first so that a failure reports them; the contents go through EXPECT_TRUE
    // so that gtest does not print whole buffers.
    EXPECT_EQ(decoded.output.size(), reference.output.size()) << where;
    EXPECT_TRUE(decoded.output == reference.output) << where;
    EXPECT_EQ(decoded.emit_sizes, reference.emit_sizes) << where;
    EXPECT_EQ(decoded.spinner_frames, reference.spinner_frames) << where;
    // Position and remaining size are checked only for complete runs, because a failing decoder
    // may stop reading at a different point from the reference.
    if (!decoded.stopped) {
        EXPECT_EQ(decoded.bytes_drawn, reference.bytes_drawn) << where;
        EXPECT_EQ(decoded.compressed_size_after, reference.compressed_size_after) << where;
    }
}
