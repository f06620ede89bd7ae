// What one archive shows in the mount: a tree of directories and files built
// from its headers alone (no entry is decoded to build it), the report of
// the entries left out, and the readers that walk to an entry.
//
// A file's path is the one extraction gives it (the stored path read in the
// names mode, made a host path); the directories are those the paths imply.
// Two rules keep every entry reachable and nothing outside the tree:
// - an entry whose name extraction refuses (empty, absolute once the drive
//   and leading separators are gone, with a ".." component, naming a
//   directory), whose name holds a control character, or that cannot be
//   decoded (encrypted, an unknown method or file type) is left out and told
//   of in the omitted report;
// - a name already taken, by an earlier entry, a directory or a report,
//   is shown as NAME;2, NAME;3, ... (the first free one): the first entry of
//   a name keeps it, as extraction without replacement keeps the first.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "oxv/oxv.hpp"

// How the mount reads its archives.
struct reading_options {
    oxv::name_mode names = oxv::name_mode::automatic;     // --names=MODE
    bool salvage = false;                                 // --salvage
    bool raw_text = false;                                // -b: text entries as stored
    bool lower_case = false;                              // -L: MS-DOS names in capitals lower-cased
    std::uint64_t cache_size = std::uint64_t(256) << 20;  // --cache-size: bytes of decoded data kept
    std::size_t most_indexes = 64;                        // --max-archives: archives indexed at once
};

// The names of the reports at an archive's root.
constexpr std::string_view omitted_report_name = ".oxv-omitted.txt";
constexpr std::string_view damage_report_name = ".oxv-damage.txt";

enum class node_kind { directory, entry, omitted_report, damage_report };

// An entry as its file shows it, and what a reader needs to find it again.
struct shown_entry {
    std::size_t index = 0;    // its place among the entries the walk found, 0 first
    std::int64_t offset = 0;  // where its header record starts
    std::uint32_t size = 0;
    oxv::dos_stamp stamp = 0;
};

struct tree_node {
    node_kind kind = node_kind::directory;
    shown_entry entry;                                         // of an entry's file
    std::map<std::string, std::size_t, std::less<>> children;  // of a directory: name to node
};

// An archive reader on the walk: headers_read entries were found so far,
// and it stands on the last of them (index headers_read - 1), whose data
// are untouched until read.
struct entry_walker {
    oxv::archive archive;
    std::size_t headers_read = 0;
    bool touched = false;

    // Whether walking on reaches the entry with its data unread.
    bool can_reach(std::size_t entry) const { return headers_read <= entry || (headers_read == entry + 1 && !touched); }
};

// What the walk of one archive found; shared by the readers of its files.
class archive_index {
public:
    archive_index(std::string path, const reading_options& options);

    // Reads the headers and builds the tree. An archive that cannot be read
    // at all still has its root, with both reports (the damage report says
    // why).
    void build();

    const std::string& path() const { return path_; }
    const reading_options& options() const { return options_; }
    // The node at a path below the root ("" the root, "DOCS/README.TXT"),
    // or null.
    const tree_node* find(std::string_view path) const;
    // The node a directory's child names.
    const tree_node& node(std::size_t child) const { return nodes_[child]; }
    const std::string& omitted_report() const { return omitted_report_; }
    // The damage report: each entry whose data fail their check (every entry
    // is tested when this is asked for), each region salvage passed over,
    // and what ended the walk early. Made once, on first call.
    std::string damage_report();
    // The damage report's size once it was made; 0 before.
    std::size_t damage_report_size() const;
    // When the archive file was last modified: the directories' time, and
    // that of an entry whose stamp names no real time.
    std::time_t archive_time() const { return archive_time_; }

    // An archive reader standing on the entry, its data unread, or null when
    // the walk no longer reaches it. Takes an idle one that stands before
    // it, else opens the archive anew.
    std::unique_ptr<entry_walker> walker_at(const shown_entry& entry);
    // Gives a reader back to stand idle for the entries behind it.
    void give_back(std::unique_ptr<entry_walker> walker);

    // What decoding an entry came to: none, crc_mismatch, the error that
    // stopped it, or misuse while not yet known.
    oxv::error verdict(std::size_t entry) const;
    void set_verdict(std::size_t entry, oxv::error verdict);

private:
    struct candidate {
        std::string path;
        shown_entry entry;
    };
    // A reader before the first entry; null, with why, when the archive
    // cannot be opened.
    std::unique_ptr<entry_walker> opened_walker(std::string* why = nullptr) const;
    bool advance(entry_walker& walker, const shown_entry& entry) const;
    void note_omitted(const oxv::entry_header& header, const std::string& why);
    void place(const std::vector<candidate>& files);
    std::size_t directory_at(std::string_view path);
    std::string tested_damage();

    std::string path_;
    reading_options options_;
    std::vector<tree_node> nodes_;
    std::vector<std::string> shown_paths_;  // by entry index; "" for one left out
    std::string omitted_report_;
    std::string walk_report_;  // the regions passed over and what ended the walk
    std::time_t archive_time_ = 0;

    mutable std::mutex mutex_;  // guards what follows
    std::vector<std::unique_ptr<entry_walker>> idle_;
    std::vector<oxv::error> verdicts_;
    bool damage_made_ = false;
    std::string damage_report_;
};

// Takes the first '/'-separated name off a path and returns it.
std::string_view take_first_name(std::string_view& path);

// A readable text of an archive's name: each byte below 0x20, 0x7F and '\'
// written as \xNN, so that one name keeps one line and steers no terminal.
std::string escaped_name(std::string_view name);
