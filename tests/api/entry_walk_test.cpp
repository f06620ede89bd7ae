// The range-fors over an archive's walk: the step walk yields each entry and
// each region salvage passes over, in both modes over intact, damaged, cut
// and joined archives, and ends with the error that ended the walk, a
// decode's in its body too; the entry walk finds what a walk with next_entry
// finds and ends with the same error; a body may pull part of an entry, skip
// it or stop, and a new walk goes on from there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <ranges>
#include <sstream>

#include "api_fixtures.hpp"
#include "oxv/oxv.h"

namespace {

using oxv::error;

static_assert(std::input_iterator<oxv::entry_walk::iterator>);
static_assert(std::ranges::input_range<oxv::entry_walk>);
static_assert(std::input_iterator<oxv::step_walk::iterator>);
static_assert(std::ranges::input_range<oxv::step_walk>);

entry_spec stored(const std::string& name, const std::string& data) {
    entry_spec entry;
    entry.name = name;
    entry.data = bytes_of(data);
    return entry;
}

// A, B and C stored, behind a main header named name.
archive_spec three_entries(const std::string& name = "W.OXV") {
    archive_spec layout;
    layout.main_header.name = name;
    layout.entries = {stored("A", "one"), stored("B", "two"), stored("C", "three")};
    return layout;
}

// Where the record of the entry of that index starts.
std::size_t record_start(const archive_spec& layout, std::size_t index) {
    std::size_t at = build_header_record(layout.main_header, {}).size();
    for (std::size_t i = 0; i < index; ++i) {
        const bytes data = encode_entry_data(layout.entries[i]);
        at += build_header_record(layout.entries[i], data).size() + data.size();
    }
    return at;
}

// B's data are no Huffman code that decodes.
archive_spec bad_code_in_b() {
    archive_spec layout = three_entries();
    layout.entries[1].method = 1;
    layout.entries[1].raw_data = bytes(16, 0xFF);  // a code-length count of 31
    return layout;
}

// The walk's steps as lines, each entry tested in the loop's body, and the
// error that ended it: "A none", "region header_crc 40+20", "further SECOND.OXV",
// "end none".
std::string walked_steps(const bytes& stored_bytes, bool salvage) {
    oxv::archive archive;
    archive.set_salvage(salvage);
    if (archive.open_memory(stored_bytes.data(), stored_bytes.size()) != error::none) return "not open";
    std::ostringstream out;
    oxv::step_walk steps = archive.steps();
    for (const oxv::walk_step& step : steps) {
        if (step.kind == oxv::step_kind::region) {
            EXPECT_EQ(step.entry, nullptr);
            const oxv::damage_region& region = *step.region;
            if (region.reason == error::further_archive) {
                out << "further " << archive.archive_header().stored_name << "\n";
                continue;
            }
            out << "region " << oxv::error_name(region.reason) << " " << region.offset << "+" << region.length
                << (region.reaches_end ? " to end" : "") << "\n";
            continue;
        }
        EXPECT_EQ(step.region, nullptr);
        EXPECT_EQ(step.entry, &archive.entry());
        oxv::crc_check check;
        out << step.entry->stored_name << " " << oxv::error_name(archive.test(check)) << "\n";
    }
    out << "end " << oxv::error_name(steps.error());
    return out.str();
}

// The same walk through the C interface, in the loop oxv.h shows.
std::string walked_steps_in_c(const bytes& stored_bytes, bool salvage) {
    char path[] = "/tmp/oxv-walk-XXXXXX";
    const int descriptor = mkstemp(path);
    const bool written = write(descriptor, stored_bytes.data(), stored_bytes.size()) == ssize_t(stored_bytes.size());
    close(descriptor);
    oxv_archive* archive = nullptr;
    const oxv_error opened = !written ? OXV_CANNOT_OPEN
                             : salvage ? oxv_archive_open_salvaging(path, 0, &archive)
                                       : oxv_archive_open(path, &archive);
    unlink(path);
    if (opened != OXV_OK) return "not open";
    std::ostringstream out;
    oxv_error step;
    int found = 0;
    while ((step = oxv_archive_next(archive, &found)) == OXV_OK || step == OXV_SKIPPED_DAMAGE) {
        if (step == OXV_SKIPPED_DAMAGE) {
            oxv_damage region;
            EXPECT_EQ(oxv_archive_damage(archive, &region), OXV_OK);
            if (region.reason == OXV_FURTHER_ARCHIVE) {
                out << "further " << oxv_archive_main_header(archive)->stored_name << "\n";
                continue;
            }
            out << "region " << oxv_error_name(region.reason) << " " << region.offset << "+" << region.length
                << (region.reaches_end ? " to end" : "") << "\n";
            continue;
        }
        if (!found) break;
        oxv_crc_check check;
        const std::string name = oxv_archive_entry(archive)->stored_name;
        out << name << " " << oxv_error_name(oxv_archive_test(archive, &check)) << "\n";
    }
    out << "end " << oxv_error_name(step);
    oxv_archive_close(archive);
    return out.str();
}

TEST(step_walk, yields_entries_and_regions_and_ends_with_the_error_that_ended_the_walk) {
    const archive_spec intact = three_entries();
    const std::size_t b_start = record_start(intact, 1), c_start = record_start(intact, 2);
    const std::string b_region = std::to_string(b_start) + "+" + std::to_string(c_start - b_start);

    archive_spec damaged_header = intact;
    damaged_header.entries[1].header_crc = 1;
    const bytes whole = build_archive(intact);
    const bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(c_start + 5));
    // The C view of the main header must follow the second archive's, a
    // name too long to stand inside the string object that held the first.
    const archive_spec second = three_entries("THE-SECOND-OF-TWO-JOINED.OXV");
    bytes joined = build_archive(intact);
    const bytes second_bytes = build_archive(second);
    joined.insert(joined.end(), second_bytes.begin(), second_bytes.end());

