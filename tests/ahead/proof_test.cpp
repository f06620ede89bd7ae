// The library's decodes ahead of the walk: a decode ahead is proved exactly
// where it holds, and then is what the walk's decode would be, byte for byte,
// step for step and CRC for CRC; it stands only for the entry it was made of.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "ahead/positional_reader.hpp"
#include "ahead/proof.hpp"
#include "oxv/oxv.hpp"
#include "support/ahead_entries.hpp"

namespace {

using oxv::detail::decode_ahead;
using oxv::detail::header_ahead;
using oxv::detail::header_scan;
using oxv::detail::memory_reader;
using oxv::detail::output_buffers;

struct walk_result {
    oxv::error result = oxv::error::none;
    oxv::crc_check check;
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> steps;  // the output's size at each progress step
};

// An archive in memory walked on one thread, beside decodes ahead of the
// entry the walk stands at.
struct walk_beside_decodes {
    explicit walk_beside_decodes(const std::vector<std::uint8_t>& bytes)
        : reader(bytes.data(), bytes.size()), scan(reader) {
        EXPECT_EQ(walk.set_threads(1), oxv::error::none);
        EXPECT_EQ(walk.open_memory(bytes.data(), bytes.size()), oxv::error::none);
        walk.set_progress([this] { current->steps.push_back(current->bytes.size()); });
    }

    // The entry's decode ahead, its output kept; null when the scan does not
    // read its header (extended headers are left to the walk) or it cannot be
    // decoded ahead.
    std::unique_ptr<oxv::detail::decoded_ahead> decode_entry_ahead(header_ahead& at) {
        if (!scan.read(walk.entry_offset(), at)) return nullptr;
        return decode_ahead(reader, at, true, 1 << 20, buffers, scratch, running);
    }

    // The walk's own extraction of the entry.
    walk_result extract() {
        walk_result result;
        current = &result;
        result.result = walk.extract_to_memory(result.bytes, result.check);
        current = nullptr;
        return result;
    }

