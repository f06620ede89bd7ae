// Every way into an archive reads it alike: a file by name, a descriptor (at
// any offset, or a pipe), memory, a caller's source that seeks or one read
// forward only. And the pull reader hands out what the extractions write.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "api_fixtures.hpp"
#include "support/cli_harness.hpp"

namespace {

using oxv::error;

// Which seeks of a source that says it seeks fail: none, every one, or
// those forward (a pipe behind a seek function, a stream that rewinds only),
// returning false or throwing.
enum class failing_seeks { none, all, forward, forward_throwing };

// A source over bytes in memory that delivers them in pieces of varying,
// often short, sizes; seekable or read forward only.
class piecewise_source final : public oxv::byte_source {
public:
    piecewise_source(bytes stored, bool seekable, failing_seeks failing = failing_seeks::none)
        : bytes_(std::move(stored)), seekable_(seekable), failing_(failing) {}
    std::ptrdiff_t read(void* buffer, std::size_t count) override {
        if (position_ >= bytes_.size()) return 0;
        const std::size_t piece = std::min({count, bytes_.size() - position_, 1 + reads_++ % 5 * 997});
        std::memcpy(buffer, bytes_.data() + position_, piece);
        position_ += piece;
        return std::ptrdiff_t(piece);
    }
    bool seekable() const override { return seekable_; }
    bool seek(std::int64_t offset) override {
        if (!seekable_ || offset < 0) return false;
        const bool forward = offset > std::int64_t(position_);
        if (failing_ == failing_seeks::forward_throwing && forward) throw std::runtime_error("cannot seek forward");
        if (failing_ == failing_seeks::all || (failing_ == failing_seeks::forward && forward)) return false;
        position_ = std::size_t(offset);
        return true;
    }
    std::int64_t size() const override { return seekable_ ? std::int64_t(bytes_.size()) : -1; }

private:
    bytes bytes_;
    bool seekable_;
    failing_seeks failing_;
    std::size_t position_ = 0;
    std::size_t reads_ = 0;
};

// What a reader finds: the open's result, each entry's name with the result
// of its test (or of stepping over its data, as a listing does) and CRC,
// each region a salvage walk passes over, and the result that ends the walk.
std::string walk_transcript(oxv::archive& archive, error opened, bool testing) {
    std::ostringstream out;
    out << "open " << int(opened) << "\n";
    if (opened != error::none) return out.str();
    out << archive.archive_header().stored_name << "\n";
    bool found = false;
    error result;
    for (;;) {
        result = archive.next_entry(found);
        if (result == error::skipped_damage) {
            const oxv::damage_region& region = archive.damage();
            out << "region @" << region.offset << " +" << region.length << " " << int(region.reason) << " "
                << region.reaches_end << "\n";
            continue;
        }
        if (result != error::none || !found) break;
        oxv::crc_check check;
        const error read = testing ? archive.test(check) : archive.skip();
        out << archive.entry().stored_name << " @" << archive.entry_offset() << " " << int(read) << " "
            << check.computed << "\n";
    }
    out << "end " << int(result) << "\n";
    return out.str();
}

// The file's bytes written to a pipe by a thread of its own.
struct pipe_feed {
    int read_end = -1;
    std::thread writer;
    explicit pipe_feed(const bytes& stored) {
        int ends[2];
        if (pipe(ends) != 0) return;
        read_end = ends[0];
        writer = std::thread([write_end = ends[1], &stored] {
            for (std::size_t done = 0; done < stored.size();) {
                const ssize_t written = ::write(write_end, stored.data() + done, stored.size() - done);
                if (written <= 0) break;
                done += std::size_t(written);
            }
            ::close(write_end);
        });
    }
    ~pipe_feed() {
        ::close(read_end);
        writer.join();
    }
};

struct every_source {
    scratch_directory scratch;
    std::string path = scratch.path + "/arc.oxv";
    bool salvage = false;

