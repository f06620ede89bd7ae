// Whether workers decoding ahead gain the walk time, measured on the walk: an
// archive is walked in stretches, some with workers and some without, and
// each stretch's time per unit of work tells which way is faster on this
// machine, under its present load, for these entries. The faster way is kept
// for long stretches, more of them while it stays the faster, and the other
// is tried again between them on a short one: a trial of the slower way
// costs the walk, so it is kept short, but long enough to measure.
#pragma once

#include <chrono>
#include <cstdint>

namespace oxv::detail {

class pacing {
public:
    using clock = std::chrono::steady_clock;

    // Not adapting, workers are always wanted.
    explicit pacing(bool adapting);

    // The walk reached an entry of the work given (its output and some more).
    // settled says that the decodes ahead are as the way in force has them:
    // after a change of way, a stretch starts only once they are, so that a
    // trial of the walk alone does not count decodes the workers made before
    // it, nor a trial with workers the entry during which they started.
    void walked(std::uint64_t work, bool settled, clock::time_point now);
    bool workers_wanted() const { return with_workers_; }

private:
    void end_stretch(clock::time_point now);
    void change_way();

    const bool adapting_;
    // The first stretch is the walk's alone: an archive shorter than that
    // starts no thread.
    bool with_workers_;
    bool settling_ = true;
    clock::time_point stretch_start_;
    std::uint64_t stretch_work_ = 0;
    std::uint64_t stretch_goal_;
    // The work of the entry the walk is in, which counts once the walk
    // reaches the next, so that a stretch's work and time cover the same
    // entries.
    std::uint64_t entry_work_ = 0;
    // The last nanoseconds per unit of work without and with workers; 0 while
    // not measured.
    double pace_[2] = {0, 0};
    int kept_left_ = 0;  // stretches still to go the faster way before the other is tried
    int kept_length_ = 0;
};

}  // namespace oxv::detail
