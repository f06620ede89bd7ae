// Decoding into a caller's buffer (archive::extract_into and
// oxv_archive_extract_into): the bytes extract_to_memory gives, whatever the
// buffer's size against the data's, with the surplus handed to the caller's
// function or refused as too large; damage and misuse as the other decodes
// report them; and buffers large enough for the host to prepare their pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "api_fixtures.hpp"
#include "oxv/oxv.h"

namespace {

using oxv::error;

// What is left of a buffer's filling where nothing was written.
constexpr std::uint8_t untouched = 0xA5;

// One decode's outcome; placed and beyond, joined, must equal the whole data.
struct into_result {
    error result = error::none;
    bytes placed;      // the buffer's bytes up to written
    bytes beyond;      // what the function got
    // False when any byte of the buffer past written lost the untouched filling.
    bool rest_untouched = true;
    oxv::crc_check check;
};

// The size of a buffer `slack` bytes longer than size (negative: shorter).
std::size_t with_slack(std::size_t size, std::ptrdiff_t slack) {
    // Clamped at zero: a size of 5 with slack -7 gives a buffer of 0 bytes.
    return std::size_t(std::max<std::ptrdiff_t>(std::ptrdiff_t(size) + slack, 0));
}

// Decodes the current entry into a buffer `slack` bytes longer than its
// declared size, with a function for the surplus or without one.
into_result extract_into(oxv::archive& archive, std::ptrdiff_t slack, bool with_function) {
    // The buffer is sized from the header's declared size, so a header that lies about its size
    // also misleads the buffer.
    const std::size_t size = with_slack(archive.entry().original_size, slack);
    bytes buffer(size, untouched);
    into_result got;
    std::size_t written = 0;
    // Gathers every surplus piece and returns true so the decode goes on.
    const auto collect = [&](const std::uint8_t* piece, std::size_t count) {
        got.beyond.insert(got.beyond.end(), piece, piece + count);
        return true;
    };
    got.result = with_function ? archive.extract_into(buffer.data(), size, written, got.check, collect)
                               : archive.extract_into(buffer.data(), size, written, got.check);
    got.placed.assign(buffer.begin(), buffer.begin() + std::ptrdiff_t(written));
    // Every byte past written is checked against the filling, which shows the decode wrote nothing
    // beyond what it reports.
    for (std::size_t i = written; i < size; ++i) got.rest_untouched &= buffer[i] == untouched;
    return got;
}

// The buffer's bytes followed by what the function got, in the order the decode produced them.
bytes joined(const into_result& got) {
    bytes all = got.placed;
    all.insert(all.end(), got.beyond.begin(), got.beyond.end());
    return all;
}

// Opens the archive from memory with the thread setting and steps to its
// next entry; false when there is none.
bool open_at_first(oxv::archive& archive, const bytes& stored, int threads = 0) {
    // set_threads comes before the open, in one chain that fails as a whole if any step does.
    bool found = false;
    return archive.set_threads(threads) == error::none &&
           archive.open_memory(stored.data(), stored.size()) == error::none &&
           archive.next_entry(found) == error::none && found;
}

// True only when next_entry succeeds and finds an entry; false at the end of the archive or on an
// error.
bool step(oxv::archive& archive) {
    bool found = false;
    return archive.next_entry(found) == error::none && found;
}

struct into_case {
    const char* buffer;
    std::ptrdiff_t slack;
    bool with_function;
};
// The shorter buffer appears only with a function: without one, a buffer below the declared size
// is refused before decoding.
constexpr into_case buffer_cases[] = {
    {"exact", 0, false},  {"exact, a function", 0, true},     {"larger", 100, false},
    {"larger, a function", 100, true}, {"smaller, a function", -7, true},
};

TEST(extract_into, every_method_gives_the_bytes_of_extract_to_memory) {
    const bytes stored = mixed_archive(11, 60000);
    // extract_all gives each entry's result, bytes and computed CRC, the reference every buffer
    // form must reproduce.
    const auto expected = extract_all(stored);
    // Each buffer form gets a fresh archive that walks all entries in the order of expected.
    for (const into_case& form : buffer_cases) {
        oxv::archive archive;
        ASSERT_EQ(archive.open_memory(stored.data(), stored.size()), error::none);
        for (const extracted_entry& entry : expected) {
            ASSERT_TRUE(step(archive));
            const into_result got = extract_into(archive, form.slack, form.with_function);
            EXPECT_EQ(got.result, entry.result) << form.buffer << " " << entry.name;
            EXPECT_EQ(joined(got), entry.data) << form.buffer << " " << entry.name;
            EXPECT_TRUE(got.rest_untouched) << form.buffer << " " << entry.name;
            EXPECT_EQ(got.check.computed, entry.check.computed) << form.buffer << " " << entry.name;
            // The buffer holds min(buffer size, data size): with 1000 bytes of data and slack -7,
            // 993 are placed and 7 go to the function; with slack 100, all 1000 are placed.
            EXPECT_EQ(got.placed.size(), std::min(with_slack(entry.data.size(), form.slack), entry.data.size())) << form.buffer << " " << entry.name;
        }
    }
}

// A stored entry whose data hold more than its header declares, and one that
// holds less.
bytes archive_with_sizes_that_lie() {
    archive_spec plan;
    entry_spec more = api_entry("more", 0, varied_data(3000, 2));
    // Data of 3000 bytes under a declared 1000, so an exact buffer leaves 2000 bytes of surplus.
    more.original_size = 1000;
    entry_spec less = api_entry("less", 0, varied_data(500, 3));
    // Data of 500 bytes under a declared 2000, so the buffer is not filled and its tail stays
    // untouched.
    less.original_size = 2000;
    plan.entries = {more, less, api_entry("after", 0, {'z'})};
    return build_archive(plan);
}

TEST(extract_into, data_beyond_the_buffer_go_to_the_function_or_end_the_entry_alone) {
    const bytes stored = archive_with_sizes_that_lie();
    const bytes more = varied_data(3000, 2);
    for (const bool with_function : {true, false}) {
        oxv::archive archive;
        ASSERT_TRUE(open_at_first(archive, stored));
        // Slack 0 gives a 1000-byte buffer, the declared size, against 3000 bytes of data.
        const into_result surplus = extract_into(archive, 0, with_function);
        if (with_function) {
            EXPECT_EQ(surplus.result, error::none);
            EXPECT_EQ(joined(surplus), more);
        } else {
            EXPECT_EQ(surplus.result, error::entry_too_large);
            EXPECT_EQ(surplus.placed, bytes(more.begin(), more.begin() + 1000)) << "the bytes within come first";
            // entry_too_large concerns this entry alone, so the walk can still step to "less".
            EXPECT_FALSE(archive.ends_walk(surplus.result));
        }
        ASSERT_TRUE(step(archive));
        // The 2000-byte buffer gets all 500 bytes with result none: data shorter than declared is
        // no error here.
        const into_result short_data = extract_into(archive, 0, with_function);
        EXPECT_EQ(short_data.result, error::none);
        EXPECT_EQ(short_data.placed, varied_data(500, 3));
        EXPECT_TRUE(short_data.rest_untouched);
        ASSERT_TRUE(step(archive)) << "the walk goes on";
        EXPECT_EQ(archive.entry().stored_name, "after");
    }
}

TEST(extract_into, a_buffer_smaller_than_the_declared_size_refuses_the_entry_before_decoding) {
    const bytes stored = mixed_archive(12, 5000);
    oxv::archive archive;
    ASSERT_TRUE(open_at_first(archive, stored));
    // One byte short of the declared size and no function: refused with nothing written and the
    // walk still able to step on.
    const into_result got = extract_into(archive, -1, false);
    EXPECT_EQ(got.result, error::entry_too_large);
    EXPECT_TRUE(got.placed.empty());
    EXPECT_TRUE(got.rest_untouched);
    EXPECT_TRUE(step(archive));
}

TEST(extract_into, damage_is_reported_as_by_the_other_decodes) {
    archive_spec plan;
    // Method 1 with a wrong stored CRC: the decode succeeds and only the check fails.
    entry_spec mismatch = api_entry("mismatch", 1, varied_data(40000, 4));
    mismatch.file_crc = 0x12345678;
    // 64 bytes all 0xFF as method 1's stream under a declared 5000 bytes: damage the decoder
    // cannot get past.
    entry_spec garbled = api_entry("garbled", 1, {});
    garbled.raw_data = bytes(64, 0xFF);
    garbled.original_size = 5000;
    plan.entries = {mismatch, garbled};
    const bytes stored = build_archive(plan);
    oxv::archive archive;
    ASSERT_TRUE(open_at_first(archive, stored));
    const into_result crc = extract_into(archive, 0, false);
    EXPECT_EQ(crc.result, error::crc_mismatch);
    EXPECT_EQ(crc.placed, mismatch.data) << "the bytes came out all the same";
    EXPECT_EQ(crc.check.stored, 0x12345678u);
    ASSERT_TRUE(step(archive));
    const into_result bad = extract_into(archive, 0, true);
    EXPECT_TRUE(oxv::is_damage(bad.result)) << oxv::error_name(bad.result);
    // Damage ends the walk, unlike the CRC mismatch before it.
    EXPECT_TRUE(archive.ends_walk(bad.result));
    bool found = false;
    EXPECT_EQ(archive.next_entry(found), bad.result) << "the archive keeps its error";
}

TEST(extract_into, misuse_changes_nothing) {
    const bytes stored = mixed_archive(13, 1000);
    oxv::archive archive;
    std::uint8_t buffer[2000];
    // Set to 7 so the check below shows that misuse resets written to 0.
    std::size_t written = 7;
    oxv::crc_check check;
    EXPECT_EQ(archive.extract_into(buffer, sizeof buffer, written, check), error::misuse) << "not open";
    EXPECT_EQ(written, 0u);
    ASSERT_EQ(archive.open_memory(stored.data(), stored.size()), error::none);
    EXPECT_EQ(archive.extract_into(buffer, sizeof buffer, written, check), error::misuse) << "no entry yet";
    ASSERT_TRUE(step(archive));
    // A null buffer with a nonzero size is misuse even on a valid entry.
    EXPECT_EQ(archive.extract_into(nullptr, 10, written, check), error::misuse);
    error inner = error::none;
    // A 10-byte buffer for a larger entry makes the decode call the function, which tries a second
    // extract_into on the same archive from inside it.
    EXPECT_EQ(archive.extract_into(buffer, 10, written, check,
                                   [&](const std::uint8_t*, std::size_t) {
                                       std::size_t again = 0;
                                       inner = archive.extract_into(buffer, sizeof buffer, again, check);
                                       return true;
                                   }),
              error::none);
    EXPECT_EQ(inner, error::misuse) << "from inside its own function";
    // The entry's data were consumed by the call above, so a second decode of them is misuse.
    EXPECT_EQ(archive.extract_into(buffer, sizeof buffer, written, check), error::misuse) << "read once";
    EXPECT_TRUE(step(archive));
}

// Buffers of megabytes, whose pages the host prepares (a second thread
// faulting them in where threads allow), give the same bytes; a function
// that stops the decode partway stops it with write_failure, written telling
// how far it came. Among the tests run under ThreadSanitizer.
TEST(archive_threads, large_buffers_for_extract_into_give_the_same_bytes_on_any_thread_count) {
    archive_spec plan;
    // 12 MiB, large enough for the page preparation the comment above speaks of.
    const bytes large = varied_data(std::size_t(12) << 20, 5);
    plan.entries = {api_entry("stored", 0, large), api_entry("fast", 4, large), api_entry("stopped", 4, large)};
    const bytes stored = build_archive(plan);
    for (const int threads : {1, 2}) {
        oxv::archive archive;
        ASSERT_TRUE(open_at_first(archive, stored, threads));
        // Only the first two entries are decoded whole; the third, "stopped", is left for the
        // partial decode below.
        for (int entry = 0; entry < 2; ++entry) {
            if (entry > 0) {
                ASSERT_TRUE(step(archive));
            }
            // Slack 4096 leaves a tail past the data that must keep its filling on every thread
            // count.
            const into_result got = extract_into(archive, 4096, true);
            EXPECT_EQ(got.result, error::none) << threads;
            EXPECT_TRUE(got.placed == large) << threads << " " << archive.entry().stored_name;
            EXPECT_TRUE(got.rest_untouched);
        }
        ASSERT_TRUE(step(archive));
        bytes buffer(large.size());
        std::size_t written = 0;
        oxv::crc_check check;
        // The function keeps returning true while written is below 5 MiB; the first call that sees
        // 5 MiB or more returns false and stops the decode.
        const std::size_t stop_at = std::size_t(5) << 20;
        EXPECT_EQ(archive.extract_into(buffer.data(), buffer.size(), written, check,
                                       [&](const std::uint8_t*, std::size_t) { return written < stop_at; }),
                  error::write_failure);
        EXPECT_GE(written, stop_at);
        EXPECT_LT(written, large.size());
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + std::ptrdiff_t(written), large.begin()));
    }
}

