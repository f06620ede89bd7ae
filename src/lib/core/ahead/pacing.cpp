#include "ahead/pacing.hpp"

#include <algorithm>

namespace oxv::detail {

namespace {

// The work of a stretch, in bytes of output: long enough that it holds
// several turns of large entries and that the machine's slower spells of a
// few milliseconds weigh little. A trial of the walk alone is shorter, a few
// milliseconds of decoding: where workers nearly halve the time, an archive
// of a hundred megabytes then spends no more than a few per cent of it in
// trials, and one thread's pace shows soon. A trial with workers is not: its
// pace shows only over several turns, and where the walk alone is the faster
// (a core busy), workers cost it little.
constexpr std::uint64_t stretch_work = std::uint64_t(8) << 20;
constexpr std::uint64_t alone_trial_work = std::uint64_t(1) << 20;
// The first stretch, a trial of the walk alone, is the least work an archive
// holds for a worker to start: a thread's start and hand-overs cost more
// than they gain on less.
constexpr std::uint64_t first_stretch_work = std::uint64_t(2) << 20;
// The stretches the faster way is kept for: twice as many each time it turns
// out the faster again, up to the longest.
constexpr int first_kept_length = 8;
constexpr int longest_kept_length = 16;

}  // namespace

pacing::pacing(bool adapting) : adapting_(adapting), with_workers_(!adapting), stretch_goal_(first_stretch_work) {}

void pacing::walked(std::uint64_t work, bool settled, clock::time_point now) {
    if (!adapting_) return;
    if (settling_) {
        if (!settled) return;
        settling_ = false;
        stretch_start_ = now;
        stretch_work_ = 0;
    } else {
        stretch_work_ += entry_work_;
    }
    entry_work_ = work;
    if (stretch_work_ >= stretch_goal_) end_stretch(now);
}

void pacing::change_way() {
    with_workers_ = !with_workers_;
    settling_ = true;
}

void pacing::end_stretch(clock::time_point now) {
    const double elapsed = double(std::chrono::duration_cast<std::chrono::nanoseconds>(now - stretch_start_).count());
    pace_[with_workers_] = elapsed / double(stretch_work_);
    stretch_start_ = now;
    stretch_work_ = 0;
    if (kept_left_ > 0) {
        // The way kept is tried against the other once its stretches are done.
        if (--kept_left_ == 0) {
            change_way();
            stretch_goal_ = with_workers_ ? stretch_work : alone_trial_work;
        }
        return;
    }
    if (pace_[!with_workers_] == 0) {
        change_way();
        stretch_goal_ = stretch_work;
        return;
    }
    const bool faster_with_workers = pace_[1] < pace_[0];
    const bool same_as_before = faster_with_workers != with_workers_;  // the way just tried lost
    kept_length_ = same_as_before ? std::min(kept_length_ * 2, longest_kept_length) : first_kept_length;
    kept_length_ = std::max(kept_length_, first_kept_length);
    kept_left_ = kept_length_;
    if (faster_with_workers != with_workers_) change_way();
    stretch_goal_ = stretch_work;
}

}  // namespace oxv::detail
