// The salvage scan's sieve passes every record the header reader takes and
// rejects, without a full read, what fails the reader's checks up to the
// header CRC; the scan built on it finds what a full read at every offset
// finds.
#include "format/header_sieve.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "archive_writer.hpp"
#include "format/header_reader.hpp"
#include "format/resync.hpp"

using namespace oxv::detail;

namespace {

using bytes = std::vector<std::uint8_t>;

// A source read forward only, in pieces of varying size.
class forward_source final : public oxv::byte_source {
public:
    explicit forward_source(const bytes& stored) : bytes_(stored) {}
    std::ptrdiff_t read(void* buffer, std::size_t count) override {
        const std::size_t piece = std::min({count, bytes_.size() - position_, std::size_t(1 + reads_++ % 7 * 1499)});
        std::memcpy(buffer, bytes_.data() + position_, piece);
        position_ += piece;
        return std::ptrdiff_t(piece);
    }
    bool seekable() const override { return false; }
    bool seek(std::int64_t) override { return false; }
    std::int64_t size() const override { return -1; }

private:
    const bytes& bytes_;
    std::size_t position_ = 0;
    std::size_t reads_ = 0;
};

bytes random_bytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    bytes out(count);
    for (auto& byte : out) byte = std::uint8_t(random());
    return out;
}

