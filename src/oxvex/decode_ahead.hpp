// Decoding entries ahead of the walk on other threads. The walk decodes the
// selected entries in order, and the workers decode into memory the last of
// those planned ahead that nobody has started; when the walk reaches an entry
// a worker took, it hands the decode to the archive, which uses it only where
// it proves it right. Files are still created by the walk, in archive order.
#pragma once

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "oxv/oxv.hpp"
#include "selection.hpp"

// The threads a run decodes with: -j N, or one per CPU the process may run
// on.
int decode_threads(int requested);

class decode_ahead {
public:
    // workers threads of their own, started once there are entries for them;
    // with none, or an archive that cannot be read by offset, nothing is
    // decoded ahead. keep_output for E and X.
    decode_ahead(const oxv::archive& archive, const entry_selection& selection, int workers, bool keep_output);
    ~decode_ahead();
    decode_ahead(const decode_ahead&) = delete;
    decode_ahead& operator=(const decode_ahead&) = delete;

    // With the walk at a selected entry whose data are unread: offers the
    // archive the entry's decode ahead when there is one; otherwise the walk
    // decodes it. Either way the turns that follow are planned, for the
    // workers to take entries from.
    void before_entry(oxv::archive& archive);

private:
    struct job {
        oxv::header_ahead at;
        std::atomic<bool> stop{false};
        // Set by a worker under the mutex: a promise would wake waiters
        // through the kernel on every decode, whether or not any wait.
        bool done = false;
        oxv::decoded_entry decoded;
    };

    void start_workers();
    void give_each_thread_a_cpu();
    void plan_ahead(std::int64_t offset);
    void plan_turn(std::int64_t walk_offset);
    static std::uint64_t work(const oxv::entry_header& header);
    static bool soon_decoded(const oxv::entry_header& header);
    std::uint64_t holding(const oxv::entry_header& header) const;
    void queue(const std::vector<std::shared_ptr<job>>& turn);
    std::optional<oxv::decoded_entry> take_decode(job& reached);
    void drop_front();
    void drop_all();
    void work();

    oxv::archive_lookahead lookahead_;
    entry_selection selection_;  // a copy: what it notes must not count in the run
    bool keep_output_;
    std::size_t limit_;
    std::size_t workers_ = 0;  // besides the walk: those asked for, then those started
    bool workers_started_ = false;
    std::deque<std::shared_ptr<job>> ahead_;  // in archive order
    std::deque<std::int64_t> turn_starts_;    // of the walk's turn and those planned after it
    std::int64_t planned_until_ = -1;         // the header the next turn starts with
    bool planned_to_end_ = false;

    std::mutex mutex_;
    std::condition_variable wake_;  // for the workers: entries to take, or the end
    std::condition_variable done_;  // for the walk: a decode done
    std::deque<std::shared_ptr<job>> waiting_;  // planned, not started yet, in archive order
    bool stopping_ = false;
    std::vector<std::thread> threads_;
    cpu_set_t walk_cpus_{};  // the walk's CPUs before it was kept on one
    bool walk_kept_on_cpu_ = false;
};
