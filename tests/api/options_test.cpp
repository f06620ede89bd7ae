// The options of an archive, in both interfaces: text delivered as stored,
// the walk by the entries' sizes, and a cap on the bytes of an entry,
// through every way of reading one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "api_fixtures.hpp"
#include "oxv/oxv.h"
#include "support/cli_harness.hpp"

namespace {

using oxv::error;

// Text with every high byte, stored and compressed.
bytes raw_text_archive(bytes& text) {
    text = varied_data(9000, 5);
    for (std::size_t i = 0; i < 256; ++i) text[i * 7] = std::uint8_t(i);
    archive_spec plan;
    for (const char* name : {"t0.txt", "t1.txt", "t4.txt"}) {
        entry_spec entry = api_entry(name, std::uint8_t(name[1] - '0'), text);
        entry.file_type = 1;
        plan.entries.push_back(entry);
    }
    return build_archive(plan);
}

bytes without_bit_7(bytes data) {
    for (std::uint8_t& byte : data) byte &= 0x7F;
    return data;
}

// One way of reading the current entry: its result and the bytes it gave.
struct reading {
    const char* name;
    std::function<error(oxv::archive&, bytes&, const std::string& scratch)> read;
};

const reading cpp_readings[] = {
    {"memory", [](oxv::archive& a, bytes& out, const std::string&) {
         oxv::crc_check check;
         return a.extract_to_memory(out, check);
     }},
    {"function", [](oxv::archive& a, bytes& out, const std::string&) {
         oxv::crc_check check;
         return a.extract_to_function(
             [&](const std::uint8_t* piece, std::size_t count) {
                 out.insert(out.end(), piece, piece + count);
                 return true;
             },
             check);
     }},
    {"descriptor", [](oxv::archive& a, bytes& out, const std::string& scratch) {
         const std::string path = scratch + "/descriptor.out";
         const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
         oxv::crc_check check;
         const error result = a.extract_to_descriptor(file, check);
         close(file);
         out = read_file(path);
         return result;
     }},
    {"file", [](oxv::archive& a, bytes& out, const std::string& scratch) {
         oxv::extraction_directory directory;
         EXPECT_EQ(directory.open(scratch), error::none);
         oxv::crc_check check;
         const error result = a.extract_file(directory, oxv::name_form::bare, check);
         const std::string path = scratch + "/" + a.entry().stored_name;
         if (access(path.c_str(), F_OK) == 0) out = read_file(path);
         return result;
     }},
    {"read", [](oxv::archive& a, bytes& out, const std::string&) {
         std::uint8_t buffer[1000];
         for (std::size_t got;;) {
             const error result = a.read(buffer, sizeof buffer, got);
             out.insert(out.end(), buffer, buffer + got);
             if (got == 0 || result != error::none) return result;
         }
     }},
    {"memory, four threads", [](oxv::archive& a, bytes& out, const std::string&) {
         EXPECT_EQ(a.set_threads(4), error::none);
         oxv::crc_check check;
         return a.extract_to_memory(out, check);
     }},
    {"test", [](oxv::archive& a, bytes&, const std::string&) {
         oxv::crc_check check;
         return a.test(check);
     }},
    {"test, four threads", [](oxv::archive& a, bytes&, const std::string&) {
         EXPECT_EQ(a.set_threads(4), error::none);
         oxv::crc_check check;
         return a.test(check);
     }},
};

// Each reading gives the stored bytes with raw text on and loses bit 7 with
// it off, with the CRC matching either way.
TEST(archive_options, raw_text_reaches_every_reading_with_the_crc_unchanged) {
    bytes text;
    const bytes stored = raw_text_archive(text);
    for (const bool raw : {true, false}) {
        for (const reading& way : cpp_readings) {
            const scratch_directory scratch;
            oxv::archive archive;
            ASSERT_EQ(archive.open_memory(stored.data(), stored.size()), error::none);
            archive.set_raw_text(raw);
            for (bool found; archive.next_entry(found) == error::none && found;) {
                bytes out;
                EXPECT_EQ(way.read(archive, out, scratch.path), error::none) << way.name;
                if (std::string(way.name).starts_with("test")) continue;
                EXPECT_EQ(out, raw ? text : without_bit_7(text))
                    << way.name << " raw " << raw << " " << archive.entry().stored_name;
            }
        }
    }
}

int collect(void* context, const unsigned char* piece, size_t count) {
    static_cast<bytes*>(context)->insert(static_cast<bytes*>(context)->end(), piece, piece + count);
    return 1;
}

TEST(archive_options, raw_text_through_the_c_interface) {
    bytes text;
    const bytes stored = raw_text_archive(text);
    for (const int raw : {1, 0}) {
        oxv_archive* archive = nullptr;
        ASSERT_EQ(oxv_archive_open_memory(stored.data(), stored.size(), &archive), OXV_OK);
        oxv_archive_set_raw_text(archive, raw);
        const bytes expected = raw ? text : without_bit_7(text);
        for (int found; oxv_archive_next(archive, &found) == OXV_OK && found;) {
            bytes out;
            oxv_crc_check check{};
            EXPECT_EQ(oxv_archive_extract_to_function(archive, collect, &out, &check), OXV_OK);
            EXPECT_EQ(check.stored, check.computed);
            EXPECT_EQ(out, expected) << "raw " << raw;
        }
        oxv_archive_close(archive);
    }
    oxv_archive_set_raw_text(nullptr, 1);
}

// An intact entry, one of the method whose data the test changes, and two
// intact entries behind it.
bytes walked_archive(std::uint8_t method) {
    archive_spec plan;
    plan.entries = {api_entry("before", 1, varied_data(5000, 11)), api_entry("changed", method, varied_data(20000, 12)),
                    api_entry("after", 1, varied_data(7000, 13)), api_entry("last", 4, varied_data(6000, 14))};
    return build_archive(plan);
}

// Where the data of the archive's second entry start and end.
std::pair<std::size_t, std::size_t> second_entry_data(const bytes& stored) {
    oxv::archive archive;
    bool found = false;
    EXPECT_EQ(archive.open_memory(stored.data(), stored.size()), error::none);
    EXPECT_EQ(archive.next_entry(found), error::none);
    EXPECT_EQ(archive.next_entry(found), error::none);
    const auto end = std::size_t(archive.following_offset());
    return {end - archive.entry().compressed_size, end};
}

// The walk after the decode of the second entry, its data changed in one
// byte: by default the next header is read where the decode left the input,
// short of the data's end when the damage ended it early, and then fails;
// walking by sizes, every reading meets the intact entries behind it.
TEST(archive_options, walking_by_sizes_reads_on_behind_an_entry_that_fails_its_crc) {
    int short_decodes = 0;
    for (const std::uint8_t method : {1, 4}) {  // the Huffman decoder and the fast one
        const bytes intact = walked_archive(method);
        const auto [start, end] = second_entry_data(intact);
        for (std::size_t at = start + 3; at < end; at += (end - start) / 12) {
            bytes stored = intact;
            stored[at] ^= 0xFF;
            const std::string flip = "method " + std::to_string(method) + " byte " + std::to_string(at - start);
            oxv::archive by_default;
            ASSERT_EQ(by_default.open_memory(stored.data(), stored.size()), error::none);
            bool found = false;
            ASSERT_EQ(by_default.next_entry(found), error::none);
            ASSERT_EQ(by_default.next_entry(found), error::none);
            oxv::crc_check check;
            if (by_default.test(check) != error::crc_mismatch) continue;  // a bad code ends the archive
            const error next = by_default.next_entry(found);
            EXPECT_TRUE(next == error::none || next == error::bad_header || next == error::header_crc) << flip;
            short_decodes += next != error::none;

            for (const reading& way : cpp_readings) {
                const scratch_directory scratch;
                oxv::archive archive;
                ASSERT_EQ(archive.open_memory(stored.data(), stored.size()), error::none);
                archive.set_walk_by_sizes(true);
                std::vector<std::string> walked;
                for (std::size_t index = 0; archive.next_entry(found) == error::none && found; ++index) {
                    bytes out;
                    const error result = way.read(archive, out, scratch.path);
                    walked.push_back(archive.entry().stored_name);
                    EXPECT_EQ(result, index == 1 ? error::crc_mismatch : error::none) << flip << " " << way.name;
                }
                EXPECT_EQ(walked, (std::vector<std::string>{"before", "changed", "after", "last"}))
                    << flip << " " << way.name;
            }
            oxv_archive* archive = nullptr;
            ASSERT_EQ(oxv_archive_open_memory(stored.data(), stored.size(), &archive), OXV_OK);
            oxv_archive_set_walk_by_sizes(archive, 1);
            int entries = 0;
            for (int more; oxv_archive_next(archive, &more) == OXV_OK && more; ++entries) {
                oxv_crc_check crcs{};
                EXPECT_EQ(oxv_archive_test(archive, &crcs), entries == 1 ? OXV_CRC_MISMATCH : OXV_OK) << flip;
            }
            EXPECT_EQ(entries, 4) << flip << " through the C interface";
            oxv_archive_close(archive);
        }
    }
    EXPECT_GT(short_decodes, 0) << "no change ended a decode short of its data";
    oxv_archive_set_walk_by_sizes(nullptr, 1);
}

constexpr std::size_t cap = 10000;

// Entries around a cap of 10000 bytes: one that declares more, one that
// declares less but stores more, one exactly at the cap and one below it.
struct capped_entry {
    entry_spec entry;
    error result;
    std::size_t delivered;  // how many of its bytes come out
};

std::vector<capped_entry> capped_entries() {
    entry_spec declared = api_entry("declared", 4, varied_data(cap + 1, 1));
    entry_spec lying = api_entry("lying", 0, varied_data(3 * cap, 2));
    lying.original_size = 100;
    return {{declared, error::entry_too_large, 0},
            {lying, error::entry_too_large, cap},
            {api_entry("at_cap", 0, varied_data(cap, 3)), error::none, cap},
            {api_entry("below", 1, varied_data(3000, 4)), error::none, 3000}};
}

bytes capped_archive() {
    archive_spec plan;
    for (const capped_entry& entry : capped_entries()) plan.entries.push_back(entry.entry);
    return build_archive(plan);
}

// Every reading stops an entry at the cap with bytes within it out, steps
// over its data, and goes on with the next entry; a file is not left.
TEST(archive_options, entries_past_the_cap_end_alone_in_every_reading) {
    const bytes stored = capped_archive();
    const std::vector<capped_entry> expected = capped_entries();
    for (const reading& way : cpp_readings) {
        const scratch_directory scratch;
        oxv::archive archive;
        ASSERT_EQ(archive.open_memory(stored.data(), stored.size()), error::none);
        archive.set_entry_size_limit(cap);
        for (const capped_entry& entry : expected) {
            bool found = false;
            ASSERT_EQ(archive.next_entry(found), error::none) << way.name << " " << entry.entry.name;
            ASSERT_TRUE(found);
            bytes out;
            EXPECT_EQ(way.read(archive, out, scratch.path), entry.result) << way.name << " " << entry.entry.name;
            const bool gives_bytes = !std::string(way.name).starts_with("test") &&
                                     (std::string(way.name) != "file" || entry.result == error::none);
            const bytes& data = entry.entry.data;
            EXPECT_EQ(out, gives_bytes ? bytes(data.begin(), data.begin() + entry.delivered) : bytes())
                << way.name << " " << entry.entry.name;
        }
    }
}

TEST(archive_options, memory_grows_no_further_than_the_cap) {
    const bytes stored = capped_archive();
    oxv::archive archive;
    ASSERT_EQ(archive.open_memory(stored.data(), stored.size()), error::none);
    archive.set_entry_size_limit(cap);
    bool found = false;
    ASSERT_EQ(archive.next_entry(found), error::none);
    ASSERT_EQ(archive.next_entry(found), error::none);
    bytes out;
    oxv::crc_check check;
    EXPECT_EQ(archive.extract_to_memory(out, check), error::entry_too_large);
    EXPECT_EQ(out.size(), cap);
    EXPECT_LE(out.capacity(), cap);
}

// The C interface keeps the entry after its cap error and walks on; no cap
// is the default and 0 takes one away.
TEST(archive_options, the_cap_through_the_c_interface) {
    const bytes stored = capped_archive();
    const std::vector<capped_entry> expected = capped_entries();
    for (const std::uint64_t most : {std::uint64_t(cap), std::uint64_t(0)}) {
        oxv_archive* archive = nullptr;
        ASSERT_EQ(oxv_archive_open_memory(stored.data(), stored.size(), &archive), OXV_OK);
        if (most == 0) oxv_archive_set_entry_size_limit(archive, cap);
        oxv_archive_set_entry_size_limit(archive, most);
        for (const capped_entry& entry : expected) {
            int found = 0;
            ASSERT_EQ(oxv_archive_next(archive, &found), OXV_OK) << entry.entry.name;
            unsigned char* data = nullptr;
            size_t size = 0;
            const oxv_error result = oxv_archive_extract_to_memory(archive, &data, &size, nullptr);
            oxv_free(data);
            if (most == 0) {
                EXPECT_EQ(result, OXV_OK) << entry.entry.name;
                continue;
            }
            EXPECT_EQ(result, oxv_error(entry.result)) << entry.entry.name;
            EXPECT_EQ(size, entry.result == error::none ? entry.delivered : 0) << entry.entry.name;
            EXPECT_NE(oxv_archive_entry(archive), nullptr) << "an error of one entry keeps it";
        }
        oxv_archive_close(archive);
    }
    oxv_archive_set_entry_size_limit(nullptr, 1);
    EXPECT_STREQ(oxv_error_message(OXV_ENTRY_TOO_LARGE), "Entry larger than the size limit");
}

}  // namespace