    oxv::archive walk;
    const memory_reader reader;
    header_scan scan;
    const std::shared_ptr<output_buffers> buffers = std::make_shared<output_buffers>();
    oxv::detail::decode_buffers scratch;  // lent to every decode ahead in turn
    const std::atomic<bool> running{false};
    walk_result* current = nullptr;
};

TEST(decode_ahead_proof, proved_exactly_where_it_holds_and_then_the_walks_result) {
    entry_spec text = coded_entry("TEXT.TXT", 2, 30000, 3);
    text.file_type = 1;
    entry_spec trailing = coded_entry("TRAILING.BIN", 4, 3000, 7);
    trailing.raw_data = encode_entry_data(trailing);
    trailing.raw_data->insert(trailing.raw_data->end(), 8, 0x55);
    entry_spec lying = stored_entry("LYING.BIN", "more bytes than it declares");
    lying.original_size = 4;
    entry_spec commented = alphabet_entry("COMMENT.BIN", 1, "abcdefgh");
    commented.comment = std::string(1500, 'c');  // a header longer than a first read of it
    const struct {
        entry_spec entry;
        bool proved;
    } cases[] = {
        {alphabet_entry("LETTERS.BIN", 1, "abcdefgh"), true},
        // Decoded ahead, it writes no table: the next entry reads those of LETTERS.BIN.
        {stored_entry("STORED.BIN", "stored"), true},
        {entry_reusing_tables("REUSE.BIN"), false},
        {huffman_match_before_start("H.BIN"), true},
        {fast_match_before_start("F.BIN"), true},
        {commented, true},
        {text, true},
        {lying, false},     // would keep more output than it declares
        {trailing, false},  // draws fewer bytes than it holds
    };
    std::vector<entry_spec> entries;
    for (const auto& c : cases) entries.push_back(c.entry);
    const std::vector<std::uint8_t> bytes = build_archive(archive_of(entries));

    walk_beside_decodes w(bytes);
    for (const auto& c : cases) {
        bool found = false;
        ASSERT_EQ(w.walk.next_entry(found), oxv::error::none);
        header_ahead at;
        const auto decoded = w.decode_entry_ahead(at);
        ASSERT_NE(decoded, nullptr) << c.entry.name;
        EXPECT_EQ(at.following_offset(), w.walk.following_offset());
        EXPECT_EQ(decoded->proved, c.proved) << c.entry.name;
        EXPECT_EQ(oxv::detail::stands_for(*decoded, w.walk.entry_offset(), w.walk.entry(), true), c.proved);

        const walk_result expected = w.extract();
        if (!c.proved) continue;
        EXPECT_EQ(expected.check.computed, decoded->crc) << c.entry.name;
        EXPECT_EQ(expected.bytes, decoded->output) << c.entry.name;
        EXPECT_EQ(expected.steps, decoded->step_positions) << c.entry.name;
    }
}

// Every entry of the archives the program's -j tests run, decoded ahead one
// by one: each case proves some of them, and every proved decode is the
// walk's result. Which decodes ahead a threaded run takes depends on timing;
// this does not.
TEST(decode_ahead_proof, every_proved_decode_of_the_threaded_cases_is_the_walks_result) {
    for (const archive_case& c : archive_cases()) {
        const std::vector<std::uint8_t> bytes = build_archive(archive_of(c.entries));
        walk_beside_decodes w(bytes);
        int proved = 0;
        bool found = false;
        while (w.walk.next_entry(found) == oxv::error::none && found) {
            const std::string name = std::string(c.label) + ": " + w.walk.entry().stored_name;
            header_ahead at;
            const auto decoded = w.decode_entry_ahead(at);
            const walk_result expected = w.extract();
            if (decoded && decoded->proved &&
                oxv::detail::stands_for(*decoded, w.walk.entry_offset(), w.walk.entry(), true)) {
                ++proved;
                EXPECT_EQ(expected.check.computed, decoded->crc) << name;
                EXPECT_EQ(expected.bytes, decoded->output) << name;
                EXPECT_EQ(expected.steps, decoded->step_positions) << name;
            }
            if (oxv::ends_archive(expected.result)) break;
        }
        EXPECT_GT(proved, 0) << c.label;
    }
}

// A decode ahead stands only for the entry it was made from, and for an
// extraction only when it kept its output.
TEST(decode_ahead_proof, stands_only_for_its_own_entry_and_the_output_it_kept) {
    const std::vector<std::uint8_t> bytes =
        build_archive(archive_of({alphabet_entry("ONE.BIN", 1, "abcdefgh"), alphabet_entry("TWO.BIN", 1, "abcdefgh")}));
    oxv::archive walk;
    ASSERT_EQ(walk.open_memory(bytes.data(), bytes.size()), oxv::error::none);
    const memory_reader reader(bytes.data(), bytes.size());
    header_scan scan(reader);
    const std::atomic<bool> running{false};
    bool found = false;
    ASSERT_EQ(walk.next_entry(found), oxv::error::none);
    header_ahead first;
    ASSERT_TRUE(scan.read(walk.entry_offset(), first));
    oxv::detail::decode_buffers scratch;
    const auto tested =
        decode_ahead(reader, first, false, 1 << 20, std::make_shared<output_buffers>(), scratch, running);
    ASSERT_TRUE(tested && tested->proved);
    EXPECT_TRUE(oxv::detail::stands_for(*tested, walk.entry_offset(), walk.entry(), false));
    EXPECT_FALSE(oxv::detail::stands_for(*tested, walk.entry_offset(), walk.entry(), true));
    ASSERT_EQ(walk.skip(), oxv::error::none);
    ASSERT_EQ(walk.next_entry(found), oxv::error::none);
    EXPECT_FALSE(oxv::detail::stands_for(*tested, walk.entry_offset(), walk.entry(), false));
}

// A decode told to stop ends unproved; one larger than its limit is not made.
TEST(decode_ahead_proof, a_stopped_or_too_large_decode_is_not_used) {
    const std::vector<std::uint8_t> bytes = build_archive(archive_of({coded_entry("BIG.BIN", 1, 200000, 1)}));
    const memory_reader reader(bytes.data(), bytes.size());
    header_scan scan(reader);
    header_ahead at;
    oxv::archive walk;
    ASSERT_EQ(walk.open_memory(bytes.data(), bytes.size()), oxv::error::none);
    bool found = false;
    ASSERT_EQ(walk.next_entry(found), oxv::error::none);
    ASSERT_TRUE(scan.read(walk.entry_offset(), at));
    const auto buffers = std::make_shared<output_buffers>();
    oxv::detail::decode_buffers scratch;
    const std::atomic<bool> stopped{true};
    const auto stopped_decode = decode_ahead(reader, at, true, 1 << 20, buffers, scratch, stopped);
    ASSERT_NE(stopped_decode, nullptr);
    EXPECT_FALSE(stopped_decode->proved);
    const std::atomic<bool> running{false};
    EXPECT_EQ(decode_ahead(reader, at, true, 100000, buffers, scratch, running), nullptr);
}

}  // namespace
