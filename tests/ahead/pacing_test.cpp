// The choice between decoding ahead on workers and the walk alone, on a walk
// whose time the test makes: each entry takes its work times the pace of the
// way in force, so that which way is faster is known.
#include <gtest/gtest.h>

#include <cstdint>

#include "ahead/pacing.hpp"

namespace {

using oxv::detail::pacing;

struct machine {
    double with_workers;  // nanoseconds per byte of output
    double alone;
};

struct walk_share {
    double with_workers = 0;  // of the work, the share walked with workers
    double time_over_best = 0;
};

// Walks entries of entry_work bytes; the first `unsettled` entries after each
// change of way report the decodes ahead not yet as the way has them, and
// take the pace of the way before: the walk alone first takes what the
// workers decoded ahead, and workers first need an entry to get ahead.
walk_share walk(const machine& speeds, std::uint64_t entries, std::uint64_t entry_work, int unsettled = 1) {
    pacing choice(true);
    pacing::clock::time_point now{};
    bool way = choice.workers_wanted();
    bool previous_way = way;
    int left_unsettled = 0;
    double with_work = 0;
    double nanoseconds = 0;
    for (std::uint64_t entry = 0; entry < entries; ++entry) {
        choice.walked(entry_work, left_unsettled == 0, now);
        if (left_unsettled > 0) --left_unsettled;
        if (choice.workers_wanted() != way) {
            previous_way = way;
            way = choice.workers_wanted();
            left_unsettled = unsettled;
        }
        const bool decoding_as = left_unsettled > 0 ? previous_way : way;
        const double taken = double(entry_work) * (decoding_as ? speeds.with_workers : speeds.alone);
        with_work += way ? double(entry_work) : 0;
        nanoseconds += taken;
        now += std::chrono::nanoseconds(std::int64_t(taken));
    }
    const double total = double(entries * entry_work);
    const double best = total * std::min(speeds.with_workers, speeds.alone);
    return {with_work / total, nanoseconds / best};
}

constexpr std::uint64_t mebibyte = std::uint64_t(1) << 20;
constexpr machine quiet{0.55, 1.0};
constexpr machine one_core_busy{1.1, 1.0};

// Where workers nearly halve the time, trials of the walk alone cost an
// archive of a hundred megabytes a few per cent, and less the longer it is;
// where they slow it, the walk goes alone almost throughout.
TEST(Pacing, KeepsTheFasterWayAndTriesTheOtherBriefly) {
    struct case_ {
        const char* name;
        machine speeds;
        std::uint64_t entries;
        std::uint64_t entry_work;
        double most_time_over_best;
    };
    const case_ cases[] = {
        {"quiet, 100 entries of 1 MiB", quiet, 100, mebibyte, 1.05},
        {"quiet, 5000 entries of 16 KiB", quiet, 5000, 16 << 10, 1.04},
        {"quiet, 400 entries of 1 MiB", quiet, 400, mebibyte, 1.03},
        {"busy, 100 entries of 1 MiB", one_core_busy, 100, mebibyte, 1.02},
        {"busy, 5000 entries of 16 KiB", one_core_busy, 5000, 16 << 10, 1.02},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(walk(c.speeds, c.entries, c.entry_work).time_over_best, c.most_time_over_best);
    }
}

// After a change of way the stretch starts once the decodes ahead are as the
// way has them: entries still decoded the old way do not make workers look
// as slow as the walk alone.
TEST(Pacing, MeasuresAWayOnlyOnceSettled) {
    EXPECT_GT(walk(quiet, 100, mebibyte, 3).with_workers, 0.9);
}

TEST(Pacing, AnArchiveShorterThanATrialStartsNoWorker) {
    EXPECT_EQ(walk(quiet, 15, 64 << 10).with_workers, 0);
}

TEST(Pacing, WithoutAdaptingWorkersAreAlwaysWanted) {
    pacing choice(false);
    EXPECT_TRUE(choice.workers_wanted());
    choice.walked(64 * mebibyte, true, pacing::clock::time_point{});
    EXPECT_TRUE(choice.workers_wanted());
}

}  // namespace