    // The transcript by each source, named.
    std::vector<std::pair<std::string, std::string>> transcripts(const bytes& stored, bool with_pipe) {
        write_file(path, stored);
        std::vector<std::pair<std::string, std::string>> found;
        const auto record = [&](const char* name, auto&& open) {
            std::string transcript;
            for (const bool testing : {false, true}) {
                oxv::archive archive;
                archive.set_salvage(salvage);
                const error opened = open(archive);
                transcript += walk_transcript(archive, opened, testing);
            }
            found.emplace_back(name, transcript);
        };
        record("file", [&](oxv::archive& a) { return a.open(path); });
        record("memory", [&](oxv::archive& a) { return a.open_memory(stored.data(), stored.size()); });
        record("seeking source", [&](oxv::archive& a) {
            return a.open_source(std::make_unique<piecewise_source>(stored, true));
        });
        record("forward source", [&](oxv::archive& a) {
            return a.open_source(std::make_unique<piecewise_source>(stored, false));
        });
        record("source whose seeks fail", [&](oxv::archive& a) {
            return a.open_source(std::make_unique<piecewise_source>(stored, true, failing_seeks::all));
        });
        record("descriptor at 40000", [&](oxv::archive& a) {
            bytes shifted(40000 + stored.size(), 0x60);
            std::copy(stored.begin(), stored.end(), shifted.begin() + 40000);
            write_file(path, shifted);
            const int descriptor = ::open(path.c_str(), O_RDONLY);
            lseek(descriptor, 40000, SEEK_SET);
            const error opened = a.open_descriptor(descriptor);
            ::close(descriptor);
            return opened;
        });
        if (with_pipe) {
            std::unique_ptr<pipe_feed> feed;  // fed until the walk has read it all
            record("pipe", [&](oxv::archive& a) {
                feed = std::make_unique<pipe_feed>(stored);
                return a.open_descriptor(feed->read_end);
            });
        }
        return found;
    }

