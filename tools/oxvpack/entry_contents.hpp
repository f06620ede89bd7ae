// An entry's data, coded piece by piece as the file is read, so that a file
// of any size is packed in bounded memory. The coded bytes wait in a spool
// until their size is known, since the entry's header, which goes first,
// records it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive_file.hpp"
#include "fast_encoder.hpp"
#include "format/spooled_source.hpp"
#include "huffman_encoder.hpp"
#include "source_tree.hpp"

// Bytes held until they are all known: in memory up to a limit, then in the
// library's temporary file (in $TMPDIR, else /tmp; on Windows the user's
// temporary directory), which goes when closed.
class spool {
public:
    explicit spool(std::size_t memory_limit) : memory_limit_(memory_limit) {}
    ~spool();
    spool(const spool&) = delete;
    spool& operator=(const spool&) = delete;

    // False with the reason in problem().
    bool append(std::span<const std::uint8_t> bytes);
    std::uint64_t size() const { return size_; }
    // Writes everything held to the archive, in order.
    bool copy_to(archive_output& output);
    void clear();
    const std::string& problem() const { return problem_; }

private:
    bool move_to_file();
    bool fail(const std::string& reason);

    std::size_t memory_limit_;
    std::vector<std::uint8_t> memory_;
    std::unique_ptr<oxv::detail::spool> file_;
    std::uint64_t size_ = 0;
    std::string problem_;
};

// How an entry's data are to be coded: the method asked for and the
// encoders' effort.
struct entry_coding {
    std::uint8_t method = 0;
    huffman_options huffman;  // for methods 1-3
    fast_options fast;        // for method 4
};

// What an entry's header records of its data.
struct entry_contents {
    std::uint8_t method = 0;  // as coded: 0 when the method chosen would have made it larger
    std::uint32_t original_size = 0;
    std::uint32_t crc = 0;
    bool high_bytes = false;  // a byte of 0x80 or above was read
};

// Reads the file up to the size it had when it was opened and codes it with
// the entry's method and effort into `coded`; an entry the method would make
// larger is read again and stored. Warnings (a file that changed meanwhile)
// go to standard error. Empty with the reason on failure.
std::optional<std::string> code_contents(const source_file& file, const entry_coding& coding, spool& coded,
                                         entry_contents& contents);
