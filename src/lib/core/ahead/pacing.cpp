#include "ahead/pacing.hpp"

#include <algorithm>

namespace oxv::detail {

namespace {

// The work of a stretch, in bytes of output: long enough that a stretch of
// large entries holds several turns and that the machine's slower spells of
// a few milliseconds weigh little; short enough that the slower way costs
// little while it is tried.
constexpr std::uint64_t stretch_work = std::uint64_t(8) << 20;
// The stretches the faster way is kept for: twice as many each time it turns
// out the faster again, up to the longest.
constexpr int first_kept_length = 2;
constexpr int longest_kept_length = 16;

}  // namespace

void pacing::walked(std::uint64_t work, clock::time_point now) {
    if (!adapting_) return;
    if (!started_) {
        started_ = true;
        stretch_start_ = now;
    }
    stretch_work_ += work;
    if (stretch_work_ >= stretch_work) end_stretch(now);
}

void pacing::end_stretch(clock::time_point now) {
    const double elapsed = double(std::chrono::duration_cast<std::chrono::nanoseconds>(now - stretch_start_).count());
    pace_[with_workers_] = elapsed / double(stretch_work_);
    stretch_start_ = now;
    stretch_work_ = 0;
    if (kept_left_ > 0) {
        // The way kept is tried against the other once its stretches are done.
        if (--kept_left_ == 0) with_workers_ = !with_workers_;
        return;
    }
    if (pace_[!with_workers_] == 0) {
        with_workers_ = !with_workers_;
        return;
    }
    const bool faster_with_workers = pace_[1] < pace_[0];
    const bool same_as_before = faster_with_workers != with_workers_;  // the way just tried lost
    kept_length_ = same_as_before ? std::min(kept_length_ * 2, longest_kept_length) : first_kept_length;
    kept_length_ = std::max(kept_length_, first_kept_length);
    kept_left_ = kept_length_;
    with_workers_ = faster_with_workers;
}

}  // namespace oxv::detail
