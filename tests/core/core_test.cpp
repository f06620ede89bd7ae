// The decode core on its own (oxv_core, linked without the POSIX part):
// archives listed, tested and decoded from memory and from a caller's
// functions, by the pull reader and the sinks, and read ahead on threads
// over memory, as the whole library does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "api/api_fixtures.hpp"
#include "oxv/oxv.h"
#include "oxv/oxv.hpp"

namespace {

// Reads the whole sample archive into memory as bytes; an unopened file gives an empty buffer,
// which the test's size assertion then catches.
bytes sample_archive() {
    std::ifstream file(EXAMPLES_DIR "/sample.oxv", std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(file), {});
}

// What a walk gives: each entry's name and test result, then the error that
// ended the walk.
struct walk_result {
    // One line per entry, as "stored name: message of its test result".
    std::vector<std::string> entries;
    // OXV_OK when the walk stopped because no further entry was found.
    oxv_error end = OXV_OK;
    bool operator==(const walk_result&) const = default;
};

walk_result walk(oxv_archive* archive) {
    walk_result result;
    int found = 0;
    // Stops on the first error from oxv_archive_next, or on success with found left at 0; the
    // assignment keeps whichever code ended it.
    while ((result.end = oxv_archive_next(archive, &found)) == OXV_OK && found) {
        std::string line = oxv_archive_entry(archive)->stored_name;
        oxv_crc_check check;
        line.append(": ").append(oxv_error_message(oxv_archive_test(archive, &check)));
        result.entries.push_back(std::move(line));
    }
    return result;
}

// The bytes read in order through the caller's functions; seeks only when
// seekable.
struct byte_cursor {
    const bytes* data;
    std::size_t at = 0;
};

// Copies up to size bytes from the cursor onward and advances it; returns 0 once at the end, e.g.
// 30 bytes left and size 1000 gives 30, then 0.
ptrdiff_t read_bytes(void* context, void* buffer, size_t size) {
    auto& cursor = *static_cast<byte_cursor*>(context);
    const std::size_t count = std::min(size, cursor.data->size() - cursor.at);
    std::memcpy(buffer, cursor.data->data() + cursor.at, count);
    cursor.at += count;
    return ptrdiff_t(count);
}

int seek_bytes(void* context, int64_t offset) {
    auto& cursor = *static_cast<byte_cursor*>(context);
    // Clamps the target to the buffer's end; a negative offset converts to a huge size_t and so
    // also lands at the end. Always reports success.
    cursor.at = std::min<std::size_t>(std::size_t(offset), cursor.data->size());
    return 0;
}

// The memory walk is the reference; the same bytes through the caller's functions, with and
// without a seek function, must give an equal result.
TEST(core_alone, memory_and_functions_walk_an_archive_alike_whole_or_damaged) {
    const bytes whole = sample_archive();
    ASSERT_GT(whole.size(), 100u);
    // The first half only, e.g. 1000 bytes keeps 500.
    bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2));
    bytes flipped = whole;
    // XOR with 0x55 changes four bits of the byte 40 from the end, so the archive stays full
    // length but its contents differ.
    flipped[flipped.size() - 40] ^= 0x55;
    const struct {
        const char* name;
        const bytes& data;
    } cases[] = {{"whole", whole}, {"cut in half", cut}, {"a byte flipped", flipped}};
    for (const auto& c : cases) {
        oxv_archive* from_memory = nullptr;
        ASSERT_EQ(oxv_archive_open_memory(c.data.data(), c.data.size(), &from_memory), OXV_OK) << c.name;
        const walk_result expected = walk(from_memory);
        oxv_archive_close(from_memory);
        for (const bool seekable : {true, false}) {
            byte_cursor cursor{&c.data};
            oxv_archive* from_functions = nullptr;
            ASSERT_EQ(oxv_archive_open_functions(read_bytes, seekable ? seek_bytes : nullptr, nullptr, &cursor,
                                                 &from_functions),
                      OXV_OK)
                << c.name;
            EXPECT_EQ(walk(from_functions), expected) << c.name << (seekable ? ", seekable" : ", forward only");
            oxv_archive_close(from_functions);
        }
        // Compares addresses, since each case holds a reference; only the undamaged archive is
        // checked for a clean end.
        if (&c.data == &whole) {
            EXPECT_EQ(expected.end, OXV_OK);
            EXPECT_FALSE(expected.entries.empty());
            for (const std::string& entry : expected.entries) EXPECT_NE(entry.find(": "), std::string::npos);
        } else {
            // A damaged archive must still yield some entries or an error, never an empty,
            // error-free walk.
            EXPECT_NE(expected, walk_result{}) << c.name;
        }
    }
}