    void expect_alike(const bytes& stored, const std::string& what, bool with_pipe = false) {
        const auto found = transcripts(stored, with_pipe);
        for (const auto& [name, transcript] : found) {
            ASSERT_EQ(transcript, found.front().second) << what << ": " << name << " against the file";
        }
    }
};

TEST(archive_sources, read_a_whole_archive_alike_a_pipe_too) {
    every_source sources;
    sources.expect_alike(mixed_archive(5, 90000), "intact", true);
}

// Walks the archive through a source whose seeks fail as said: tested,
// stepped over and pulled, it gives what memory gives.
void expect_read_forward(const bytes& stored, failing_seeks failing) {
    const std::string kind = failing == failing_seeks::forward ? "failing" : "throwing";
    for (const bool testing : {false, true}) {
        oxv::archive in_memory;
        const std::string expected =
            walk_transcript(in_memory, in_memory.open_memory(stored.data(), stored.size()), testing);
        ASSERT_NE(expected.find("end 0"), std::string::npos) << expected;
        oxv::archive archive;
        const error opened = archive.open_source(std::make_unique<piecewise_source>(stored, true, failing));
        EXPECT_EQ(walk_transcript(archive, opened, testing), expected)
            << kind << (testing ? ", tested" : ", stepped over");
    }
    oxv::archive archive;
    ASSERT_EQ(archive.open_source(std::make_unique<piecewise_source>(stored, true, failing)), error::none);
    const auto expected = extract_all(stored);
    std::size_t index = 0;
    for (bool found; archive.next_entry(found) == error::none && found; ++index) {
        if (index % 2 == 1) continue;  // stepped over: a seek forward
        bytes pulled;
        std::uint8_t buffer[5000];
        std::size_t got = 0;
        error result;
        while ((result = archive.read(buffer, sizeof buffer, got)) == error::none && got > 0) {
            pulled.insert(pulled.end(), buffer, buffer + got);
        }
        ASSERT_LT(index, expected.size());
        EXPECT_EQ(result, expected[index].result) << kind << ", pulled " << index;
        EXPECT_EQ(pulled, expected[index].data) << kind << ", pulled " << index;
    }
    EXPECT_EQ(index, expected.size()) << kind;
}

// A source whose seek fails where it moves forward, or throws, is read
// forward from there on, as one that cannot seek: an intact archive reads
// whole, with each entry tested, stepped over or pulled.
TEST(archive_sources, a_seek_that_fails_forward_reads_forward_instead) {
    const bytes stored = mixed_archive(5, 90000);
    for (const failing_seeks failing : {failing_seeks::forward, failing_seeks::forward_throwing}) {
        expect_read_forward(stored, failing);
    }
}

// Damage of every kind reaches every source: data running past the end, a
// header cut short, a scan that finds nothing.
TEST(archive_sources, read_every_cut_and_changed_archive_alike) {
    every_source sources;
    const bytes archive = mixed_archive(6, 200);
    for (std::size_t length = 0; length < archive.size(); length += 3) {
        sources.expect_alike(bytes(archive.begin(), archive.begin() + std::ptrdiff_t(length)),
                             "cut at " + std::to_string(length));
    }
    for (std::size_t at = 0; at < archive.size(); at += 3) {
        for (const std::uint8_t change : {0x01, 0xFF}) {
            bytes damaged = archive;
            damaged[at] ^= change;
            sources.expect_alike(damaged, "changed at " + std::to_string(at));
        }
    }
}

// In salvage mode a source read forward only goes back over the bytes it
// passed as a file does: damage anywhere, in small entries and inside one
// larger than any buffer, gives every source the same entries and regions.
TEST(archive_sources, salvage_reads_every_damaged_archive_alike) {
    every_source sources;
    sources.salvage = true;
    const bytes archive = mixed_archive(6, 200);
    for (std::size_t at = 0; at < archive.size(); at += 7) {
        bytes damaged = archive;
        damaged[at] ^= 0xFF;
        sources.expect_alike(damaged, "changed at " + std::to_string(at));
        sources.expect_alike(bytes(archive.begin(), archive.begin() + std::ptrdiff_t(at)), "cut at " + std::to_string(at));
    }
    bytes large = mixed_archive(5, 150000);
    large.erase(large.begin() + 200000, large.begin() + 200500);  // inside the second entry's data
    sources.expect_alike(large, "bytes deleted in a large entry", true);
}

// The pull reader: in pieces of any size, the bytes an extraction writes,
// then the verdict, once.
TEST(archive_pull, hands_out_what_extraction_writes_then_the_verdict) {
    const bytes stored = mixed_archive(7, 70000);
    const auto expected = extract_all(stored);
    for (const std::size_t piece : {std::size_t(1), std::size_t(4093), std::size_t(65536)}) {
        oxv::archive archive;
        ASSERT_EQ(archive.open_memory(stored.data(), stored.size()), error::none);
        std::size_t index = 0;
        for (bool found; archive.next_entry(found) == error::none && found; ++index) {
            bytes pulled;
            std::vector<std::uint8_t> buffer(piece);
            std::size_t got = 0;
            error result;
            while ((result = archive.read(buffer.data(), buffer.size(), got)) == error::none && got > 0) {
                pulled.insert(pulled.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(got));
            }
            ASSERT_LT(index, expected.size());
            EXPECT_EQ(result, expected[index].result) << piece << " " << index;
            EXPECT_EQ(pulled, expected[index].data) << piece << " " << index;
            EXPECT_EQ(archive.read_check().computed, expected[index].check.computed) << piece << " " << index;
            EXPECT_EQ(archive.read(buffer.data(), buffer.size(), got), error::misuse) << "after the verdict";
        }
        EXPECT_EQ(index, expected.size());
    }
}

// test_part decodes what read hands out and drops it; the two take turns on
// an entry, and either gives the verdict.
TEST(archive_pull, tests_in_parts_alone_or_in_turns_with_reads) {
    const bytes stored = mixed_archive(7, 70000);
    const auto expected = extract_all(stored);
    for (const std::size_t piece : {std::size_t(1), std::size_t(4093), std::size_t(65536)}) {
        for (const bool turns : {false, true}) {
            oxv::archive archive;
            ASSERT_EQ(archive.open_memory(stored.data(), stored.size()), error::none);
            std::size_t index = 0;
            for (bool found; archive.next_entry(found) == error::none && found; ++index) {
                ASSERT_LT(index, expected.size());
                const bytes& data = expected[index].data;
                std::vector<std::uint8_t> buffer(piece);
                std::size_t at = 0;
                std::size_t got = 0;
                error result;
                for (bool reading = false;; reading = turns && !reading) {
                    result = reading ? archive.read(buffer.data(), buffer.size(), got) : archive.test_part(piece, got);
                    if (result != error::none || got == 0) break;
                    ASSERT_LE(got, piece);
                    ASSERT_LE(at + got, data.size());
                    if (reading) {
                        EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + std::ptrdiff_t(got),
                                               data.begin() + std::ptrdiff_t(at)));
                    }
                    at += got;
                }
                const std::string where = std::to_string(piece) + (turns ? " in turns, " : ", ") + std::to_string(index);
                EXPECT_EQ(result, expected[index].result) << where;
                EXPECT_EQ(at, data.size()) << where;
                EXPECT_EQ(archive.read_check().computed, expected[index].check.computed) << where;
                EXPECT_EQ(archive.test_part(piece, got), error::misuse) << "after the verdict";
            }
            EXPECT_EQ(index, expected.size());
        }
    }
}

