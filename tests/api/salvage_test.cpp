// Salvage mode through the library: the order of entries and regions a
// client reads, and what the C interface gives of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "archive_writer.hpp"
#include "oxv/oxv.h"
#include "oxv/oxv.hpp"

namespace {

entry_spec stored(const std::string& name, const std::string& data) {
    entry_spec entry;
    entry.name = name;
    entry.data = bytes_of(data);
    return entry;
}

// A, B and C stored; B's header fails its CRC.
std::vector<std::uint8_t> damaged_middle_header(std::size_t& b_start, std::size_t& c_start) {
    archive_spec layout;
    layout.main_header.name = "S.OXV";
    layout.entries = {stored("A", "one"), stored("B", "two"), stored("C", "three")};
    layout.entries[1].header_crc = 1;
    b_start = build_header_record(layout.main_header, {}).size() +
              build_header_record(layout.entries[0], layout.entries[0].data).size() + 3;
    c_start = b_start + build_header_record(layout.entries[1], layout.entries[1].data).size() + 3;
    return build_archive(layout);
}

TEST(salvage_api, entries_and_regions_come_in_the_archive_order) {
    std::size_t b_start = 0, c_start = 0;
    const std::vector<std::uint8_t> bytes = damaged_middle_header(b_start, c_start);
    oxv::archive archive;
    archive.set_salvage(true);
    ASSERT_EQ(archive.open_memory(bytes.data(), bytes.size()), oxv::error::none);
    bool found = false;
    ASSERT_EQ(archive.next_entry(found), oxv::error::none);
    EXPECT_EQ(archive.entry().stored_name, "A");
    ASSERT_EQ(archive.next_entry(found), oxv::error::skipped_damage);
    EXPECT_FALSE(found);
    EXPECT_EQ(archive.damage().offset, std::int64_t(b_start));
    EXPECT_EQ(archive.damage().length, std::int64_t(c_start - b_start));
    EXPECT_EQ(archive.damage().reason, oxv::error::header_crc);
    EXPECT_FALSE(archive.damage().reaches_end);
    ASSERT_EQ(archive.next_entry(found), oxv::error::none);
    ASSERT_TRUE(found);
    EXPECT_EQ(archive.entry().stored_name, "C");
    oxv::crc_check check;
    EXPECT_EQ(archive.test(check), oxv::error::none);
    EXPECT_EQ(archive.next_entry(found), oxv::error::none);
    EXPECT_FALSE(found);

    // Without the mode the same archive ends at the damage.
    oxv::archive plain;
    ASSERT_EQ(plain.open_memory(bytes.data(), bytes.size()), oxv::error::none);
    ASSERT_EQ(plain.next_entry(found), oxv::error::none);
    EXPECT_EQ(plain.next_entry(found), oxv::error::header_crc);
}

// The errors that report damage are those of headers and of entries' data
// that salvage mode reads on past; the C classifier is the C++ one.
TEST(salvage_api, damage_is_what_salvage_reads_past) {
    using oxv::error;
    for (int code = 0; code <= int(error::kept_file) + 1; ++code) {
        const error value = error(code);
        const bool damage = value == error::bad_header || value == error::header_crc ||
                            value == error::read_failure || value == error::bad_huffman_code;
        EXPECT_EQ(oxv::is_damage(value), damage) << code;
        EXPECT_EQ(oxv_error_is_damage(oxv_error(code)), int(damage)) << code;
    }
}

// Whether an error ends the walk depends on the archive's mode: salvage mode
// reads on past an entry's data errors, and nothing else changes.
TEST(salvage_api, the_walk_ends_as_the_mode_says) {
    using oxv::error;
    const struct {
        error code;
        bool ends_plain;
        bool ends_salvaging;
    } cases[] = {
        {error::none, false, false},          {error::crc_mismatch, false, false},
        {error::bad_huffman_code, true, false}, {error::read_failure, true, false},
        {error::header_crc, true, true},      {error::out_of_memory, true, true},
        {error::entry_too_large, false, false}, {error::write_failure, true, true},
    };
    for (const bool salvage : {false, true}) {
        oxv::archive archive;
        archive.set_salvage(salvage);
        oxv_archive* handle = nullptr;
        if (salvage) {
            std::size_t b_start = 0, c_start = 0;
            const std::vector<std::uint8_t> bytes = damaged_middle_header(b_start, c_start);
            char path[] = "/tmp/oxv-ends-walk-XXXXXX";
            const int descriptor = mkstemp(path);
            ASSERT_EQ(write(descriptor, bytes.data(), bytes.size()), ssize_t(bytes.size()));
            close(descriptor);
            ASSERT_EQ(oxv_archive_open_salvaging(path, 0, &handle), OXV_OK);
            unlink(path);
        }
        for (const auto& c : cases) {
            const bool expected = salvage ? c.ends_salvaging : c.ends_plain;
            EXPECT_EQ(archive.ends_walk(c.code), expected) << int(c.code) << " " << salvage;
            EXPECT_EQ(oxv_archive_ends_walk(handle, oxv_error(c.code)), expected ? 1 : 0) << int(c.code);
        }
        oxv_archive_close(handle);
    }
}

TEST(salvage_api, the_c_interface_tells_the_region) {
    std::size_t b_start = 0, c_start = 0;
    const std::vector<std::uint8_t> bytes = damaged_middle_header(b_start, c_start);
    char path[] = "/tmp/oxv-salvage-XXXXXX";
    const int descriptor = mkstemp(path);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(write(descriptor, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(descriptor);
    oxv_archive* archive = nullptr;
    ASSERT_EQ(oxv_archive_open_salvaging(path, 0, &archive), OXV_OK);
    int found = 0;
    EXPECT_EQ(oxv_archive_next(archive, &found), OXV_OK);
    EXPECT_EQ(oxv_archive_next(archive, &found), OXV_SKIPPED_DAMAGE);
    oxv_damage damage{};
    ASSERT_EQ(oxv_archive_damage(archive, &damage), OXV_OK);
    EXPECT_EQ(damage.offset, std::int64_t(b_start));
    EXPECT_EQ(damage.length, std::int64_t(c_start - b_start));
    EXPECT_EQ(damage.reason, OXV_HEADER_CRC);
    EXPECT_EQ(oxv_archive_next(archive, &found), OXV_OK);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(oxv_archive_damage(archive, nullptr), OXV_MISUSE);
    oxv_archive_close(archive);
    unlink(path);
}

// A stored entry that holds an archive of its own: when the header behind
// it is damaged, the scan starts behind the stored data, whose CRC shows
// them intact, and never lists the inner archive's entries as the outer's,
// whether the walk lists or tests.
TEST(salvage_api, an_intact_stored_archive_inside_is_not_mistaken_for_entries) {
    archive_spec inner;
    inner.main_header.name = "IN.OXV";
    inner.entries = {stored("INNER1", "inner one"), stored("INNER2", "inner two")};
    const std::vector<std::uint8_t> inner_bytes = build_archive(inner);
    archive_spec outer;
    outer.main_header.name = "OUT.OXV";
    entry_spec nested;
    nested.name = "NESTED.OXV";
    nested.data = inner_bytes;
    outer.entries = {nested, stored("B", "two"), stored("C", "three")};
    outer.entries[1].header_crc = 1;
    const std::vector<std::uint8_t> bytes = build_archive(outer);
    for (const bool testing : {false, true}) {
        oxv::archive archive;
        archive.set_salvage(true);
        ASSERT_EQ(archive.open_memory(bytes.data(), bytes.size()), oxv::error::none);
        std::vector<std::string> names;
        int regions = 0;
        for (;;) {
            bool found = false;
            const oxv::error result = archive.next_entry(found);
            if (result == oxv::error::skipped_damage) {
                ++regions;
                continue;
            }
            ASSERT_EQ(result, oxv::error::none);
            if (!found) break;
            names.push_back(archive.entry().stored_name);
            oxv::crc_check check;
            if (testing) {
                EXPECT_EQ(archive.test(check), oxv::error::none) << names.back();
            }
        }
        EXPECT_EQ(names, (std::vector<std::string>{"NESTED.OXV", "C"})) << "testing " << testing;
        EXPECT_EQ(regions, 1) << "testing " << testing;
    }
}

}  // namespace
