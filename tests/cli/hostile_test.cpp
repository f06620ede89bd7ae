// Damaged and hostile archives: every one ends with a message the program
// defines, or is processed; none crashes, hangs or writes outside.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "cli_fixtures.hpp"
#include "oxv/types.hpp"
#include "support/in_process_run.hpp"

namespace {

// Every way a run may end: a fatal message, or the closing line of L or T.
bool is_defined_ending(const in_process_result& result) {
    static const std::set<std::string> messages = {
        "Can't read file or unexpected end of file", "arc.oxv is not an OXV archive", "Invalid comment header",
        "Bad header", "Header CRC error!", "Bad Huffman code"};
    const std::string line = last_line(result.output);
    if (result.ended_by_fatal) {
        return messages.count(line) == 1 || line.find("Found ") == 0;
    }
    return line.find(" file(s)") != std::string::npos || line.find(" files ") != std::string::npos;
}

std::vector<std::uint8_t> mixed_data(std::size_t size) {
    std::vector<std::uint8_t> data;
    const std::string words = "the quick brown fox jumps over the lazy dog; ";
    for (std::size_t i = 0; data.size() < size; ++i) {
        data.push_back(i % 97 < 60 ? std::uint8_t(words[i % words.size()]) : std::uint8_t(i * 131 >> 3));
    }
    return data;
}

std::vector<std::uint8_t> archive_with_method(std::uint8_t method) {
    entry_spec first = stored_entry("DIR\\FIRST.TXT", "");
    first.data = mixed_data(3000);
    first.method = method;
    entry_spec second = stored_entry("SECOND", "");
    second.data = mixed_data(500);
    second.method = method;
    return build_archive(archive_of({first, second}));
}

TEST(hostile_archives, every_truncation_of_every_method) {
    for (std::uint8_t method = 0; method <= oxv::highest_method; ++method) {
        const auto archive = archive_with_method(method);
        for (std::size_t length = 0; length < archive.size(); ++length) {
            const std::vector<std::uint8_t> prefix(archive.begin(), archive.begin() + std::ptrdiff_t(length));
            for (const char command : {'T', 'L'}) {
                const in_process_result result = run_in_process(command, prefix);
                ASSERT_TRUE(result.ended_by_fatal) << int(method) << " " << length << " " << command;
                ASSERT_TRUE(is_defined_ending(result)) << int(method) << " " << length << "\n" << result.output;
            }
        }
        EXPECT_FALSE(run_in_process('T', archive).ended_by_fatal) << int(method);
    }
}

// Tests each archive with the byte at every stride-th offset changed in three
// ways, on the given number of threads (as -j gives them).
void expect_defined_endings_after_byte_changes(std::size_t stride, int threads) {
    for (std::uint8_t method = 0; method <= oxv::highest_method; ++method) {
        const auto archive = archive_with_method(method);
        for (std::size_t at = 0; at < archive.size(); at += stride) {
            for (const std::uint8_t change : {0x01, 0x80, 0xFF}) {
                auto damaged = archive;
                damaged[at] ^= change;
                const in_process_result result = run_in_process('T', damaged, threads);
                ASSERT_TRUE(is_defined_ending(result)) << int(method) << " " << at << "\n" << result.output;
            }
        }
    }
}

// Some 60,000 runs: on one thread, so that none starts and joins a worker,
// which costs far more than the run under the sanitizers.
TEST(hostile_archives, every_single_byte_change_of_every_method) {
    expect_defined_endings_after_byte_changes(1, 1);
}

// The same on two threads, where a worker decodes entries ahead of the walk:
// every 13th byte.
TEST(hostile_archives, single_byte_changes_decoded_ahead) {
    expect_defined_endings_after_byte_changes(13, 2);
}

// Sizes of 2^31 and more in either field: never backwards, always an ending.
TEST(hostile_archives, sizes_of_two_gigabytes_and_more) {
    const std::uint32_t sizes[] = {0x80000000u, 0xFFFFFFFFu, 0xFFFFFFF0u};
    for (std::uint8_t method = 0; method <= oxv::highest_method; ++method) {
        for (const std::uint32_t size : sizes) {
            for (const bool compressed : {true, false}) {
                entry_spec entry = stored_entry("HUGE", "some data of the entry");
                entry.method = method;
                (compressed ? entry.compressed_size : entry.original_size) = size;
                const auto archive = build_archive(archive_of({entry, stored_entry("NEXT", "n")}));
                for (const char command : {'L', 'T'}) {
                    const in_process_result result = run_in_process(command, archive);
                    EXPECT_TRUE(is_defined_ending(result)) << int(method) << " " << size << " " << command << "\n"
                                                           << result.output;
                }
            }
        }
    }
}

TEST(hostile_archives, a_hundred_thousand_entries) {
    std::vector<entry_spec> entries;
    for (int i = 0; i < 100000; ++i) {
        std::string name = "F";
        name += std::to_string(i);
        entries.push_back(stored_entry(name, i % 2 ? "x" : ""));
    }
    const auto archive = build_archive(archive_of(entries));
    const in_process_result listed = run_in_process('L', archive);
    EXPECT_EQ(last_line(listed.output), " 100000 files      50000      50000 1.000 95-03-12 10:20:30");
    const in_process_result tested = run_in_process('T', archive);
    EXPECT_EQ(last_line(tested.output), "100000 file(s)");
    EXPECT_FALSE(tested.ended_by_fatal);
}

// Bytes with bit 7 set become '/' (0xAF) or '\' (0xDC) in names from other
// hosts, and '/' becomes '\' under the slashes flag: no combination escapes.
TEST(hostile_archives, path_attacks_through_high_bits_and_slashes) {
    const struct {
        std::string stored;
        std::uint8_t host_os, flags;
    } cases[] = {
        {"\xAE\xAE\xAFx", 2, 0},    {"\xAE\xAE\xDCx", 2, 0},        {"\xAE\xAE\xAFx", 2, 0x10},
        {"a\xAF..\xAF..\xAFx", 1, 0x10}, {"\xDC\xDC\xAE\xAE\xDCx", 3, 0}, {"C:\xAE\xAE\xAFx", 2, 0},
        {"../x", 0, 0x10},          {"..\\x", 0, 0x10},             {"\xAF\xAF", 2, 0},
    };
    for (const auto& c : cases) {
        for (const std::string command : {"e", "x"}) {
            scratch_directory scratch;
            const std::string work = scratch.path + "/work";
            std::filesystem::create_directory(work);
            auto entry = stored_entry(c.stored, "payload");
            entry.host_os = c.host_os;
            entry.flags = c.flags;
            entry.name_offset = 0;  // the whole stored path, under E as well
            write_file(scratch.path + "/arc.oxv", build_archive(archive_of({entry})));
            const cli_result result = run_oxvex(work, {command, "../arc"});
            EXPECT_EQ(result.output.substr(0, 13), "Unsafe path, ") << c.stored << " " << command;
            std::size_t outside = 0;
            for (const auto& item : std::filesystem::directory_iterator(scratch.path)) outside += item.is_regular_file();
            EXPECT_EQ(outside, 1u) << c.stored;  // the archive alone
            EXPECT_TRUE(std::filesystem::is_empty(work)) << c.stored;
        }
    }
}

}  // namespace
