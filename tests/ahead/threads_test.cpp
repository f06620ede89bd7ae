// An archive's threads: whatever the setting, test and the extractions give
// what one thread gives; workers run only where the archive is read by offset
// and there is work ahead that repays them, and end with the archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "oxv/oxv.h"
#include "oxv/oxv.hpp"
#include "support/ahead_entries.hpp"

namespace {

namespace fs = std::filesystem;

// The archives' workers running in this process, by the name they are given.
std::size_t workers_running() {
    std::size_t workers = 0;
    // Each entry under /proc/self/task is one thread of this process, and its comm file holds that
    // thread's name. Only threads named oxv-ahead are counted, so the test runner's own threads
    // never add to the result.
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        workers += name == "oxv-ahead";
    }
    return workers;
}

// Comparing field by field lets a threaded walk be checked against a walk on one thread. The steps
// field counts progress calls, so the number of progress reports must match as well as the bytes
// and CRCs.
struct entry_result {
    oxv::error result = oxv::error::none;
    oxv::crc_check check;
    std::vector<std::uint8_t> bytes;
    int steps = 0;
    bool operator==(const entry_result& other) const {
        return result == other.result && check.stored == other.check.stored &&
               check.computed == other.check.computed && bytes == other.bytes && steps == other.steps;
    }
};

// Every entry through the archive, tested or extracted to memory by turns,
// with the walk's end; entries are tested when test_every says.
std::vector<entry_result> walk(oxv::archive& archive, int test_every) {
    std::vector<entry_result> results;
    int steps = 0;
    // The callback counts into a local variable, which is reset before each entry so that each
    // result holds only that entry's progress calls.
    archive.set_progress([&steps] { ++steps; });
    bool found = false;
    for (int index = 0;; ++index) {
        entry_result next;
        next.result = archive.next_entry(found);
        // The last result pushed is either the end of the walk or the error that stopped it, so
        // two walks must also end alike.
        if (next.result != oxv::error::none || !found) {
            results.push_back(next);
            break;
        }
        steps = 0;
        // With test_every at 1 every entry is tested. At 2 the entries alternate between test and
        // extraction, starting with a test. At 1000 only entry 0 is tested in an archive this
        // short.
        next.result = index % test_every == 0 ? archive.test(next.check)
                                              : archive.extract_to_memory(next.bytes, next.check);
        next.steps = steps;
        results.push_back(next);
    }
    // The callback captures steps by reference, and steps ends with this function, so the callback
    // is cleared before returning.
    archive.set_progress({});
    return results;
}

std::vector<entry_spec> tricky_entries() {
    entry_spec bad_crc = coded_entry("BADCRC.BIN", 4, 70000, 5);
    bad_crc.file_crc = 0x12345678;
    entry_spec unsupported = coded_entry("NEWER.BIN", 1, 100, 9);
    unsupported.needed_version = 9;
    const entry_spec letters = alphabet_entry("LETTERS.BIN", 1, "abcdefghijklmnopqrstuvwxyz");
    const entry_spec digits = alphabet_entry("DIGITS.BIN", 3, "0123456789");
    return {coded_entry("A.BIN", 0, 70000, 11),   letters,
            entry_reusing_tables("R1.BIN"),       coded_entry("B.BIN", 1, 80000, 12),
            entry_with_long_position_codes("L.BIN"), constant_entry("C.BIN"),
            code_length_code_as_position_code("N.BIN"), huffman_match_before_start("H.BIN"),
            coded_entry("C.BIN", 2, 70000, 13),   bad_crc,
            unsupported,                          digits,
            entry_reusing_tables("R2.BIN"),       fast_match_before_start("F.BIN"),
            coded_entry("D.BIN", 3, 75000, 14),   coded_entry("E.BIN", 4, 90000, 15)};
}

TEST(archive_threads, every_setting_gives_what_one_thread_gives) {
    const std::vector<std::uint8_t> bytes = build_archive(archive_of(tricky_entries()));
    const scratch_directory scratch;
    const std::string path = scratch.path + "/arc.oxv";
    write_file(path, bytes);
    // For each pattern of tests, a walk of the archive in memory on one thread is the reference
    // result.
    for (const int test_every : {1, 2, 1000}) {
        oxv::archive one;
        ASSERT_EQ(one.set_threads(1), oxv::error::none);
        ASSERT_EQ(one.open_memory(bytes.data(), bytes.size()), oxv::error::none);
        const std::vector<entry_result> expected = walk(one, test_every);
        // Each thread setting is checked twice: once with the archive read from memory and once
        // with it read from the file written above.
        for (const int threads : {0, 2, 4}) {
            for (const bool from_file : {false, true}) {
                oxv::archive archive;
                ASSERT_EQ(archive.set_threads(threads), oxv::error::none);
                ASSERT_EQ(from_file ? archive.open(path) : archive.open_memory(bytes.data(), bytes.size()),
                          oxv::error::none);
                EXPECT_TRUE(walk(archive, test_every) == expected)
                    << threads << " threads, from a file: " << from_file << ", test every " << test_every;
            }
        }
    }
}