// The vector starts with {1, 2, 3}, and the decoded entry must come after them, with those three
// kept.
TEST(extract_to_memory, a_large_entry_appends_to_what_the_vector_holds) {
    archive_spec plan;
    const bytes large = varied_data(std::size_t(9) << 20, 6);
    plan.entries = {api_entry("fast", 4, large)};
    const bytes stored = build_archive(plan);
    for (const int threads : {1, 2}) {
        oxv::archive archive;
        ASSERT_TRUE(open_at_first(archive, stored, threads));
        bytes data = {1, 2, 3};
        oxv::crc_check check;
        EXPECT_EQ(archive.extract_to_memory(data, check), error::none);
        ASSERT_EQ(data.size(), large.size() + 3);
        EXPECT_TRUE(std::equal(large.begin(), large.end(), data.begin() + 3)) << threads;
        // The three leading bytes sum to 6, as 1 + 2 + 3 did, so the prefix was neither
        // overwritten nor dropped.
        EXPECT_EQ(data[0] + data[1] + data[2], 6);
    }
}

// The C call over the C++ one: its buffer, its function with its context,
// its misuse.
struct c_collected {
    bytes beyond;
};

// Returns 1 so the decode goes on; the context is the c_collected passed beside the function.
int c_collect(void* context, const unsigned char* piece, size_t count) {
    auto& into = static_cast<c_collected*>(context)->beyond;
    into.insert(into.end(), piece, piece + count);
    return 1;
}

