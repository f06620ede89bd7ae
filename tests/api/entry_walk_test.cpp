// The range-for over an archive's entries: it finds what a walk with
// next_entry finds, in intact, cut and changed archives alike, and ends with
// the same error; its body may pull part of an entry, skip it or stop, and a
// new walk goes on from there.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ranges>
#include <sstream>

#include "api_fixtures.hpp"

namespace {

using oxv::error;

static_assert(std::input_iterator<oxv::entry_walk::iterator>);
static_assert(std::ranges::input_range<oxv::entry_walk>);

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

}  // namespace
