// Decoding entries ahead of the walk on worker threads. The walk decodes the
// entries in order, and the workers decode into memory the last of those
// planned ahead that nobody has started; when the walk reaches an entry a
// worker took, it takes the worker's result, which the archive uses only
// where the proof (ahead/proof.hpp) lets it. Sinks, files and progress
// functions are only ever called on the walk's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ahead/pacing.hpp"
#include "ahead/positional_reader.hpp"
#include "ahead/proof.hpp"

namespace oxv::detail {

// The threads an archive decodes with for a setting of archive::set_threads:
// n for n, and for 0 the CPUs the process may run on.
int threads_for_setting(int setting);

class ahead_scheduler {
public:
    // threads, the walk's included, as threads_for_setting gives; adapting
    // to what repays them when the setting left the count to the library.
    ahead_scheduler(std::unique_ptr<positional_reader> reader, int threads, bool adapting);
    ~ahead_scheduler();
    ahead_scheduler(const ahead_scheduler&) = delete;
    ahead_scheduler& operator=(const ahead_scheduler&) = delete;

    // With the walk about to decode the entry whose header record starts at
    // offset and whose data end at following: a worker's decode of it, when
    // there is one, null otherwise. Either way the entries after it are
    // planned, decoded ahead with their output kept when keep_output.
    std::unique_ptr<decoded_ahead> reach(const entry_header& entry, std::int64_t offset, std::int64_t following,
                                         bool keep_output);

private:
    struct job {
        header_ahead at;
        bool keep_output = false;
        std::atomic<bool> stop{false};
        // Under the mutex.
        bool done = false;
        std::unique_ptr<decoded_ahead> decoded;
    };

    void start_workers();
    void plan_ahead(std::int64_t offset, bool keep_output);
    void plan_turn(std::int64_t walk_offset, bool keep_output);
    bool repays(const entry_header& header) const;
    void queue(const std::vector<std::shared_ptr<job>>& turn);
    std::unique_ptr<decoded_ahead> take_decode(job& reached);
    void drop_front();
    void drop_all();
    void work();

    std::unique_ptr<positional_reader> reader_;
    header_scan scan_;
    std::shared_ptr<output_buffers> buffers_ = std::make_shared<output_buffers>();
    const bool adapting_;
    const std::size_t limit_;  // the most a decode ahead holds
    std::size_t workers_;      // besides the walk: those asked for, then those started
    bool workers_started_ = false;

    // The walk's side.
    std::deque<std::shared_ptr<job>> ahead_;  // in archive order
    std::deque<std::int64_t> turn_starts_;    // of the walk's turn and those planned after it
    std::int64_t planned_until_ = -1;         // the header the next turn starts with
    bool planned_to_end_ = false;
    pacing pacing_;

    std::mutex mutex_;
    std::condition_variable wake_;  // for the workers: entries to take, or the end
    std::condition_variable done_;  // for the walk: a decode done
    std::deque<std::shared_ptr<job>> waiting_;  // planned, not started yet, in archive order
    bool walk_waiting_ = false;
    bool stopping_ = false;
    // The CPU time a worker spent per unit of work, the last decodes weighed
    // most: how long the walk would take to decode an entry itself.
    double nanoseconds_per_work_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace oxv::detail
