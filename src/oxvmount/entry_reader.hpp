// Reading an entry's decoded bytes at any offset. The bytes are decoded in
// blocks of block_size, each kept in a cache of decoded data shared by every
// reader, bounded in bytes and emptied least recently used first. A reader
// decodes forward through the library's pull reader, keeping every block it
// passes; a block behind its position that the cache no longer holds is
// decoded again from the entry's start.
//
// Damage is told as EIO:
// - an entry no larger than whole_check_size() is decoded to its end before
//   its first byte is given, and every read of a damaged one fails;
// - a larger one gives its bytes as they decode, and the read that reaches
//   its last block (or its end) fails when its CRC does not match, as does
//   a read of bytes that damage kept from decoding.
//
// A small entry's first read usually asks for all of it: it is decoded
// straight into the reply and kept out of the cache, since the kernel keeps
// the pages it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive_index.hpp"

constexpr std::size_t block_size = std::size_t(256) << 10;

using decoded_block = std::shared_ptr<const std::vector<std::uint8_t>>;

class decoded_cache {
public:
    explicit decoded_cache(std::uint64_t capacity) : capacity_(capacity) {}
    decoded_block find(const std::string& key);
    void insert(const std::string& key, decoded_block block);
    std::uint64_t capacity() const { return capacity_; }

private:
    using recency = std::list<std::string>;  // most recently used first
    struct held {
        decoded_block block;
        recency::iterator place;
    };
    std::mutex mutex_;
    std::uint64_t capacity_;
    std::uint64_t held_bytes_ = 0;
    recency recency_;
    std::unordered_map<std::string, held> blocks_;
};

// A reader of an entry: its own position in the entry's decoding. One
// thread at a time uses it (reader_pool hands it out).
class entry_reader {
public:
    entry_reader(std::shared_ptr<archive_index> index, const shown_entry& entry, decoded_cache& cache);
    ~entry_reader();
    entry_reader(const entry_reader&) = delete;
    entry_reader& operator=(const entry_reader&) = delete;

    // Copies up to size bytes from offset on into buffer: how many (0 at
    // the end), or -EIO.
    int read(char* buffer, std::size_t size, std::uint64_t offset);

    // Whether this reads the entry of that archive.
    bool reads(const archive_index& index, std::size_t entry) const {
        return index_.get() == &index && entry_.index == entry;
    }
    // Whether it stands partway through its entry's decoding: a read further
    // on goes on from there.
    bool decoding() const { return walker_ != nullptr; }
    // How far it decoded.
    std::uint64_t decoded() const { return decoded_; }

private:
    int read_whole_once(char* buffer);
    decoded_block block(std::size_t number);
    decoded_block decode_through(std::size_t number);
    bool start_decoding();
    decoded_block publish(std::size_t number);
    bool known_damaged() const;
    std::string key(std::size_t number) const;
    std::size_t last_block() const;
    bool checked_whole() const;

    std::shared_ptr<archive_index> index_;
    shown_entry entry_;
    decoded_cache& cache_;
    std::unique_ptr<entry_walker> walker_;  // null until decoding starts, and once it ended
    std::uint64_t decoded_ = 0;             // bytes the walker handed out
    std::vector<std::uint8_t> pending_;     // those of the block being filled
    bool ended_ = false;
};

// The readers of entries between reads: a read takes the one that decoded
// its entry furthest without passing the read's block, so that reading a
// file on goes on decoding where the last read stopped. Only readers that
// stand partway through their entry are kept, at most most_idle of them, the
// least recently used let go first.
class reader_pool {
public:
    std::unique_ptr<entry_reader> take(const std::shared_ptr<archive_index>& index, const shown_entry& entry,
                                       std::uint64_t offset, decoded_cache& cache);
    void give_back(std::unique_ptr<entry_reader> reader);

private:
    static constexpr std::size_t most_idle = 32;
    std::mutex mutex_;
    std::list<std::unique_ptr<entry_reader>> idle_;  // most recently used first
};
