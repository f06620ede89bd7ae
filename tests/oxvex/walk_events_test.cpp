// The events the walk emits, as any reporter receives them: in archive order,
// progress steps only between an entry's start and its verdict, and the same
// events whether entries are decoded ahead or not.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive_walk.hpp"
#include "archive_writer.hpp"

namespace {

// Writes each event as a word; a run of progress steps shows as one '~'.
class event_log final : public walk_reporter {
public:
    // Every word ends with a space, so a case compares the whole event sequence as one string.
    std::string text;

    // A null header stands for an archive that failed to open. The test helper calls this itself,
    // since the walk starts after opening.
    void archive_opened(const std::string&, const oxv::entry_header* main_header) override {
        text += main_header != nullptr ? "open " : "unopened ";
    }
    void entry_listed(const oxv::entry_header& header) override { text += "list:" + header.stored_name + " "; }
    void entry_started(const entry_at& entry) override { text += "start:" + std::string(entry_name(entry)) + " "; }
    void progress_step() override {
        // A step right after another adds nothing because the log still ends with "~ ". Only where
        // steps fall is compared, not how many there are.
        if (!text.ends_with("~ ")) text += "~ ";
    }
    void entry_checked(const entry_at& entry, oxv::error verdict) override {
        text += "verdict:" + std::string(entry_name(entry)) + "=" + oxv::message(verdict) + " ";
    }
    void entry_refused(const entry_at& entry, oxv::error cause) override {
        text += "refused:" + std::string(entry_name(entry)) + "=" + oxv::message(cause) + " ";
    }
    void entry_kept_partial(const entry_at& entry, oxv::error cause) override {
        text += "partial:" + std::string(entry_name(entry)) + "=" + oxv::message(cause) + " ";
    }
    void region_skipped(const oxv::damage_region& region) override {
        text += "skipped:" + std::to_string(region.offset) + "+" + std::to_string(region.length) + " ";
    }
    void further_archive(std::int64_t offset, const oxv::entry_header& main_header) override {
        text += "archive:" + main_header.stored_name + "@" + std::to_string(offset) + " ";
    }
    // The closing word has no trailing space. It gives the entry count, the error count and the
    // damage message, then each pattern that matched nothing.
    void walk_ended(const walk_summary& summary) override {
        text += "end:" + std::to_string(summary.entry_count) + "/" + std::to_string(summary.error_count) + "/" +
                oxv::message(summary.damage);
        for (const std::string& pattern : summary.unmatched_patterns) text += " unmatched:" + pattern;
    }

private:
    // Falls back to the stored header name when the walk gave no output name.
    static std::string_view entry_name(const entry_at& entry) {
        return entry.output_name.empty() ? std::string_view(entry.header.stored_name) : entry.output_name;
    }
};

entry_spec entry_of(const std::string& name, std::size_t size, std::uint8_t method) {
    entry_spec entry;
    entry.name = name;
    entry.method = method;
    // The data is the 12-character phrase repeated up to size bytes, so the index i % 12 stays
    // inside the literal.
    for (std::size_t i = 0; i < size; ++i) entry.data.push_back(std::uint8_t("walk events "[i % 12]));
    return entry;
}

std::vector<std::uint8_t> four_entries() {
    archive_spec archive;
    archive.main_header.name = "EVENTS.OXV";
    // Methods 1, 0 and 4 are decoded, while the expected events show method 7 refused as an
    // unsupported method.
    archive.entries = {entry_of("A.TXT", 30000, 1), entry_of("B.TXT", 5000, 0), entry_of("C.BIN", 10, 7),
                       entry_of("D.TXT", 100, 4)};
    // A stored CRC of 1 gives B.TXT a CRC error verdict, while A and D still verify.
    archive.entries[1].file_crc = 1;
    return build_archive(archive);
}

// The walk's events for the command over the archive in memory, cut off
// after cut_bytes bytes when not 0.
std::string events(char command, const std::vector<std::uint8_t>& bytes, std::vector<std::string> patterns,
                   int threads, std::size_t cut_bytes = 0) {
    // The console's standard output goes to /dev/null; only the reporter's events are compared.
    std::FILE* const null_output = std::fopen("/dev/null", "w");
    console streams(null_output, stderr);
    oxv::archive archive;
    // A nonzero cut opens just the first cut_bytes bytes, so the walk meets the end of data
    // partway through an entry.
    const std::size_t size = cut_bytes != 0 ? cut_bytes : bytes.size();
    event_log log;
    log.archive_opened("arc.oxv", archive.open_memory(bytes.data(), size) == oxv::error::none
                                      ? &archive.archive_header()
                                      : nullptr);
    // Both thread counts must be accepted, since every case runs with each.
    EXPECT_EQ(archive.set_threads(threads), oxv::error::none);
    entry_selection selection(std::move(patterns));
    // 'L' lists entries; any other letter tests them.
    const entry_command handle = command == 'L' ? entry_command(list_entry) : entry_command(test_entry);
    // walk_entries returns the summary that closes the log.
    log.walk_ended(walk_entries(archive, selection, handle, log, streams));
    std::fclose(null_output);
    return log.text;
}

TEST(walk_events, in_archive_order_with_steps_inside_each_decoded_entry) {
    const std::vector<std::uint8_t> archive = four_entries();
    const struct {
        char command;
        std::vector<std::string> patterns;
        std::size_t cut_bytes;
        std::string events;
    } cases[] = {
        {'L', {}, 0, "open list:A.TXT list:B.TXT list:C.BIN list:D.TXT end:4/0/OK"},
        {'T', {}, 0,
         "open start:A.TXT ~ verdict:A.TXT=OK start:B.TXT ~ verdict:B.TXT=CRC error! "
         "refused:C.BIN=Unsupported method start:D.TXT ~ verdict:D.TXT=OK end:3/2/OK"},
        {'T', {"*.txt", "none"}, 0,
         "open start:A.TXT ~ verdict:A.TXT=OK start:B.TXT ~ verdict:B.TXT=CRC error! "
         "start:D.TXT ~ verdict:D.TXT=OK end:3/1/OK unmatched:none"},
        // Damage inside B's stored data ends the walk after A, with no verdict for B.
        {'T', {}, archive.size() - 1000,
         "open start:A.TXT ~ verdict:A.TXT=OK start:B.TXT ~ end:1/0/Can't read file or unexpected end of file"},
    };
    for (const auto& c : cases) {
        // One thread and three threads must give identical text, so a decode ahead may not add,
        // drop or reorder events.
        for (const int threads : {1, 3}) {
            EXPECT_EQ(events(c.command, archive, c.patterns, threads, c.cut_bytes), c.events)
                << c.command << " with " << threads << " threads, cut at " << c.cut_bytes;
        }
    }
}

}  // namespace
