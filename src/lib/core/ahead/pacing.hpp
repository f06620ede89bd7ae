// Whether workers decoding ahead gain the walk time, measured on the walk: an
// archive is walked in stretches of about the same work, some with workers
// and some without, and each stretch's time per unit of work tells which way
// is faster on this machine, under its present load, for these entries. The
// faster way is kept for stretches that grow longer while it stays the
// faster, and the other is tried again between them.
#pragma once

#include <chrono>
#include <cstdint>

namespace oxv::detail {

class pacing {
public:
    using clock = std::chrono::steady_clock;

    // Not adapting, workers are always wanted.
    explicit pacing(bool adapting) : adapting_(adapting), with_workers_(!adapting) {}

    // The walk reached an entry of the work given (its output and some more).
    void walked(std::uint64_t work, clock::time_point now);
    bool workers_wanted() const { return with_workers_; }

private:
    void end_stretch(clock::time_point now);

    const bool adapting_;
    // The first stretch is the walk's alone: an archive shorter than that
    // starts no thread.
    bool with_workers_;
    bool started_ = false;
    clock::time_point stretch_start_;
    std::uint64_t stretch_work_ = 0;
    // The last nanoseconds per unit of work without and with workers; 0 while
    // not measured.
    double pace_[2] = {0, 0};
    int kept_left_ = 0;  // stretches still to go the faster way before the other is tried
    int kept_length_ = 0;
};

}  // namespace oxv::detail
