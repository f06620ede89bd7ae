#include "decode_ahead.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <system_error>

#include "options.hpp"

namespace {

// What all decodes ahead may hold at once: entry data, tables and kept
// output. A turn holds a share for each thread, the walk included, and goes
// over by its last entry at most, which is no larger than a share: an entry
// larger than that is decoded by the walk.
constexpr std::size_t memory_budget = std::size_t(32) << 20;
constexpr std::size_t largest_share = std::size_t(8) << 20;
// The work of a thread's part of a turn in bytes of output, at least enough
// that small entries go out in batches; each entry counts for some bytes
// more than its output, which bounds a turn of small entries.
constexpr std::uint64_t shortest_part = 64 << 10;
constexpr std::uint64_t longest_part = 8 << 20;
constexpr std::uint64_t entry_overhead = 4 << 10;
// The most headers one turn reads ahead, entries not selected included.
constexpr int most_headers_per_turn = 512;
// The turns planned at once: the walk's and the next two, so that the
// workers seldom reach the walk before it plans another.
constexpr std::size_t turns_ahead = 3;

// The CPUs the calling thread may run on; none when they cannot be told.
cpu_set_t cpus_allowed_here() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) CPU_ZERO(&cpus);
    return cpus;
}

bool keep_on_cpu(pthread_t thread, int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return pthread_setaffinity_np(thread, sizeof one, &one) == 0;
}

}  // namespace

int decode_threads(int requested) {
    if (requested > 0) return requested;
    const cpu_set_t cpus = cpus_allowed_here();
    return std::clamp(CPU_COUNT(&cpus), 1, most_threads);
}

decode_ahead::decode_ahead(const oxv::archive& archive, const entry_selection& selection, int workers,
                           bool keep_output)
    : lookahead_(workers > 0 ? archive.lookahead() : oxv::archive_lookahead()),
      selection_(selection),
      keep_output_(keep_output),
      limit_(std::min(largest_share, memory_budget / (turns_ahead * (std::size_t(std::max(workers, 1)) + 2)))) {
    if (lookahead_.is_open()) workers_ = std::size_t(std::max(workers, 0));
}

