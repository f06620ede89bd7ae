// What the C++ interface promises beyond decoding: calls out of order are
// misuse and harm nothing, a failure leaves the archive unreadable, distinct
// archives read in distinct threads do not disturb each other, memory
// receives what the program writes to files, and errors are error codes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <set>
#include <optional>
#include <system_error>
#include <thread>

#include "api_fixtures.hpp"
#include "support/cli_harness.hpp"

namespace {

using oxv::error;

struct open_archive {
    bytes stored;
    oxv::archive archive;
    explicit open_archive(bytes archive_bytes) : stored(std::move(archive_bytes)) {
        EXPECT_EQ(archive.open_memory(stored.data(), stored.size()), error::none);
    }
    bool next() {
        bool found = false;
        EXPECT_EQ(archive.next_entry(found), error::none);
        return found;
    }
};

TEST(archive_misuse, data_read_once_and_only_while_the_entry_is_current) {
    open_archive reader(mixed_archive(1, 100));
    oxv::crc_check check;
    bytes data;
    EXPECT_EQ(reader.archive.test(check), error::misuse) << "before the first entry";
    EXPECT_EQ(reader.archive.skip(), error::misuse);
    EXPECT_EQ(reader.archive.entry_support(), error::misuse);

    ASSERT_TRUE(reader.next());
    EXPECT_EQ(reader.archive.extract_to_function({}, check), error::misuse) << "a null function";
    EXPECT_EQ(reader.archive.extract_to_descriptor(-1, check), error::misuse);
    EXPECT_EQ(reader.archive.test(check), error::none) << "the misuses above left the data unread";
    EXPECT_EQ(reader.archive.extract_to_memory(data, check), error::misuse) << "the data were read";

    // An entry's header read before the archive moved on is the current
    // one's; a copy keeps the old one.
    const oxv::entry_header& current = reader.archive.entry();
    const oxv::entry_header kept = current;
    ASSERT_TRUE(reader.next());
    EXPECT_EQ(kept.stored_name, "dir\\m0.bin");
    EXPECT_EQ(current.stored_name, "dir\\m1.bin");
    EXPECT_EQ(reader.archive.skip(), error::none);
    EXPECT_EQ(reader.archive.test(check), error::misuse) << "after skip";

    while (reader.next()) {
    }
    EXPECT_EQ(reader.archive.test(check), error::misuse) << "at the end marker";
    bool found = true;
    EXPECT_EQ(reader.archive.next_entry(found), error::none);
    EXPECT_FALSE(found) << "the end stays the end";

    reader.archive.close();
    EXPECT_FALSE(reader.archive.is_open());
    EXPECT_EQ(reader.archive.next_entry(found), error::misuse) << "a closed archive";
    oxv::archive moved_from;
    oxv::archive target = std::move(reader.archive);
    EXPECT_EQ(moved_from.next_entry(found), error::misuse) << "never opened";
}

// Before the first entry and once the end marker was read there is no
// entry: entry() is an empty header, in a plain walk and a salvage walk, as
// oxv_archive_entry is null.
TEST(archive_misuse, no_entry_before_the_first_and_after_the_end) {
    const bytes stored = mixed_archive(3, 100);
    const auto empty = [](const oxv::entry_header& header) {
        return header.basic_size == 0 && header.method == 0 && header.compressed_size == 0 &&
               header.original_size == 0 && header.file_crc == 0 && header.stamp == 0 &&
               header.stored_name.empty() && header.comment.empty();
    };
    for (const bool salvage : {false, true}) {
        oxv::archive archive;
        archive.set_salvage(salvage);
        ASSERT_EQ(archive.open_memory(stored.data(), stored.size()), error::none);
        EXPECT_TRUE(empty(archive.entry())) << "before the first entry, salvage " << salvage;
        bool found = false;
        while (archive.next_entry(found) == error::none && found) EXPECT_FALSE(empty(archive.entry()));
        EXPECT_TRUE(empty(archive.entry())) << "after the end, salvage " << salvage;
        EXPECT_EQ(archive.next_entry(found), error::none);
        EXPECT_TRUE(empty(archive.entry())) << "at every call after it, salvage " << salvage;
    }
}

TEST(archive_misuse, a_failure_stays_with_the_archive) {
    open_archive reader(mixed_archive(2, 5000));
    ASSERT_TRUE(reader.next());
    oxv::crc_check check;
    const auto refuse = [](const std::uint8_t*, std::size_t) { return false; };
    EXPECT_EQ(reader.archive.extract_to_function(refuse, check), error::write_failure);
    bool found = true;
    EXPECT_EQ(reader.archive.next_entry(found), error::write_failure);
    EXPECT_FALSE(found);
    EXPECT_EQ(reader.archive.skip(), error::write_failure);
    EXPECT_EQ(reader.archive.open_memory(reader.stored.data(), reader.stored.size()), error::none)
        << "opening again starts afresh";
    EXPECT_TRUE(reader.next());
}

// Each thread reads its own archive several times while the other reads
// its; every read must agree with a read made alone. Run under
// ThreadSanitizer (OXVEX_TSAN) this also shows that they share no state.
TEST(archive_threads, two_archives_read_at_once_agree_with_a_sequential_read) {
    const bytes first = mixed_archive(10, 40000);
    const bytes second = mixed_archive(20, 60000);
    const auto expected_first = extract_all(first);
    const auto expected_second = extract_all(second);
    ASSERT_EQ(expected_first.size(), 6u);
    ASSERT_NE(expected_first, expected_second);

    constexpr int rounds = 4;
    int first_agreed = 0;
    int second_agreed = 0;
    const auto reader = [](const bytes& archive, const std::vector<extracted_entry>& expected, int& agreed) {
        for (int round = 0; round < rounds; ++round) agreed += extract_all(archive) == expected;
    };
    std::thread one(reader, std::cref(first), std::cref(expected_first), std::ref(first_agreed));
    std::thread two(reader, std::cref(second), std::cref(expected_second), std::ref(second_agreed));
    one.join();
    two.join();
    EXPECT_EQ(first_agreed, rounds);
    EXPECT_EQ(second_agreed, rounds);
}

// Every error up to the last has a name of its own and a group, every group
// a name of its own and at least one error, and the value past the last is
// no error: a front that walks the values from 0 to last_error meets each
// error once.
TEST(error_code, every_error_has_its_name_and_its_group) {
    std::set<std::string> names;
    std::set<oxv::group> groups_met;
    for (int value = int(error::none); value <= int(oxv::last_error); ++value) {
        const std::string name = oxv::error_name(error(value));
        EXPECT_NE(name, "unknown") << value;
        EXPECT_TRUE(names.insert(name).second) << name;
        const oxv::group group = oxv::error_group(error(value));
        EXPECT_LE(int(group), int(oxv::last_group)) << name;
        groups_met.insert(group);
    }
    EXPECT_STREQ(oxv::error_name(error(int(oxv::last_error) + 1)), "unknown");
    EXPECT_EQ(oxv::error_group(error(int(oxv::last_error) + 1)), oxv::group::misuse);

    std::set<std::string> group_names;
    for (int value = int(oxv::group::none); value <= int(oxv::last_group); ++value) {
        const std::string name = oxv::group_name(oxv::group(value));
        EXPECT_NE(name, "unknown") << value;
        EXPECT_TRUE(group_names.insert(name).second) << name;
        EXPECT_TRUE(groups_met.count(oxv::group(value))) << name << " holds no error";
    }
    EXPECT_STREQ(oxv::group_name(oxv::group(int(oxv::last_group) + 1)), "unknown");
}

// The groups agree with the library's other judgements of an error: only
// none is in group none, the damage salvage reads on past is damaged archive
// or data, and an unsupported entry's refusals end no archive.
TEST(error_code, groups_agree_with_damage_and_ends_archive) {
    for (int value = int(error::none); value <= int(oxv::last_error); ++value) {
        const error code = error(value);
        const oxv::group group = oxv::error_group(code);
        EXPECT_EQ(group == oxv::group::none, code == error::none) << oxv::error_name(code);
        if (oxv::is_damage(code)) {
            EXPECT_TRUE(group == oxv::group::damaged_archive || group == oxv::group::damaged_data)
                << oxv::error_name(code);
        }
        if (group == oxv::group::unsupported || group == oxv::group::output || group == oxv::group::limit) {
            EXPECT_FALSE(oxv::ends_archive(code)) << oxv::error_name(code);
        }
    }
    EXPECT_EQ(oxv::error_group(error::crc_mismatch), oxv::group::damaged_data);
    EXPECT_EQ(oxv::error_group(error::further_archive), oxv::group::damaged_archive);
    EXPECT_EQ(oxv::error_group(error::cannot_open), oxv::group::system);
}

// The outcome words are the reports' (one for each kind of what became of
// an entry).
TEST(error_code, every_outcome_word_is_the_reports) {
    const struct {
        error code;
        const char* word;
    } outcomes[] = {
        {error::none, "ok"},
        {error::crc_mismatch, "crc_error"},
        {error::bad_huffman_code, "damaged"},
        {error::read_failure, "damaged"},
        {error::unsupported_method, "unsupported"},
        {error::unsupported_version, "unsupported"},
        {error::encrypted, "encrypted"},
        {error::entry_too_large, "too_large"},
        {error::output_exists, "exists_skipped"},
        {error::unsafe_path, "unsafe_path"},
        {error::cannot_open, "cannot_open"},
        {error::header_crc, "header_crc"},
    };
    for (const auto& outcome : outcomes) EXPECT_STREQ(oxv::outcome_name(outcome.code), outcome.word);
}

// Two threads extract files below directories of their own at once, each
// file dated from its entry. Run under ThreadSanitizer, setting the files'
// times shares no state of the C library's time zone (mktime rewrote it at
// every call); TZ is unset, where the C library reads the host's zone.
TEST(archive_threads, two_threads_extract_dated_files_at_once) {
    const char* const zone = std::getenv("TZ");
    const std::optional<std::string> kept_zone = zone != nullptr ? std::optional<std::string>(zone) : std::nullopt;
    unsetenv("TZ");
    archive_spec plan;
    for (int index = 0; index < 40; ++index) {
        entry_spec entry = api_entry(std::string("f").append(std::to_string(index)), 0, {std::uint8_t(index)});
        entry.stamp = make_dos_stamp(1990 + index, 1 + index % 12, 1 + index % 28, index % 24, 0, 0);
        plan.entries.push_back(entry);
    }
    const bytes stored = build_archive(plan);
    const auto extract = [&](const std::string& path, int& dated) {
        oxv::extraction_directory directory;
        oxv::archive archive;
        if (directory.open(path) != error::none || archive.open_memory(stored.data(), stored.size()) != error::none) {
            return;
        }
        for (bool found; archive.next_entry(found) == error::none && found;) {
            oxv::crc_check check;
            if (archive.extract_file(directory, oxv::name_form::stored_path, check) != error::none) return;
            struct stat info {};
            const std::filesystem::path name = std::filesystem::path(path) / archive.entry().stored_name;
            dated += ::stat(name.c_str(), &info) == 0 && info.st_mtime == oxv::stamp_to_time(archive.entry().stamp);
        }
    };
    const scratch_directory one_place;
    const scratch_directory other_place;
    int one_dated = 0;
    int other_dated = 0;
    std::thread one(extract, one_place.path, std::ref(one_dated));
    std::thread other(extract, other_place.path, std::ref(other_dated));
    one.join();
    other.join();
    if (kept_zone) setenv("TZ", kept_zone->c_str(), 1);
    EXPECT_EQ(one_dated, 40);
    EXPECT_EQ(other_dated, 40);
}

TEST(error_code, every_error_converts_with_its_value_and_its_plain_message) {
    for (int value = int(error::none); value <= int(error::kept_file); ++value) {
        const std::error_code code = error(value);
        EXPECT_EQ(code.value(), value);
        EXPECT_EQ(code.category(), oxv::error_category());
        EXPECT_EQ(bool(code), value != int(error::none));
        const std::string text = code.message();
        EXPECT_FALSE(text.empty()) << value;
        EXPECT_EQ(text, oxv::message(error(value))) << value;
        EXPECT_EQ(text.find('%'), std::string::npos) << value << " is no format";
    }
    EXPECT_STREQ(oxv::message(error::cannot_open), "Can't open");
    EXPECT_STREQ(oxv::message(error::not_an_archive), "Not an OXV archive");
    EXPECT_STREQ(oxv::message(error::unsupported_method), "Unsupported method");
    EXPECT_STREQ(oxv::error_category().name(), "oxv");
}

TEST(archive_memory, every_entry_in_memory_equals_the_file_the_program_writes) {
    const scratch_directory scratch;
    const bytes archive = mixed_archive(3, 30000);
    write_file(scratch.path + "/arc.oxv", archive);
    std::filesystem::create_directory(scratch.path + "/dir");  // the program makes no directories
    const cli_result run = run_oxvex(scratch.path, {"x", "arc.oxv"});
    ASSERT_EQ(run.status, 0) << run.output << run.errors;

    const auto entries = extract_all(archive);
    ASSERT_EQ(entries.size(), 6u);
    for (const extracted_entry& entry : entries) {
        EXPECT_EQ(entry.result, error::none) << entry.name;
        std::string path = entry.name;
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_EQ(entry.data, read_file(scratch.path + "/" + path)) << entry.name;
    }
    EXPECT_EQ(entries.back().data, bytes({'a', 0x41, 'b', 0x7F, '\n'})) << "text loses bit 7";
}

}  // namespace
