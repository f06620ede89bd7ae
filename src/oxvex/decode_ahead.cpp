#include "decode_ahead.hpp"

#include <sched.h>

#include <algorithm>
#include <system_error>

#include "options.hpp"

namespace {

// What all decodes ahead may hold at once: each worker's entry data and
// kept output. An entry larger than its share is decoded by the walk.
constexpr std::size_t memory_budget = std::size_t(32) << 20;
constexpr std::size_t largest_share = std::size_t(8) << 20;

}  // namespace

int decode_threads(int requested) {
    if (requested > 0) return requested;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    return std::clamp(CPU_COUNT(&cpus), 1, most_threads);
}

decode_ahead::decode_ahead(const oxv::archive& archive, const entry_selection& selection, int workers,
                           bool keep_output)
    : lookahead_(archive.lookahead()),
      selection_(selection),
      keep_output_(keep_output),
      limit_(std::min(largest_share, memory_budget / 2 / std::size_t(std::max(workers, 1)))) {
    if (!lookahead_.is_open()) return;
    try {
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for: those that started serve.
    }
    workers_ = threads_.size();
}

decode_ahead::~decode_ahead() {
    drop_all();
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void decode_ahead::before_entry(oxv::archive& archive) {
    if (workers_ == 0) return;
    if (!ahead_.empty() && ahead_.front()->at.offset == archive.entry_offset()) {
        const std::shared_ptr<job> next = std::move(ahead_.front());
        ahead_.pop_front();
        archive.offer(next->result.get());
        return;
    }
    // The walk did not come where the decodes ahead began: they are void.
    drop_all();
    start_following(archive);
}

// The selected entries after the current one, as far as their headers can
// be read ahead, one per worker.
void decode_ahead::start_following(const oxv::archive& archive) {
    std::int64_t offset = archive.following_offset();
    while (ahead_.size() < workers_) {
        auto next = std::make_shared<job>();
        if (!lookahead_.read_header(offset, next->at) || !next->at.found) break;
        offset = next->at.following_offset();
        if (!selection_.selects(next->at.header)) continue;
        ahead_.push_back(next);
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(next));
        }
        wake_.notify_one();
    }
}

void decode_ahead::drop_all() {
    for (const std::shared_ptr<job>& dropped : ahead_) dropped->stop = true;
    ahead_.clear();
    const std::lock_guard lock(mutex_);
    queue_.clear();
}

void decode_ahead::work() {
    for (;;) {
        std::shared_ptr<job> next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        next->promise.set_value(lookahead_.decode(next->at, keep_output_, limit_, &next->stop));
    }
}