TEST(archive_pull, reports_a_crc_mismatch_at_the_end_and_may_stop_anywhere) {
    archive_spec layout;
    entry_spec damaged = api_entry("BAD", 1, varied_data(60000, 8));
    damaged.file_crc = 0x12345678u;
    layout.entries = {damaged, api_entry("NEXT", 4, varied_data(50000, 9)), api_entry("LAST", 0, varied_data(10, 1))};
    const bytes stored = build_archive(layout);
    oxv::archive archive;
    ASSERT_EQ(archive.open_memory(stored.data(), stored.size()), error::none);
    bool found = false;
    std::uint8_t buffer[1000];
    std::size_t got = 0;
    ASSERT_EQ(archive.next_entry(found), error::none);
    error result;
    while ((result = archive.read(buffer, sizeof buffer, got)) == error::none && got > 0) {
    }
    EXPECT_EQ(result, error::crc_mismatch);
    EXPECT_EQ(archive.read_check().stored, 0x12345678u);
    EXPECT_EQ(archive.read_check().computed, oxv::crc32(0, varied_data(60000, 8).data(), 60000));

    ASSERT_EQ(archive.next_entry(found), error::none);
    EXPECT_EQ(archive.read_check().computed, 0u) << "the next entry has no verdict yet";
    ASSERT_EQ(archive.read(buffer, sizeof buffer, got), error::none);
    EXPECT_EQ(got, sizeof buffer);
    EXPECT_EQ(archive.read(buffer, 0, got), error::misuse);
    oxv::crc_check check;
    EXPECT_EQ(archive.test(check), error::misuse) << "the data are being read";
    ASSERT_EQ(archive.next_entry(found), error::none) << "stopping early steps over the rest";
    ASSERT_TRUE(found);
    EXPECT_EQ(archive.entry().stored_name, "LAST");
    EXPECT_EQ(archive.test(check), error::none);
}

// An entry whose data fail partway, cut short or by a source's failed read:
// the pull reader hands out, and test_part counts, every byte decoded before
// the failure, as an extraction writes them, and then gives the failure.
TEST(archive_pull, hands_out_every_byte_decoded_before_a_failure) {
    for (const std::uint8_t method : {0, 1, 4}) {
        const bytes stored = [&] {
            archive_spec layout;
            layout.entries = {api_entry("DATA", method, varied_data(300000, 21)), api_entry("NEXT", 0, {'n'})};
            return build_archive(layout);
        }();
        oxv::archive probe;
        ASSERT_EQ(probe.open_memory(stored.data(), stored.size()), error::none);
        bool found = false;
        ASSERT_EQ(probe.next_entry(found), error::none);
        const std::int64_t size = probe.entry().compressed_size;
        // Past the first block that a decoder reads before it decodes.
        const std::size_t stop = std::size_t(probe.following_offset() - size + (method == 0 ? 4000 : size - 10));
        const bytes cut(stored.begin(), stored.begin() + std::ptrdiff_t(stop));
        for (const bool failing : {false, true}) {
            const auto open = [&](oxv::archive& archive) {
                const error opened = failing ? archive.open_source(std::make_unique<failing_source>(stored, stop))
                                             : archive.open_memory(cut.data(), cut.size());
                bool at_entry = false;
                return opened == error::none && archive.next_entry(at_entry) == error::none && at_entry;
            };
            const std::string what = "method " + std::to_string(method) + (failing ? ", a failed read" : ", cut");
            oxv::archive extracting;
            ASSERT_TRUE(open(extracting)) << what;
            bytes written;
            oxv::crc_check check;
            const error expected = extracting.extract_to_function(
                [&](const std::uint8_t* piece, std::size_t count) {
                    written.insert(written.end(), piece, piece + count);
                    return true;
                },
                check);
            ASSERT_NE(expected, error::none) << what;
            ASSERT_FALSE(written.empty()) << what;

            oxv::archive reading;
            ASSERT_TRUE(open(reading)) << what;
            bytes pulled;
            std::uint8_t buffer[3000];
            std::size_t got = 0;
            error result;
            while ((result = reading.read(buffer, sizeof buffer, got)) == error::none && got > 0) {
                pulled.insert(pulled.end(), buffer, buffer + got);
            }
            EXPECT_EQ(result, expected) << what;
            EXPECT_EQ(pulled.size(), written.size()) << what;
            EXPECT_EQ(pulled, written) << what;

            oxv::archive testing;
            ASSERT_TRUE(open(testing)) << what;
            std::size_t tested = 0;
            std::size_t total = 0;
            while ((result = testing.test_part(3000, tested)) == error::none && tested > 0) total += tested;
            EXPECT_EQ(result, expected) << what;
            EXPECT_EQ(total, written.size()) << what;

            // Left with its last byte unread, the entry's failure still
            // ends the walk.
            oxv::archive leaving;
            ASSERT_TRUE(open(leaving)) << what;
            for (std::size_t left = written.size() - 1; left > 0; left -= got) {
                ASSERT_EQ(leaving.read(buffer, std::min(left, sizeof buffer), got), error::none) << what;
            }
            bool found = false;
            const error next = leaving.next_entry(found);
            if (oxv::ends_archive(expected)) {
                EXPECT_EQ(next, expected) << what;
            }
        }
    }
}

