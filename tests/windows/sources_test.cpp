// Archives read on Windows through paths, descriptors and pipes.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "api/api_fixtures.hpp"
#include "oxv/oxv.hpp"

namespace fs = std::filesystem;

namespace {

// Collects stored names until next_entry reports an error or no further entry, so an error ends
// the list early and shows up in the caller as a size that differs from the reference.
std::vector<std::string> listed(oxv::archive& archive) {
    std::vector<std::string> names;
    for (bool found; archive.next_entry(found) == oxv::error::none && found;) names.push_back(archive.entry().stored_name);
    return names;
}

// The reference comes from extract_all on the same bytes; the on-disk name carries an e acute so
// that opening by path has to carry a UTF-8 name through to Windows.
TEST(windows_sources, a_path_a_descriptor_and_a_pipe_read_the_same) {
    const bytes archive_bytes = mixed_archive(11);
    const std::vector<extracted_entry> expected = extract_all(archive_bytes);
    const fs::path path = fs::temp_directory_path() / L"oxv-sources-\u00e9.oxv";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(archive_bytes.data()),
                                                std::streamsize(archive_bytes.size()));
    oxv::archive by_path;
    const std::u8string utf8 = path.u8string();
    // The path goes in as the bytes of its UTF-8 form, not in the active code page, so open is
    // expected to take UTF-8.
    ASSERT_EQ(by_path.open(std::string(utf8.begin(), utf8.end())), oxv::error::none);
    EXPECT_EQ(listed(by_path).size(), expected.size());

    int pipe_ends[2];
    // The pipe buffer is 64 KiB, and _O_BINARY keeps the C runtime from changing CR and LF bytes
    // on the way through.
    ASSERT_EQ(_pipe(pipe_ends, 1 << 16, _O_BINARY), 0);
    // A separate writer is needed because an archive larger than the pipe buffer would block a
    // write made before reading starts; closing the write end gives the reader its end of file.
    std::thread writer([&] {
        _write(pipe_ends[1], archive_bytes.data(), unsigned(archive_bytes.size()));
        _close(pipe_ends[1]);
    });
    oxv::archive by_pipe;
    ASSERT_EQ(by_pipe.open_descriptor(pipe_ends[0]), oxv::error::none);
    std::vector<extracted_entry> piped;
    for (bool found; by_pipe.next_entry(found) == oxv::error::none && found;) {
        extracted_entry entry{by_pipe.entry().stored_name, {}, oxv::error::none, {}};
        entry.result = by_pipe.extract_to_memory(entry.data, entry.check);
        piped.push_back(std::move(entry));
    }
    // The writer is joined before the read end is closed, so its last write never meets a pipe
    // with no reader.
    writer.join();
    _close(pipe_ends[0]);
    EXPECT_EQ(piped, expected);
    fs::remove(path);
}

TEST(windows_sources, a_missing_path_and_a_directory_cannot_be_opened) {
    oxv::archive archive;
    EXPECT_EQ(archive.open("no such file.oxv"), oxv::error::cannot_open);
    // The temporary directory exists, yet as a directory it must still give cannot_open.
    EXPECT_EQ(archive.open(fs::temp_directory_path().string()), oxv::error::cannot_open);
}

}  // namespace