// Once there are entries for them: an archive whose entries are all the
// walk's (a single one, or each too large) starts no thread.
void decode_ahead::start_workers() {
    workers_started_ = true;
    try {
        for (std::size_t i = 0; i < workers_; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for: those that started serve, the walk
        // decodes what none of them takes, and the turns that follow are
        // planned for them; with none, nothing more is planned.
    }
    workers_ = threads_.size();
    give_each_thread_a_cpu();
}

decode_ahead::~decode_ahead() {
    drop_all();
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    if (walk_kept_on_cpu_) pthread_setaffinity_np(pthread_self(), sizeof walk_cpus_, &walk_cpus_);
}

// When the threads are as many as the CPUs the process may run on, each is
// kept on a CPU of its own, the walk on the one it is on and the workers on
// the others after it in turn: a scheduler that packs threads that sleep
// often onto one CPU would otherwise run the walk and a worker by turns on
// one CPU while another idles. Fewer threads than CPUs are left to the
// scheduler, which may have better places for them than the first ones free.
void decode_ahead::give_each_thread_a_cpu() {
    if (workers_ == 0) return;
    const cpu_set_t allowed = cpus_allowed_here();
    const int walk_cpu = sched_getcpu();
    if (std::size_t(CPU_COUNT(&allowed)) != workers_ + 1 || walk_cpu < 0 || !CPU_ISSET(walk_cpu, &allowed)) return;
    if (!keep_on_cpu(pthread_self(), walk_cpu)) return;
    walk_cpus_ = allowed;
    walk_kept_on_cpu_ = true;
    std::size_t worker = 0;
    for (int step = 1; step < CPU_SETSIZE && worker < workers_; ++step) {
        const int cpu = (walk_cpu + step) % CPU_SETSIZE;
        if (CPU_ISSET(cpu, &allowed)) keep_on_cpu(threads_[worker++].native_handle(), cpu);
    }
}

void decode_ahead::before_entry(oxv::archive& archive) {
    if (workers_ == 0) return;
    const std::int64_t offset = archive.entry_offset();
    // Decodes the walk went past were not needed, or not proved.
    while (!ahead_.empty() && ahead_.front()->at.offset < offset) drop_front();
    if (!ahead_.empty() && ahead_.front()->at.offset == offset) {
        const std::shared_ptr<job> reached = std::move(ahead_.front());
        ahead_.pop_front();
        // The walk decodes the entry itself, unless a worker took it.
        if (std::optional<oxv::decoded_entry> decoded = take_decode(*reached)) archive.offer(std::move(*decoded));
    } else if (offset >= planned_until_) {
        // The walk is past every plan: the next turn starts with this entry.
        drop_all();
        turn_starts_.clear();
        planned_until_ = offset;
        planned_to_end_ = false;
    }
    plan_ahead(offset);
}

// Keeps the turn the walk is in and the next ones planned, so that the
// workers have entries to take while the walk catches up.
void decode_ahead::plan_ahead(std::int64_t offset) {
    while (turn_starts_.size() > 1 && turn_starts_[1] <= offset) turn_starts_.pop_front();
    while (turn_starts_.size() < turns_ahead && !planned_to_end_) plan_turn(offset);
}

// A turn: the selected entries that follow, about a part of work for each
// thread, the walk included. The walk decodes each entry as it reaches it,
// unless a worker has taken it; each worker takes the last entry planned
// that nobody has started. The walk and the workers thus meet wherever their
// speeds bring them, and a thread on a slower or busier CPU holds up no
// other: the walk waits at most for the entries being decoded when it
// reaches them.
void decode_ahead::plan_turn(std::int64_t walk_offset) {
    turn_starts_.push_back(planned_until_);
    const std::uint64_t threads = workers_ + 1;
    std::uint64_t turn_work = 0;
    std::uint64_t worked = 0;
    std::uint64_t held = 0;
    std::vector<std::shared_ptr<job>> turn;
    oxv::header_ahead at;
    for (int headers = 0; headers < most_headers_per_turn; ++headers) {
        if (!lookahead_.read_header(planned_until_, at) || !at.found) {
            planned_to_end_ = true;
            break;
        }
        if (selection_.selects(at.header)) {
            if (turn_work == 0) turn_work = threads * std::clamp(work(at.header), shortest_part, longest_part);
            if (worked >= turn_work || held >= threads * limit_) break;  // this entry starts the next turn
            worked += work(at.header);
            // The entry the walk is at, or one too large to hold or too long
            // to wait for, is the walk's alone.
            if (at.offset > walk_offset && holding(at.header) <= limit_ && soon_decoded(at.header)) {
                held += holding(at.header);
                turn.push_back(std::make_shared<job>());
                turn.back()->at = at;
            }
        }
        planned_until_ = at.following_offset();
    }
    queue(turn);
}

// About what decoding the entry takes: its output.
std::uint64_t decode_ahead::work(const oxv::entry_header& header) {
    return entry_overhead + header.original_size;
}

// An entry that a worker decodes in about a part's time at the most. The walk
// waits for the decode of an entry a worker has under way, and meanwhile
// draws no spinner frame and lets no printed line out: a longer entry, even
// one with little output to hold, is decoded by the walk as it goes.
bool decode_ahead::soon_decoded(const oxv::entry_header& header) {
    return work(header) <= longest_part && header.compressed_size <= longest_part;
}

std::uint64_t decode_ahead::holding(const oxv::entry_header& header) const {
    return oxv::archive_lookahead::holding(header, keep_output_);
}

// Hands a turn to the threads at once, so that a worker woken by its first
// entry does not wait for the walk to queue the next.
void decode_ahead::queue(const std::vector<std::shared_ptr<job>>& turn) {
    if (turn.empty()) return;
    if (!workers_started_) start_workers();
    ahead_.insert(ahead_.end(), turn.begin(), turn.end());
    {
        const std::lock_guard lock(mutex_);
        waiting_.insert(waiting_.end(), turn.begin(), turn.end());
    }
    wake_.notify_all();
}

// The decode a worker made of the entry the walk reached, waited for while
// it is under way; none when no worker took the entry. Every entry before
// the one reached has been reached or dropped, so unless a worker took it,
// it is the first one waiting.
std::optional<oxv::decoded_entry> decode_ahead::take_decode(job& reached) {
    std::unique_lock lock(mutex_);
    if (!waiting_.empty() && waiting_.front().get() == &reached) {
        waiting_.pop_front();
        return std::nullopt;
    }
    done_.wait(lock, [&reached] { return reached.done; });
    return std::move(reached.decoded);
}

void decode_ahead::drop_front() {
    const std::shared_ptr<job> dropped = std::move(ahead_.front());
    ahead_.pop_front();
    dropped->stop = true;
    const std::lock_guard lock(mutex_);
    std::erase(waiting_, dropped);
}

void decode_ahead::drop_all() {
    while (!ahead_.empty()) drop_front();
}

void decode_ahead::work() {
    for (;;) {
        std::shared_ptr<job> next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            next = std::move(waiting_.back());
            waiting_.pop_back();
        }
        oxv::decoded_entry decoded = lookahead_.decode(next->at, keep_output_, limit_, &next->stop);
        {
            const std::lock_guard lock(mutex_);
            next->decoded = std::move(decoded);
            next->done = true;
        }
        done_.notify_one();  // only the walk waits for decodes
    }
}
