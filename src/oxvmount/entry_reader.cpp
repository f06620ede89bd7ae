/*
 * Keeps decoded blocks in a byte-bounded cache and decodes entries on demand for reads.
 * decoded_cache pairs a hash map with a recency list, each map value holding its key's place in
 * the list, so a hit moves to the front in constant time and eviction pops from the back. An
 * entry_reader takes a walker from archive_index::walker_at and pulls bytes through archive.read
 * into pending_, publishing each full block to the cache. When the read ends it records the
 * entry's verdict and gives the walker back. reader_pool keeps readers that stand partway through
 * so a later read resumes their decoding.
 */
#include "entry_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

decoded_block decoded_cache::find(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = blocks_.find(key);
    if (found == blocks_.end()) return nullptr;
    // A hit becomes the most recently used, moving it furthest from eviction.
    recency_.splice(recency_.begin(), recency_, found->second.place);
    return found->second.block;
}

void decoded_cache::insert(const std::string& key, decoded_block block) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A block larger than the whole cache is never kept. A key already held keeps its first block,
    // as when two readers decode the same block. Since the new block alone fits, eviction below
    // stops before reaching it at the front.
    if (block->size() > capacity_ || blocks_.count(key) != 0) return;
    held_bytes_ += block->size();
    recency_.push_front(key);
    blocks_.emplace(key, held{std::move(block), recency_.begin()});
    while (held_bytes_ > capacity_) {
        const auto oldest = blocks_.find(recency_.back());
        held_bytes_ -= oldest->second.block->size();
        blocks_.erase(oldest);
        recency_.pop_back();
    }
}

entry_reader::entry_reader(std::shared_ptr<archive_index> index, const shown_entry& entry, decoded_cache& cache)
    : index_(std::move(index)), entry_(entry), cache_(cache) {}

// The walker goes back to the index so that a later reader of an entry behind it can walk on.
entry_reader::~entry_reader() {
    if (walker_) index_->give_back(std::move(walker_));
}

// Gives, for example, "/x.oxv\n5:2" for block 2 of entry 5. The newline separates the archive path
// from the numbers.
std::string entry_reader::key(std::size_t number) const {
    return index_->path() + '\n' + std::to_string(entry_.index) + ':' + std::to_string(number);
}

// A size of 0 gives 0. Exactly 262144 bytes gives (262143) / 262144 = 0; 262145 bytes gives 1.
std::size_t entry_reader::last_block() const { return entry_.size == 0 ? 0 : (entry_.size - 1) / block_size; }

// Up to a sixteenth of the cache: the whole entry fits in it beside others.
bool entry_reader::checked_whole() const { return entry_.size <= cache_.capacity() / 16; }

// Every decode restarts at the entry's first byte. Marking the walker touched stops walker_at from
// handing it out again for this entry's unread data.
bool entry_reader::start_decoding() {
    if (walker_) index_->give_back(std::move(walker_));
    walker_ = index_->walker_at(entry_);
    decoded_ = 0;
    pending_.clear();
    ended_ = false;
    if (walker_) walker_->touched = true;
    return walker_ != nullptr;
}

decoded_block entry_reader::publish(std::size_t number) {
    auto block = std::make_shared<const std::vector<std::uint8_t>>(std::move(pending_));
    // Leaves pending_ empty after the move, ready for the next block.
    pending_.clear();
    cache_.insert(key(number), block);
    return block;
}

// Decodes on until block number is complete; null when the entry ended
// before it was (damage, or a CRC error for its last block).
decoded_block entry_reader::decode_through(std::size_t number) {
    // decoded_ - pending_.size() is where the block being filled starts. When that lies past the
    // wanted block, the block is behind the walker and the decode restarts. For example, filling
    // block 3 starts at 786432, which is more than 262144 for block 1.
    if (ended_ || !walker_ || decoded_ - pending_.size() > std::uint64_t(number) * block_size) {
        if (!start_decoding()) return nullptr;
    }
    std::uint8_t piece[65536];
    for (;;) {
        const std::size_t filling = (decoded_ - pending_.size()) / block_size;
        // A full block is published only while bytes remain. The last block waits for the read to
        // end, so it is cached only together with a known verdict.
        if (pending_.size() >= block_size && decoded_ < entry_.size) {
            decoded_block full = publish(filling);
            if (filling == number) return full;
            continue;
        }
        std::size_t got = 0;
        // At least one byte is asked for even when pending_ is full at the entry's end, so the end
        // is seen; at most the piece buffer holds.
        const std::size_t room = std::clamp<std::size_t>(block_size - pending_.size(), 1, sizeof piece);
        const oxv::error verdict = walker_->archive.read(piece, room, got);
        if (got > 0) {
            pending_.insert(pending_.end(), piece, piece + got);
            decoded_ += got;
            continue;
        }
        // No bytes means the decode ended, cleanly or not. The walker is given back, so any later
        // block needs a restart.
        index_->set_verdict(entry_.index, verdict);
        ended_ = true;
        index_->give_back(std::move(walker_));
        // The entry ended before the wanted block was reached, or its check failed, so null is
        // returned and nothing is published.
        if (verdict != oxv::error::none || filling != number) return nullptr;
        return publish(filling);
    }
}