// An empty entry, stored or coded, has no bytes to hand out: the first call
// gives its verdict.
TEST(archive_pull, an_empty_entry_gives_its_verdict_at_once) {
    archive_spec layout;
    layout.entries = {api_entry("STORED", 0, {}), api_entry("CODED", 1, {}), api_entry("FAST", 4, {})};
    const bytes stored = build_archive(layout);
    oxv::archive archive;
    ASSERT_EQ(archive.open_memory(stored.data(), stored.size()), error::none);
    std::uint8_t buffer[16];
    std::size_t got = 1;
    for (bool found; archive.next_entry(found) == error::none && found;) {
        EXPECT_EQ(archive.read(buffer, sizeof buffer, got), error::none) << archive.entry().stored_name;
        EXPECT_EQ(got, 0u) << archive.entry().stored_name;
        EXPECT_EQ(archive.read(buffer, sizeof buffer, got), error::misuse) << "after the verdict";
    }
}

// A moved-from archive answers every call without harm and opens again.
TEST(archive_misuse, a_moved_from_archive_refuses_and_reopens) {
    const bytes stored = mixed_archive(11, 100);
    oxv::archive archive;
    ASSERT_EQ(archive.open_memory(stored.data(), stored.size()), error::none);
    oxv::archive target = std::move(archive);
    bool found = true;
    oxv::crc_check check;
    std::size_t got = 1;
    std::uint8_t byte;
    EXPECT_FALSE(archive.is_open());
    EXPECT_EQ(archive.next_entry(found), error::misuse);
    EXPECT_FALSE(found);
    EXPECT_EQ(archive.test(check), error::misuse);
    EXPECT_EQ(archive.read(&byte, 1, got), error::misuse);
    EXPECT_EQ(archive.entry().stored_name, "");
    EXPECT_EQ(archive.entry_offset(), -1);
    EXPECT_EQ(archive.set_threads(2), error::misuse);
    archive.close();
    EXPECT_EQ(archive.open_memory(stored.data(), stored.size()), error::none);
    EXPECT_EQ(archive.next_entry(found), error::none);
    EXPECT_TRUE(found);
    EXPECT_EQ(target.next_entry(found), error::none) << "the target reads on";
    EXPECT_TRUE(found);
}

// A sink or progress function that calls the archive while it hands out
// bytes is refused, and the walk goes on as if it had not called.
TEST(archive_misuse, calls_from_inside_a_decode_are_refused) {
    const bytes stored = mixed_archive(12, 30000);
    const auto expected = extract_all(stored);
    oxv::archive archive;
    ASSERT_EQ(archive.open_memory(stored.data(), stored.size()), error::none);
    std::vector<error> inside;
    archive.set_progress([&] {
        bool found;
        inside.push_back(archive.next_entry(found));
        inside.push_back(archive.skip());
        inside.push_back(archive.set_threads(1));
    });
    std::size_t index = 0;
    for (bool found; archive.next_entry(found) == error::none && found; ++index) {
        bytes data;
        oxv::crc_check check;
        const error result = archive.extract_to_function(
            [&](const std::uint8_t* piece, std::size_t count) {
                bool moved;
                inside.push_back(archive.next_entry(moved));
                data.insert(data.end(), piece, piece + count);
                return true;
            },
            check);
        ASSERT_LT(index, expected.size());
        EXPECT_EQ(result, expected[index].result) << index;
        EXPECT_EQ(data, expected[index].data) << index;
    }
    EXPECT_EQ(index, expected.size());
    ASSERT_FALSE(inside.empty());
    EXPECT_TRUE(std::all_of(inside.begin(), inside.end(), [](error e) { return e == error::misuse; }));
}

}  // namespace