void put_u16(bytes& out, std::uint32_t value) {
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

// A record by hand around any basic header: the writer's always holds the
// 30 bytes of fixed fields.
bytes raw_record(const bytes& basic) {
    const std::size_t size = basic.size();
    const std::uint32_t crc = crc32_of(basic);
    bytes record = {0x60, 0xEA, std::uint8_t(size), std::uint8_t(size >> 8)};
    record.resize(4 + size + 4 + 2);  // the last two: no extended headers
    std::copy(basic.begin(), basic.end(), record.begin() + 4);
    for (std::size_t i = 0; i < 4; ++i) record[4 + size + i] = std::uint8_t(crc >> (8 * i));
    return record;
}

bytes end_marker() { return {0x60, 0xEA, 0, 0}; }

// The offsets at which the sieve passes a place, from offset 0 on.
std::vector<std::int64_t> sieve_passes(archive_input& input) {
    std::vector<std::int64_t> passed;
    header_sieve sieve(input, 0);
    for (std::int64_t at = sieve.next(); at >= 0; at = sieve.next()) passed.push_back(at);
    return passed;
}

std::vector<std::int64_t> sieve_passes(const bytes& data) {
    archive_input input(data.data(), data.size());
    return sieve_passes(input);
}

bool contains(const std::vector<std::int64_t>& offsets, std::int64_t offset) {
    return std::find(offsets.begin(), offsets.end(), offset) != offsets.end();
}

// Whether the reader takes a record at offset as the scan does: read whole,
// an end marker only with nothing behind it.
bool reader_takes(const bytes& data, std::int64_t offset) {
    archive_input input(data.data(), data.size());
    header_reader reader(input);
    oxv::entry_header header;
    bool found = false;
    if (read_header_at(input, reader, offset, header, found) != oxv::error::none) return false;
    return found || input.read_byte() < 0;
}

// Every offset the reader takes, by a full read at each.
std::vector<std::int64_t> taken_everywhere(const bytes& data) {
    std::vector<std::int64_t> taken;
    for (std::size_t at = 0; at < data.size(); ++at) {
        if (data[at] == 0x60 && reader_takes(data, std::int64_t(at))) taken.push_back(std::int64_t(at));
    }
    return taken;
}

// Every offset scan_for_header stops at, each scan starting behind the last.
std::vector<std::int64_t> scanned(archive_input& input) {
    header_reader reader(input);
    std::vector<std::int64_t> found_at;
    oxv::entry_header header;
    bool found = false;
    for (std::int64_t at = scan_for_header(input, reader, 0, header, found); at >= 0;
         at = scan_for_header(input, reader, at + 1, header, found)) {
        found_at.push_back(at);
    }
    return found_at;
}

entry_spec entry_named(const std::string& name) {
    entry_spec entry;
    entry.name = name;
    entry.data = bytes_of("some data of " + name);
    return entry;
}

struct record_case {
    const char* kind;
    bytes record;
};

// Records of every kind the reader takes, those of entries whose data it
// refuses to decode among them: the scan must find all of them.
std::vector<record_case> records_of_every_kind() {
    std::vector<record_case> cases;
    const auto add = [&](const char* kind, const entry_spec& entry) {
        cases.push_back({kind, build_header_record(entry, encode_entry_data(entry))});
    };
    entry_spec main_header = entry_named("ARCHIVE.OXV");
    main_header.file_type = 2;
    main_header.comment = "the archive's comment";
    main_header.data.clear();
    add("main header", main_header);
    for (std::uint8_t method = 0; method <= 4; ++method) {
        entry_spec entry = entry_named("METHOD" + std::to_string(method));
        entry.method = method;
        add("entry of a method", entry);
    }
    entry_spec text = entry_named("README.TXT");
    text.file_type = 1;
    add("text file", text);
    entry_spec directory = entry_named("SUB\\DIR");
    directory.file_type = 3;
    directory.data.clear();
    add("directory", directory);
    entry_spec foreign = entry_named("dir/Name\xE9.txt");
    foreign.host_os = 2;
    foreign.flags = oxv::flag_path_slashes;
    foreign.comment = "a comment";
    add("foreign host, slashes, comment", foreign);
    entry_spec extended = entry_named("EXTENDED");
    extended.extended_headers = {bytes_of("first"), bytes(300, 7)};
    add("extended headers", extended);
    entry_spec refused = entry_named("REFUSED");
    refused.method = 9;
    refused.needed_version = 200;
    refused.maker_version = 255;
    refused.file_type = 77;
    refused.host_os = 250;
    refused.first_size = 255;
    refused.reserved7 = 0x60;
    add("fixed fields out of every range", refused);
    entry_spec largest = entry_named("LARGEST");
    largest.basic_tail = bytes(max_header_size - 30 - largest.name.size() - 2, 0x60);
    add("largest basic header", largest);
    cases.push_back({"one-byte basic header", raw_record({0x60})});
    return cases;
}

// Where a record is placed in the junk: at the start, around where the first
// window's places end and the window is refilled, and far in.
constexpr std::size_t placements[] = {0, 1, 5583, 5584, 5585, 5586, 8190, 70001};

TEST(header_sieve, passes_records_of_every_kind_wherever_they_lie) {
    for (const record_case& c : records_of_every_kind()) {
        for (const std::size_t offset : placements) {
            bytes data = random_bytes(offset, 3);
            data.insert(data.end(), c.record.begin(), c.record.end());
            const bytes tail = random_bytes(40, 4);
            data.insert(data.end(), tail.begin(), tail.end());
            ASSERT_TRUE(reader_takes(data, std::int64_t(offset))) << c.kind;
            EXPECT_TRUE(contains(sieve_passes(data), std::int64_t(offset))) << c.kind << " at " << offset;
        }
    }
}

TEST(header_sieve, passes_an_end_marker_only_at_the_end) {
    for (const std::size_t offset : placements) {
        bytes data = random_bytes(offset, 5);
        const bytes marker = end_marker();
        data.insert(data.end(), marker.begin(), marker.end());
        EXPECT_TRUE(contains(sieve_passes(data), std::int64_t(offset))) << offset;
        data.push_back(0);
        EXPECT_FALSE(reader_takes(data, std::int64_t(offset)));
        EXPECT_FALSE(contains(sieve_passes(data), std::int64_t(offset))) << offset;
    }
}

// Each case fails one check of the reader up to the header CRC and passes
// every other; the reader and the sieve both reject it.
TEST(header_sieve, rejects_a_record_that_fails_one_check) {
    const entry_spec plain = entry_named("PLAIN");
    const bytes good = build_header_record(plain, encode_entry_data(plain));
    const auto changed = [&](std::size_t at, std::uint8_t bits) {
        bytes record = good;
        record[at] ^= bits;
        return record;
    };
    entry_spec other_marker = plain;
    other_marker.marker = 0xEB60;
    entry_spec too_large = entry_named("TOO.LARGE");
    too_large.basic_tail = bytes(max_header_size + 1 - 30 - too_large.name.size() - 2, 0);
    const bytes too_large_record = build_header_record(too_large, encode_entry_data(too_large));
    ASSERT_EQ(too_large_record[2] | too_large_record[3] << 8, int(max_header_size + 1));
    const std::size_t crc_at = 4 + (good[2] | good[3] << 8);
    const struct {
        const char* check;
        bytes record;
    } cases[] = {
        {"stored header CRC", changed(crc_at + 1, 0x10)},
        {"a byte of the basic header", changed(9, 0x01)},
        {"a name byte", changed(4 + 30, 0x20)},
        {"marker", build_header_record(other_marker, encode_entry_data(other_marker))},
        {"basic size above the largest", too_large_record},
        {"header CRC cut off by the end", bytes(good.begin(), good.begin() + std::ptrdiff_t(crc_at) + 3)},
        {"basic header cut off by the end", bytes(good.begin(), good.begin() + 20)},
        {"basic size cut off by the end", bytes(good.begin(), good.begin() + 3)},
    };
    for (const auto& c : cases) {
        for (const std::size_t offset : placements) {
            bytes data = random_bytes(offset, 6);
            data.insert(data.end(), c.record.begin(), c.record.end());
            EXPECT_FALSE(reader_takes(data, std::int64_t(offset))) << c.check;
            EXPECT_FALSE(contains(sieve_passes(data), std::int64_t(offset))) << c.check << " at " << offset;
        }
    }
}

// Bytes where nearly every four bytes open a record as far as marker and
// size go, of any size, with records of every kind among them, closed by an
// end marker.
bytes marker_flood_with_records() {
    std::mt19937 random(9);
    bytes data;
    const std::vector<record_case> records = records_of_every_kind();
    for (int stretch = 0; stretch < 40; ++stretch) {
        for (int place = 0; place < 1000; ++place) {
            put_u16(data, archive_marker);
            put_u16(data, random() % 4 == 0 ? random() : random() % (max_header_size + 1));
        }
        const bytes& record = records[random() % records.size()].record;
        data.insert(data.end(), record.begin(), record.end());
    }
    const bytes marker = end_marker();
    data.insert(data.end(), marker.begin(), marker.end());
    return data;
}

// The bytes with a record put in front of their last four whose extended
// headers run past the end: it passes the sieve, not the reader.
bytes with_unended_record(bytes data, std::int64_t& unended_at) {
    bytes unended = raw_record(bytes_of("EXTENDED HEADERS RUN PAST THE END"));
    unended[unended.size() - 2] = 16;  // an extended header of 16 bytes and its CRC, of which 8 follow
    unended.insert(unended.end(), {1, 2, 3, 4});
    unended_at = std::int64_t(data.size()) - 4;
    data.insert(data.end() - 4, unended.begin(), unended.end());
    return data;
}

TEST(header_sieve, scan_finds_what_a_full_read_everywhere_finds) {
    const bytes flood = marker_flood_with_records();
    std::int64_t unended_at = 0;
    const bytes unended_flood = with_unended_record(flood, unended_at);
    archive_spec layout;
    layout.main_header = entry_named("A.OXV");
    layout.entries = {entry_named("B"), entry_named("C")};
    bytes damaged_archive = build_archive(layout);
    for (std::size_t at = 60; at < 70; ++at) damaged_archive[at] ^= 0x5A;
    for (const bytes* data : {&flood, &unended_flood, static_cast<const bytes*>(&damaged_archive)}) {
        const std::vector<std::int64_t> expected = taken_everywhere(*data);
        ASSERT_GE(expected.size(), 2u);
        archive_input in_memory(data->data(), data->size());
        EXPECT_EQ(scanned(in_memory), expected);
        const std::vector<std::int64_t> passed = sieve_passes(*data);
        EXPECT_TRUE(std::includes(passed.begin(), passed.end(), expected.begin(), expected.end()));
    }
    EXPECT_TRUE(contains(sieve_passes(unended_flood), unended_at));
    EXPECT_FALSE(reader_takes(unended_flood, unended_at));
    // Read forward only, the scan goes back over its window for each full
    // read. (A read that runs past the end leaves nothing to go back to, so
    // the unended record is read from memory only.)
    for (const bytes* data : {&flood, static_cast<const bytes*>(&damaged_archive)}) {
        archive_input forward_only(std::make_unique<forward_source>(*data));
        EXPECT_EQ(scanned(forward_only), taken_everywhere(*data));
    }
}

}  // namespace