bool entry_reader::known_damaged() const {
    const oxv::error verdict = index_->verdict(entry_.index);
    // misuse stands for not yet known, so it does not count as damage.
    return verdict != oxv::error::none && verdict != oxv::error::misuse;
}

decoded_block entry_reader::block(std::size_t number) {
    if (decoded_block held = cache_.find(key(number))) return held;
    // The last block of a known damaged entry would only fail again after decoding the whole
    // entry.
    if (number == last_block() && known_damaged()) return nullptr;
    return decode_through(number);
}

// Decodes the whole entry into buffer, which holds its size, and gives its
// bytes once its CRC matched: how many, or -EIO. Bytes beyond the size the
// header gives are decoded and dropped, as reads through the cache drop them.
int entry_reader::read_whole_once(char* buffer) {
    if (!start_decoding()) return -EIO;
    std::uint8_t beyond[4096];
    std::size_t placed = 0;
    for (;;) {
        // Once size bytes are placed, further bytes go to beyond and are dropped until read
        // reports the end.
        const bool room = placed < entry_.size;
        std::size_t got = 0;
        const oxv::error verdict = room ? walker_->archive.read(buffer + placed, entry_.size - placed, got)
                                        : walker_->archive.read(beyond, sizeof beyond, got);
        if (got > 0) {
            if (room) placed += got;
            continue;
        }
        index_->set_verdict(entry_.index, verdict);
        ended_ = true;
        index_->give_back(std::move(walker_));
        // A clean end with fewer bytes than the header's size also gives -EIO.
        return verdict == oxv::error::none && placed == entry_.size ? int(placed) : -EIO;
    }
}

int entry_reader::read(char* buffer, std::size_t size, std::uint64_t offset) {
    // Only the first read of a small, one-block entry that asks for all of it takes this path. For
    // example, a 10000-byte entry read as 131072 bytes at offset 0 with a 256 MiB cache does.
    const bool whole = checked_whole();
    if (whole && offset == 0 && size >= entry_.size && entry_.size <= block_size &&
        index_->verdict(entry_.index) == oxv::error::misuse && !cache_.find(key(0))) {
        return read_whole_once(buffer);
    }
    if (whole || offset >= entry_.size) {
        // The verdict first: the last block comes only with it.
        if (index_->verdict(entry_.index) == oxv::error::misuse && !block(last_block())) return -EIO;
        if (known_damaged()) return -EIO;
    }
    if (offset >= entry_.size) return 0;
    const std::uint64_t end = std::min<std::uint64_t>(entry_.size, offset + size);
    std::size_t copied = 0;
    for (std::uint64_t at = offset; at < end;) {
        const decoded_block held = block(at / block_size);
        const std::size_t within = at % block_size;
        // A block shorter than the offset means decoding stopped before this byte.
        if (!held || held->size() <= within) return -EIO;
        const std::size_t count = std::min<std::uint64_t>(held->size() - within, end - at);
        std::memcpy(buffer + copied, held->data() + within, count);
        copied += count;
        at += count;
    }
    return int(copied);
}

std::unique_ptr<entry_reader> reader_pool::take(const std::shared_ptr<archive_index>& index, const shown_entry& entry,
                                                std::uint64_t offset, decoded_cache& cache) {
    std::unique_ptr<entry_reader> reader;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Offset 600000 gives block_start 524288, so a reader qualifies only if it decoded no more
        // than 786432 bytes, never past the read's block; the furthest one wins.
        const std::uint64_t block_start = offset / block_size * block_size;
        auto best = idle_.end();
        for (auto idle = idle_.begin(); idle != idle_.end(); ++idle) {
            if ((*idle)->reads(*index, entry.index) && (*idle)->decoded() <= block_start + block_size &&
                (best == idle_.end() || (*idle)->decoded() > (*best)->decoded())) {
                best = idle;
            }
        }
        if (best != idle_.end()) {
            reader = std::move(*best);
            idle_.erase(best);
        }
    }
    // With no fit, a new reader starts from the entry's start on its first block request.
    return reader ? std::move(reader) : std::make_unique<entry_reader>(index, entry, cache);
}

void reader_pool::give_back(std::unique_ptr<entry_reader> reader) {
    // A reader with no walker has no position worth keeping and is destroyed here.
    if (!reader->decoding()) return;
    std::unique_ptr<entry_reader> dropped;  // let go outside the lock: it gives its walker back
    // lock is declared after dropped, so the lock is released before the dropped reader is
    // destroyed.
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_front(std::move(reader));
    if (idle_.size() > most_idle) {
        dropped = std::move(idle_.back());
        idle_.pop_back();
    }
}