// The pulled archive is read in chunks, the pushed one extracted to memory; both walk the same
// entries in step.
TEST(core_alone, the_pull_reader_and_the_sinks_give_each_entry_s_bytes) {
    const bytes archive_bytes = mixed_archive(7);
    oxv::archive pulled;
    oxv::archive pushed;
    // Text entries as stored, so that every entry's bytes have its CRC.
    for (oxv::archive* archive : {&pulled, &pushed}) {
        archive->set_raw_text(true);
        ASSERT_EQ(archive->open_memory(archive_bytes.data(), archive_bytes.size()), oxv::error::none);
    }
    int entries = 0;
    for (bool found; pulled.next_entry(found) == oxv::error::none && found; ++entries) {
        ASSERT_EQ(pushed.next_entry(found), oxv::error::none);
        bytes read;
        std::uint8_t buffer[1000];
        std::size_t got = 0;
        oxv::error result;
        // Reads until a call gives 0 bytes or fails; result is none after the loop only when the
        // loop ended on 0 bytes.
        while ((result = pulled.read(buffer, sizeof buffer, got)) == oxv::error::none && got > 0) {
            read.insert(read.end(), buffer, buffer + got);
        }
        EXPECT_EQ(result, oxv::error::none) << pulled.entry().stored_name;
        bytes extracted;
        oxv::crc_check check;
        EXPECT_EQ(pushed.extract_to_memory(extracted, check), oxv::error::none);
        EXPECT_TRUE(check.ok());
        EXPECT_EQ(read, extracted) << pulled.entry().stored_name;
        // CRC-32 started from 0 over the pulled bytes must equal the entry's stored CRC.
        EXPECT_EQ(oxv::crc32(0, read.data(), read.size()), pulled.entry().file_crc) << pulled.entry().stored_name;
    }
    // The count this test expects from mixed_archive(7).
    EXPECT_EQ(entries, oxv::highest_method + 2);
}

// Enough compressed entries that workers decode some of them ahead.
bytes many_entries() {
    archive_spec archive;
    for (int i = 0; i < 240; ++i) {
        // Methods cycle through 1 to highest_method; sizes grow by 97 per entry, e.g. entry 239
        // holds 6000 + 97 × 239 = 29183 bytes, seeded by its index.
        archive.entries.push_back(api_entry(std::to_string(i) + ".bin", std::uint8_t(1 + i % oxv::highest_method),
                                            varied_data(6000 + 97 * std::size_t(i), std::uint32_t(i))));
    }
    return build_archive(archive);
}

// Every entry is extracted in header order; results with 4 threads and with 0 threads must equal
// the single-thread run entry for entry.
TEST(core_alone, threads_reading_ahead_over_memory_give_what_one_thread_gives) {
    const bytes archive_bytes = many_entries();
    const auto extract_with = [&](int threads) {
        std::vector<extracted_entry> entries;
        oxv::archive archive;
        // Each thread count used here must be accepted before opening.
        EXPECT_EQ(archive.set_threads(threads), oxv::error::none);
        EXPECT_EQ(archive.open_memory(archive_bytes.data(), archive_bytes.size()), oxv::error::none);
        for (const oxv::entry_header& entry : archive.entries()) {
            extracted_entry extracted{entry.stored_name, {}, oxv::error::none, {}};
            extracted.result = archive.extract_to_memory(extracted.data, extracted.check);
            entries.push_back(std::move(extracted));
        }
        return entries;
    };
    const std::vector<extracted_entry> one_thread = extract_with(1);
    ASSERT_EQ(one_thread.size(), 240u);
    for (const extracted_entry& entry : one_thread) EXPECT_EQ(entry.result, oxv::error::none) << entry.name;
    EXPECT_EQ(extract_with(4), one_thread);
    EXPECT_EQ(extract_with(0), one_thread);
}

}  // namespace