    const struct {
        const char* what;
        bytes archive;
        const char* plain;
        std::string salvaging;
    } cases[] = {
        {"intact", whole, "A none\nB none\nC none\nend none", "A none\nB none\nC none\nend none"},
        {"a damaged header", build_archive(damaged_header), "A none\nend header_crc",
         "A none\nregion header_crc " + b_region + "\nC none\nend none"},
        // The test's own error ends the walk, or fails B alone.
        {"damaged data", build_archive(bad_code_in_b()), "A none\nB bad_huffman_code\nend bad_huffman_code",
         "A none\nB bad_huffman_code\nC none\nend none"},
        {"cut short", cut, "A none\nB none\nend read_failure",
         "A none\nB none\nregion read_failure " + std::to_string(c_start) + "+5 to end\nend none"},
        {"joined", joined, "A none\nB none\nC none\nend none",
         "A none\nB none\nC none\nfurther THE-SECOND-OF-TWO-JOINED.OXV\nA none\nB none\nC none\nend none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(walked_steps(c.archive, false), c.plain) << c.what;
        EXPECT_EQ(walked_steps(c.archive, true), c.salvaging) << c.what;
        EXPECT_EQ(walked_steps_in_c(c.archive, false), c.plain) << c.what;
        EXPECT_EQ(walked_steps_in_c(c.archive, true), c.salvaging) << c.what;
    }
}

// Each entry's name with its test's result, then the result that ended the
// walk.
void note_entry(std::ostream& out, oxv::archive& archive) {
    oxv::crc_check check;
    const error tested = archive.test(check);
    out << archive.entry().stored_name << " " << int(tested) << "\n";
}

std::string walked_with_next_entry(const bytes& stored) {
    oxv::archive archive;
    if (archive.open_memory(stored.data(), stored.size()) != error::none) return "not open";
    std::ostringstream out;
    bool found = false;
    error result;
    while ((result = archive.next_entry(found)) == error::none && found) note_entry(out, archive);
    out << "end " << int(result);
    return out.str();
}

std::string walked_with_range_for(const bytes& stored) {
    oxv::archive archive;
    if (archive.open_memory(stored.data(), stored.size()) != error::none) return "not open";
    std::ostringstream out;
    oxv::entry_walk entries = archive.entries();
    for (const oxv::entry_header& entry : entries) {
        EXPECT_EQ(&entry, &archive.entry());
        note_entry(out, archive);
    }
    out << "end " << int(entries.error());
    return out.str();
}

TEST(entry_walk, finds_what_next_entry_finds_in_intact_cut_and_changed_archives) {
    const bytes archive = mixed_archive(11, 300);
    const std::string intact = walked_with_range_for(archive);
    EXPECT_EQ(intact, walked_with_next_entry(archive));
    EXPECT_EQ(std::count(intact.begin(), intact.end(), '\n'), 6) << intact;
    EXPECT_TRUE(intact.ends_with("end 0")) << intact;

    int ended_by_error = 0;
    const auto expect_alike = [&](const bytes& damaged, const std::string& what) {
        const std::string walked = walked_with_range_for(damaged);
        EXPECT_EQ(walked, walked_with_next_entry(damaged)) << what;
        ended_by_error += !walked.ends_with("end 0") && walked != "not open";
    };
    for (std::size_t length = 0; length < archive.size(); length += 5) {
        expect_alike(bytes(archive.begin(), archive.begin() + std::ptrdiff_t(length)), "cut at " + std::to_string(length));
    }
    for (std::size_t at = 0; at < archive.size(); at += 3) {
        bytes damaged = archive;
        damaged[at] ^= 0xFF;
        expect_alike(damaged, "changed at " + std::to_string(at));
    }
    EXPECT_GT(ended_by_error, 10) << "walks that an error ended";
}

TEST(entry_walk, a_body_may_pull_skip_or_stop_and_a_new_walk_goes_on) {
    const bytes stored = mixed_archive(12, 5000);
    oxv::archive archive;
    ASSERT_EQ(archive.open_memory(stored.data(), stored.size()), error::none);
    std::vector<std::string> names;
    for (const oxv::entry_header& entry : archive.entries()) {
        names.push_back(entry.stored_name);
        if (names.size() == 1) {
            std::uint8_t piece[10];
            std::size_t got = 0;
            ASSERT_EQ(archive.read(piece, sizeof piece, got), error::none);
        } else if (names.size() == 2) {
            ASSERT_EQ(archive.skip(), error::none);
        } else {
            break;
        }
    }
    oxv::entry_walk rest = archive.entries();
    for (const oxv::entry_header& entry : rest) {
        names.push_back(entry.stored_name);
        oxv::crc_check check;
        EXPECT_EQ(archive.test(check), error::none) << entry.stored_name;
    }
    EXPECT_EQ(rest.error(), error::none);
    const std::vector<std::string> expected{"dir\\m0.bin", "dir\\m1.bin", "dir\\m2.bin",
                                            "dir\\m3.bin", "dir\\m4.bin", "text.txt"};
    EXPECT_EQ(names, expected);

    oxv::entry_walk at_end = archive.entries();
    EXPECT_EQ(at_end.begin(), at_end.end());
    EXPECT_EQ(at_end.error(), error::none);
    archive.close();
    oxv::entry_walk closed = archive.entries();
    EXPECT_EQ(closed.begin(), closed.end());
    EXPECT_EQ(closed.error(), error::misuse);
}

// In salvage mode the entries alone come out, the regions before the first
// one and between them passed over.
TEST(entry_walk, passes_over_the_regions_that_salvage_tells_of) {
    archive_spec layout = three_entries();
    layout.main_header.header_crc = 1;
    layout.entries[1].header_crc = 1;
    const bytes stored_bytes = build_archive(layout);
    EXPECT_EQ(walked_steps(stored_bytes, true).substr(0, 21), "region not_an_archive");

    oxv::archive archive;
    archive.set_salvage(true);
    ASSERT_EQ(archive.open_memory(stored_bytes.data(), stored_bytes.size()), error::none);
    std::vector<std::string> names;
    oxv::entry_walk entries = archive.entries();
    for (const oxv::entry_header& entry : entries) names.push_back(entry.stored_name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(entries.error(), error::none);
}

}  // namespace
