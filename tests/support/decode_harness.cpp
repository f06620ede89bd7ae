#include "support/decode_harness.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "common/run_context.hpp"
#include "front/fatal.hpp"

namespace {

constexpr std::uint8_t filler_byte = 0xA5;
constexpr long entry_offset = 7;  // bytes before the entry's data in the file

// A file holding filler bytes, then the entry's bytes, with the stream at the
// entry's first byte.
std::FILE* archive_file(const std::vector<std::uint8_t>& file_bytes) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) throw std::runtime_error("no temporary file");
    const std::vector<std::uint8_t> filler(entry_offset, filler_byte);
    std::fwrite(filler.data(), 1, filler.size(), file);
    if (!file_bytes.empty()) std::fwrite(file_bytes.data(), 1, file_bytes.size(), file);
    std::fseek(file, entry_offset, SEEK_SET);
    return file;
}

std::int64_t bytes_drawn(std::FILE* file) { return std::int64_t(ftello(file)) - entry_offset; }

int count_frames(const std::string& console) { return int(std::count(console.begin(), console.end(), '(')); }

// Collects the packets written to the other end until it is closed.
void collect_packets(int socket, decoded_entry& result) {
    std::vector<std::uint8_t> packet(1 << 17);
    for (;;) {
        const ssize_t size = recv(socket, packet.data(), packet.size(), 0);
        if (size <= 0) return;
        result.emit_sizes.push_back(std::size_t(size));
        result.output.insert(result.output.end(), packet.begin(), packet.begin() + size);
    }
}

}  // namespace

entry_data entry_of(const std::vector<std::uint8_t>& data, std::uint32_t original_size) {
    entry_data entry;
    entry.file_bytes = data;
    entry.file_bytes.insert(entry.file_bytes.end(), 5, filler_byte);
    entry.compressed_size = std::uint32_t(data.size());
    entry.original_size = original_size;
    return entry;
}

decoded_entry run_decoder(run_context& context, entry_decoder decode, const entry_data& entry) {
    decoded_entry result;
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets) != 0) throw std::runtime_error("no socket pair");
    std::thread collector(collect_packets, sockets[1], std::ref(result));
    char* console_text = nullptr;
    std::size_t console_size = 0;
    std::FILE* console = open_memstream(&console_text, &console_size);

    context.archive_stream = archive_file(entry.file_bytes);
    context.console = console;
    context.output_stream = sockets[0];
    context.output_suppressed = false;
    context.header.file_type = 0;
    context.header.compressed_size = std::int32_t(entry.compressed_size);
    context.header.original_size = std::int32_t(entry.original_size);
    try {
        decode(context);
    } catch (const fatal_stop&) {
        result.stopped = true;
    }
    close(sockets[0]);
    collector.join();
    close(sockets[1]);
    std::fclose(console);
    result.console.assign(console_text, console_size);
    std::free(console_text);
    result.spinner_frames = count_frames(result.console);
    result.bytes_drawn = bytes_drawn(context.archive_stream);
    result.compressed_size_after = context.header.compressed_size;
    std::fclose(context.archive_stream);
    context.archive_stream = nullptr;
    context.console = stdout;
    context.output_stream = -1;
    return result;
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
        result.stopped = true;
    }
    result.output = state.output;
    result.emit_sizes = state.emit_sizes;
    result.spinner_frames = state.spinner_frames;
    result.bytes_drawn = bytes_drawn(file);
    result.compressed_size_after = std::int32_t(state.compressed_left);
    std::fclose(file);
    return result;
}

void expect_same_entry(const decoded_entry& decoded, const decoded_entry& reference,
                       const std::string& where) {
    EXPECT_EQ(decoded.stopped, reference.stopped) << where;
    EXPECT_EQ(decoded.output.size(), reference.output.size()) << where;
    EXPECT_TRUE(decoded.output == reference.output) << where;
    EXPECT_EQ(decoded.emit_sizes, reference.emit_sizes) << where;
    EXPECT_EQ(decoded.spinner_frames, reference.spinner_frames) << where;
    if (decoded.stopped) {
        EXPECT_TRUE(decoded.console.ends_with("\nBad Huffman code\n")) << where;
    } else {
        EXPECT_EQ(decoded.bytes_drawn, reference.bytes_drawn) << where;
        EXPECT_EQ(decoded.compressed_size_after, reference.compressed_size_after) << where;
    }
}