// Opens the archive the opening function gives, sets the threads and tests
// every entry; returns the most threads the process had meanwhile.
template <typename opening>
std::size_t threads_while_testing(int threads, opening&& open) {
    oxv::archive archive;
    EXPECT_EQ(archive.set_threads(threads), oxv::error::none);
    EXPECT_EQ(open(archive), oxv::error::none);
    // Workers are sampled once after opening and again after each entry's test. The result is
    // therefore the most workers seen at those points.
    std::size_t most = workers_running();
    bool found = false;
    while (archive.next_entry(found) == oxv::error::none && found) {
        oxv::crc_check check;
        EXPECT_EQ(archive.test(check), oxv::error::none);
        most = std::max(most, workers_running());
    }
    return most;
}

// The source reads from a vector held by reference, so the vector must outlive the source.
class memory_source final : public oxv::byte_source {
public:
    explicit memory_source(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    std::ptrdiff_t read(void* into, std::size_t count) override {
        // Read clips the request to the bytes that remain and returns 0 at the end. Seek clamps
        // the position to the size, so the subtraction cannot wrap.
        const std::size_t n = std::min(count, bytes_.size() - position_);
        std::copy_n(bytes_.begin() + std::ptrdiff_t(position_), n, static_cast<std::uint8_t*>(into));
        position_ += n;
        return std::ptrdiff_t(n);
    }
    bool seekable() const override { return true; }
    bool seek(std::int64_t offset) override {
        position_ = std::min(std::size_t(offset), bytes_.size());
        return true;
    }
    std::int64_t size() const override { return std::int64_t(bytes_.size()); }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t position_ = 0;
};

TEST(archive_threads, workers_run_only_where_they_can_and_repay_and_end_with_the_archive) {
    std::vector<entry_spec> large, tiny;
    // There are 12 entries of 200000 bytes each and 400 entries of 300 bytes each, all method 1,
    // seeded by their index.
    for (int i = 0; i < 12; ++i) large.push_back(coded_entry(std::to_string(i) + ".L", 1, 200000, std::uint32_t(i)));
    for (int i = 0; i < 400; ++i) tiny.push_back(coded_entry(std::to_string(i) + ".T", 1, 300, std::uint32_t(i)));
    const std::vector<std::uint8_t> large_bytes = build_archive(archive_of(large));
    const std::vector<std::uint8_t> tiny_bytes = build_archive(archive_of(tiny));
    const std::vector<std::uint8_t> single = build_archive(archive_of({large[0]}));
    // The opener captures the vector by reference. Each vector lives until the end of the test,
    // longer than every archive opened from it.
    const auto in_memory = [](const std::vector<std::uint8_t>& bytes) {
        return [&bytes](oxv::archive& archive) { return archive.open_memory(bytes.data(), bytes.size()); };
    };
    // Workers already running form the baseline that every expectation below is measured against.
    const std::size_t before = workers_running();

    // A setting of 3 shows two workers at most, and a setting of 1 shows none.
    EXPECT_EQ(threads_while_testing(3, in_memory(large_bytes)), before + 2);
    EXPECT_EQ(workers_running(), before) << "the workers end with the archive";
    EXPECT_EQ(threads_while_testing(1, in_memory(large_bytes)), before);
    EXPECT_EQ(threads_while_testing(3, in_memory(single)), before) << "nothing to decode ahead";
    EXPECT_EQ(threads_while_testing(0, in_memory(tiny_bytes)), before) << "too little to repay a worker";
    EXPECT_EQ(threads_while_testing(3,
                                    [&](oxv::archive& archive) {
                                        return archive.open_source(std::make_unique<memory_source>(large_bytes));
                                    }),
              before)
        << "a caller's source is read by the walk alone";
}

TEST(archive_threads, a_count_below_zero_or_no_archive_is_misuse) {
    // An archive that was never opened still takes a setting: negatives are refused, while 0 and
    // 1000 are accepted.
    oxv::archive archive;
    EXPECT_EQ(archive.set_threads(-1), oxv::error::misuse);
    EXPECT_EQ(archive.set_threads(0), oxv::error::none);
    EXPECT_EQ(archive.set_threads(1000), oxv::error::none) << "up to the library's most";
    EXPECT_EQ(oxv_archive_set_threads(nullptr, 1), OXV_MISUSE);
    const std::vector<std::uint8_t> bytes = build_archive(archive_of({stored_entry("A.TXT", "a")}));
    oxv_archive* handle = nullptr;
    // The C handle is set by opening and must be released by oxv_archive_close at the end.
    ASSERT_EQ(oxv_archive_open_memory(bytes.data(), bytes.size(), &handle), OXV_OK);
    EXPECT_EQ(oxv_archive_set_threads(handle, -2), OXV_MISUSE);
    EXPECT_EQ(oxv_archive_set_threads(handle, 2), OXV_OK);
    oxv_archive_close(handle);
}

}  // namespace