TEST(c_extract_into, the_buffer_the_function_and_misuse) {
    const bytes stored = archive_with_sizes_that_lie();
    oxv_archive* archive = nullptr;
    ASSERT_EQ(oxv_archive_open_memory(stored.data(), stored.size(), &archive), OXV_OK);
    bytes buffer(1000, untouched);
    // Set to 5 so the check below shows the misuse call reset it to 0.
    size_t written = 5;
    EXPECT_EQ(oxv_archive_extract_into(archive, buffer.data(), buffer.size(), &written, nullptr, nullptr, nullptr),
              OXV_MISUSE) << "no entry yet";
    EXPECT_EQ(written, 0u);
    int found = 0;
    ASSERT_EQ(oxv_archive_next(archive, &found), OXV_OK);
    // A null written pointer is misuse in C, where the C++ call takes written by reference.
    EXPECT_EQ(oxv_archive_extract_into(archive, buffer.data(), buffer.size(), nullptr, nullptr, nullptr, nullptr),
              OXV_MISUSE);
    EXPECT_EQ(oxv_archive_extract_into(archive, nullptr, 1, &written, nullptr, nullptr, nullptr), OXV_MISUSE);
    c_collected collected;
    oxv_crc_check check{};
    // The 1000-byte buffer is the declared size of "more"; the other 2000 bytes reach c_collect
    // through the context.
    EXPECT_EQ(oxv_archive_extract_into(archive, buffer.data(), buffer.size(), &written, c_collect, &collected, &check),
              OXV_OK);
    EXPECT_EQ(written, 1000u);
    bytes all = buffer;
    all.insert(all.end(), collected.beyond.begin(), collected.beyond.end());
    EXPECT_EQ(all, varied_data(3000, 2));
    EXPECT_EQ(check.computed, check.stored);

    ASSERT_EQ(oxv_archive_next(archive, &found), OXV_OK);
    // 3000 bytes for "less", declared 2000 with 500 stored: 500 written and the byte at 500 still
    // untouched.
    bytes larger(3000, untouched);
    EXPECT_EQ(oxv_archive_extract_into(archive, larger.data(), larger.size(), &written, nullptr, nullptr, nullptr),
              OXV_OK);
    EXPECT_EQ(bytes(larger.begin(), larger.begin() + 500), varied_data(500, 3));
    EXPECT_EQ(written, 500u);
    EXPECT_EQ(larger[500], untouched);
    oxv_archive_close(archive);
}

