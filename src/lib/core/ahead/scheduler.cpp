#include "ahead/scheduler.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "ahead/worker_threads.hpp"

namespace oxv::detail {

namespace {

// What all decodes ahead may hold at once: entry data, tables and kept
// output. A turn holds a share for each thread, the walk included, and goes
// over by its last entry at most, which is no larger than a share: an entry
// larger than that is decoded by the walk.
constexpr std::size_t memory_budget = std::size_t(32) << 20;
constexpr std::size_t largest_share = std::size_t(8) << 20;
// The most threads an archive decodes with.
constexpr int most_threads = 64;
// The work of a thread's part of a turn in bytes of output, at least enough
// that small entries go out in batches; each entry counts for some bytes
// more than its output, which bounds a turn of small entries. Adapting, a
// part is larger, so that each wake of a worker repays itself.
constexpr std::uint64_t shortest_part = 64 << 10;
constexpr std::uint64_t shortest_adapting_part = 256 << 10;
constexpr std::uint64_t longest_part = 8 << 20;
constexpr std::uint64_t entry_overhead = 4 << 10;
// The most headers one turn reads ahead.
constexpr int most_headers_per_turn = 512;
// The turns planned at once: the walk's and the next two, so that the
// workers seldom reach the walk before it plans another.
constexpr std::size_t turns_ahead = 3;
// The walk waits for an entry a worker is decoding about as long as decoding
// it itself would take, and this much more for the hand-over; a worker that
// is not done by then lost its CPU, and the walk decodes the entry itself.
constexpr auto hand_over_time = std::chrono::microseconds(50);
constexpr double assumed_nanoseconds_per_work = 4;

// About what decoding the entry takes: its output.
std::uint64_t work_of(const entry_header& header) { return entry_overhead + header.original_size; }

// An entry that a worker decodes in about a part's time at the most: the walk
// waits for the decode of an entry a worker has under way, and meanwhile
// draws no progress step; a longer entry is decoded by the walk as it goes.
bool soon_decoded(const entry_header& header) {
    return work_of(header) <= longest_part && header.compressed_size <= longest_part;
}

}  // namespace

// A stored entry decoded ahead is read into memory and its CRC computed by a
// worker, and the walk then copies it out: about the walk's own reading and
// CRC with a hand-over added. Only when asked for threads are stored entries
// handed over all the same, where the CRC is worth sharing.
bool ahead_scheduler::repays(const entry_header& header) const {
    return !adapting_ || header.method != 0;
}

int threads_for_setting(int setting) {
    if (setting > 0) return std::min(setting, most_threads);
    return std::clamp(usable_cpus(), 1, most_threads);
}

ahead_scheduler::ahead_scheduler(std::unique_ptr<positional_reader> reader, int threads, bool adapting)
    : reader_(std::move(reader)),
      scan_(*reader_),
      adapting_(adapting),
      limit_(std::min(largest_share, memory_budget / (turns_ahead * (std::size_t(std::max(threads, 1)) + 1)))),
      workers_(std::size_t(std::max(threads - 1, 0))),
      pacing_(adapting) {}

ahead_scheduler::~ahead_scheduler() {
    drop_all();
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

// Once there are entries for them: an archive whose entries are all the
// walk's (a single one, or each too large) starts no thread.
void ahead_scheduler::start_workers() {
    workers_started_ = true;
    try {
        for (std::size_t i = 0; i < workers_; ++i) {
            threads_.emplace_back([this] { work(); });
            name_worker(threads_.back());
        }
    } catch (const std::system_error&) {
        // Fewer threads than asked for: those that started serve, and the
        // walk decodes what none of them takes.
    }
    workers_ = threads_.size();
}

std::unique_ptr<decoded_ahead> ahead_scheduler::reach(const entry_header& entry, std::int64_t offset,
                                                      std::int64_t following, bool keep_output) {
    if (workers_ == 0) return nullptr;
    // Decodes the walk went past were not needed, or not proved.
    while (!ahead_.empty() && ahead_.front()->at.offset < offset) drop_front();
    std::unique_ptr<decoded_ahead> decoded;
    if (!ahead_.empty() && ahead_.front()->at.offset == offset) {
        const std::shared_ptr<job> reached = std::move(ahead_.front());
        ahead_.pop_front();
        decoded = take_decode(*reached);
    } else if (offset >= planned_until_) {
        // The walk is past every plan: the next turn starts after this entry.
        drop_all();
        turn_starts_.clear();
        planned_until_ = following;
        planned_to_end_ = false;
    }
    // The walk alone is as it would be once it decodes its entry itself and
    // no decode ahead is left to take; the workers, once they have entries
    // planned.
    if (adapting_) {
        const bool settled = pacing_.workers_wanted() ? !ahead_.empty() : !decoded && ahead_.empty();
        pacing_.walked(work_of(entry), settled, std::chrono::steady_clock::now());
    }
    // Adapting, a walk among stored entries reads no headers ahead for
    // entries it would keep (repays).
    if (repays(entry)) plan_ahead(offset, keep_output);
    return decoded;
}

// Keeps the turn the walk is in and the next ones planned, so that the
// workers have entries to take while the walk catches up; nothing while the
// walk goes faster alone.
void ahead_scheduler::plan_ahead(std::int64_t offset, bool keep_output) {
    while (turn_starts_.size() > 1 && turn_starts_[1] <= offset) turn_starts_.pop_front();
    if (!pacing_.workers_wanted()) return;
    while (turn_starts_.size() < turns_ahead && !planned_to_end_) plan_turn(offset, keep_output);
}

// A turn: the entries that follow, about a part of work for each thread, the
// walk included. The walk decodes each entry as it reaches it, unless a
// worker has taken it; each worker takes the last entry planned that nobody
// has started. The walk and the workers thus meet wherever their speeds bring
// them, and a thread on a slower or busier CPU holds up no other.
void ahead_scheduler::plan_turn(std::int64_t walk_offset, bool keep_output) {
    turn_starts_.push_back(planned_until_);
    const std::uint64_t threads = workers_ + 1;
    const std::uint64_t part = adapting_ ? shortest_adapting_part : shortest_part;
    std::uint64_t turn_work = 0;
    std::uint64_t worked = 0;
    std::uint64_t held = 0;
    std::vector<std::shared_ptr<job>> turn;
    header_ahead at;
    for (int headers = 0; headers < most_headers_per_turn; ++headers) {
        if (!scan_.read(planned_until_, at) || !at.found) {
            planned_to_end_ = true;
            break;
        }
        if (turn_work == 0) turn_work = threads * std::clamp(work_of(at.header), part, longest_part);
        if (worked >= turn_work || held >= threads * limit_) break;  // this entry starts the next turn
        worked += work_of(at.header);
        // The entry the walk is at, or one too large to hold or too long to
        // wait for, is the walk's alone; adapting, so is a stored one.
        const std::uint64_t holds = holding(at.header, keep_output);
        if (at.offset > walk_offset && holds <= limit_ && soon_decoded(at.header) && repays(at.header)) {
            held += holds;
            turn.push_back(std::make_shared<job>());
            turn.back()->at = at;
            turn.back()->keep_output = keep_output;
        }
        planned_until_ = at.following_offset();
    }
    queue(turn);
}

// Hands a turn to the threads at once, so that a worker woken by its first
// entry does not wait for the walk to queue the next.
void ahead_scheduler::queue(const std::vector<std::shared_ptr<job>>& turn) {
    if (turn.empty()) return;
    if (!workers_started_) start_workers();
    if (workers_ == 0) return;
    ahead_.insert(ahead_.end(), turn.begin(), turn.end());
    {
        const std::lock_guard lock(mutex_);
        waiting_.insert(waiting_.end(), turn.begin(), turn.end());
    }
    wake_.notify_all();
}

// The decode a worker made of the entry the walk reached, waited for while it
// is under way; none when no worker took the entry, or when the one that did
// is not done by the time the walk would have decoded it. Every entry before
// the one reached has been reached or dropped, so unless a worker took it, it
// is the first one waiting.
std::unique_ptr<decoded_ahead> ahead_scheduler::take_decode(job& reached) {
    const std::uint64_t work = work_of(reached.at.header);
    std::unique_lock lock(mutex_);
    if (!waiting_.empty() && waiting_.front().get() == &reached) {
        waiting_.pop_front();
        return nullptr;
    }
    const double per_work = nanoseconds_per_work_ > 0 ? nanoseconds_per_work_ : assumed_nanoseconds_per_work;
    const auto deadline = std::chrono::steady_clock::now() + hand_over_time +
                          std::chrono::nanoseconds(std::int64_t(per_work * double(work)));
    walk_waiting_ = true;
    const bool done = done_.wait_until(lock, deadline, [&reached] { return reached.done; });
    walk_waiting_ = false;
    if (!done) {
        reached.stop = true;
        return nullptr;
    }
    return std::move(reached.decoded);
}

void ahead_scheduler::drop_front() {
    const std::shared_ptr<job> dropped = std::move(ahead_.front());
    ahead_.pop_front();
    dropped->stop = true;
    const std::lock_guard lock(mutex_);
    std::erase(waiting_, dropped);
}

void ahead_scheduler::drop_all() {
    while (!ahead_.empty()) drop_front();
}

void ahead_scheduler::work() {
    decode_buffers scratch;
    for (;;) {
        std::shared_ptr<job> next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            next = std::move(waiting_.back());
            waiting_.pop_back();
        }
        const double start = thread_cpu_nanoseconds();
        std::unique_ptr<decoded_ahead> decoded =
            decode_ahead(*reader_, next->at, next->keep_output, limit_, buffers_, scratch, next->stop);
        const double spent = thread_cpu_nanoseconds() - start;
        bool wake_walk = false;
        {
            const std::lock_guard lock(mutex_);
            if (decoded && decoded->proved) {
                const double per_work = spent / double(work_of(next->at.header));
                nanoseconds_per_work_ =
                    nanoseconds_per_work_ > 0 ? 0.75 * nanoseconds_per_work_ + 0.25 * per_work : per_work;
            }
            next->decoded = std::move(decoded);
            next->done = true;
            wake_walk = walk_waiting_;
        }
        // Only the walk waits for decodes, and it says when it does: a wake
        // through the kernel for every decode would cost more than many of
        // them.
        if (wake_walk) done_.notify_one();
    }
}

}  // namespace oxv::detail