TEST(c_extract_into, a_surplus_without_a_function_ends_the_entry_alone) {
    const bytes stored = archive_with_sizes_that_lie();
    oxv_archive* archive = nullptr;
    ASSERT_EQ(oxv_archive_open_memory(stored.data(), stored.size(), &archive), OXV_OK);
    int found = 0;
    ASSERT_EQ(oxv_archive_next(archive, &found), OXV_OK);
    bytes buffer(1000);
    size_t written = 0;
    // With no function the 2000 surplus bytes cannot go anywhere, so the result is ENTRY_TOO_LARGE
    // after 1000 bytes written.
    EXPECT_EQ(oxv_archive_extract_into(archive, buffer.data(), buffer.size(), &written, nullptr, nullptr, nullptr),
              OXV_ENTRY_TOO_LARGE);
    EXPECT_EQ(written, 1000u);
    EXPECT_NE(oxv_archive_entry(archive), nullptr) << "an error of the entry alone";
    ASSERT_EQ(oxv_archive_next(archive, &found), OXV_OK);
    EXPECT_EQ(found, 1);
    oxv_archive_close(archive);
}

// extract_to_memory in C: the declared size at once, the surplus joined to
// it, an entry that holds less given back in its own size.
TEST(c_extract_to_memory, sizes_that_lie_give_the_bytes_of_the_data) {
    const bytes stored = archive_with_sizes_that_lie();
    oxv_archive* archive = nullptr;
    ASSERT_EQ(oxv_archive_open_memory(stored.data(), stored.size(), &archive), OXV_OK);
    // Each entry gives its real bytes: 3000 despite a declared 1000, 500 despite a declared 2000.
    for (const bytes& expected : {varied_data(3000, 2), varied_data(500, 3), bytes{'z'}}) {
        int found = 0;
        ASSERT_EQ(oxv_archive_next(archive, &found), OXV_OK);
        unsigned char* data = nullptr;
        size_t size = 0;
        EXPECT_EQ(oxv_archive_extract_to_memory(archive, &data, &size, nullptr), OXV_OK);
        EXPECT_EQ(bytes(data, data + size), expected);
        // Each entry's buffer comes from the library and goes back through oxv_free before the
        // next entry.
        oxv_free(data);
    }
    oxv_archive_close(archive);
}

}  // namespace
