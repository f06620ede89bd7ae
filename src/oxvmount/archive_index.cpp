/*
 * Builds one archive's tree in a single walk over its headers, then serves the mount's lookups and
 * readers from it. build takes a walker from opened_walker. It refuses entries through
 * refused_name and entry_support and records them with note_omitted. The rest go to place, which
 * makes the directories and then the leaves in nodes_, whose index 0 is the root. find and node
 * resolve paths against that tree, which only build changes. walker_at and give_back share idle
 * walkers between threads under mutex_, which also guards the verdicts and the damage report;
 * tested_damage walks every entry again the first time damage_report is asked for.
 */
#include "archive_index.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>

namespace {

// The cap on idle_ kept by give_back: once two walkers stand idle, giving back a third drops the
// one given back earliest.
constexpr std::size_t most_idle_walkers = 2;  // per archive: readers of a few files in turn

// The same bytes escaped_name escapes, except the backslash. The cast keeps bytes from 0x80 up, as
// in UTF-8 names, from turning negative and counting as control characters.
bool holds_control_character(std::string_view name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

std::string offset_text(std::int64_t offset) { return "offset " + std::to_string(offset); }

// The line of the damage report for a region salvage passed over.
std::string region_line(const oxv::damage_region& region) {
    std::string line = "damaged region at " + offset_text(region.offset) + ", " + std::to_string(region.length) +
                       " bytes: " + oxv::message(region.reason);
    if (region.reaches_end) line += ", to the end of the archive";
    return line + "\n";
}

// Why an entry's name is not shown, or "" when its path is shown.
std::string refused_name(const std::string& output_name, std::string& path) {
    // Extraction's own refusal is checked first; only a path output_path accepted is then searched
    // for control characters.
    const oxv::error refused = oxv::output_path(output_name, path);
    if (refused == oxv::error::unsafe_path) return "unsafe name: empty, absolute or climbing with ..";
    if (refused == oxv::error::output_exists) return "the name names a directory";
    if (holds_control_character(path)) return "the name holds a control character";
    return "";
}

}  // namespace

// For "DOCS/README.TXT" this returns "DOCS" and leaves "README.TXT"; with no slash it returns the
// whole path and leaves it empty, which ends the callers' loops. A leading slash yields an empty
// name.
std::string_view take_first_name(std::string_view& path) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    return name;
}

// snprintf writes "\xNN" into five bytes: four characters and the terminating NUL. Tab comes out
// as "\x09". A literal backslash becomes "\x5C", so an escape in the text can never be confused
// with a backslash the name held.
std::string escaped_name(std::string_view name) {
    std::string text;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '\\') {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            text += escape;
        } else {
            text += c;
        }
    }
    return text;
}

// nodes_(1) makes the root, an empty directory at index 0, where directory_at and find start.
archive_index::archive_index(std::string path, const reading_options& options)
    : path_(std::move(path)), options_(options), nodes_(1) {}

// Each walker holds its own archive reader, so walkers handed to different threads share no
// reading state.
std::unique_ptr<entry_walker> archive_index::opened_walker(std::string* why) const {
    auto walker = std::make_unique<entry_walker>();
    oxv::archive& archive = walker->archive;
    archive.set_salvage(options_.salvage);
    archive.set_raw_text(options_.raw_text);
    archive.set_walk_by_sizes(true);  // the same headers whichever entries were decoded
    // open is tried only when set_threads succeeded; a failure in either leaves its text in
    // error_string for why.
    if (archive.set_threads(1) == oxv::error::none && archive.open(path_) == oxv::error::none) return walker;
    if (why) *why = archive.error_string();
    return nullptr;
}

// The name is written as stored, read in the names mode and escaped, so each omitted entry takes
// exactly one line of the report.
void archive_index::note_omitted(const oxv::entry_header& header, const std::string& why) {
    omitted_report_ +=
        escaped_name(oxv::with_slashes(oxv::name_utf8(header, oxv::name_form::stored_path, options_.names)));
    omitted_report_ += ": " + why + "\n";
}

void archive_index::build() {
    struct stat status {};
    // When stat fails, archive_time_ stays 0.
    if (::stat(path_.c_str(), &status) == 0) archive_time_ = status.st_mtime;
    std::string why_not;
    std::unique_ptr<entry_walker> walker = opened_walker(&why_not);
    // With no walker the loop below never runs, files stays empty, and place still puts both
    // reports at the root.
    if (!walker) walk_report_ = "the archive cannot be read: " + why_not + "\n";
    std::vector<candidate> files;
    // found starts true only so that the loop is entered; next_entry sets it from then on.
    for (bool found = true; walker && found;) {
        oxv::archive& archive = walker->archive;
        const oxv::error step = archive.next_entry(found);
        if (step == oxv::error::skipped_damage) {
            walk_report_ += region_line(archive.damage());
            // A salvaged region is not an entry: found is forced true to walk on, and no index is
            // used up.
            found = true;
            continue;
        }
        // Any other error ends the walk, so no entry behind the damage appears in the tree.
        if (step != oxv::error::none) {
            walk_report_ += "the walk ended early: " + std::string(archive.error_string()) + "\n";
            if (!options_.salvage) walk_report_ += "(--salvage reads on behind the damage)\n";
            break;
        }
        if (!found) break;
        const oxv::entry_header& header = archive.entry();
        // Every entry found takes an index and a slot in shown_paths_, shown or not, so indexes
        // count the same headers that tested_damage and advance count. An omitted entry's slot
        // stays "".
        const std::size_t index = shown_paths_.size();
        shown_paths_.emplace_back();
        std::string path;
        std::string why = refused_name(oxv::extraction_directory::output_name(header, oxv::name_form::stored_path,
                                                                              {options_.names, options_.lower_case}),
                                       path);
        // Support is checked only for an accepted name, so an entry gets one reason, the name's
        // first.
        if (why.empty() && archive.entry_support() != oxv::error::none) why = oxv::message(archive.entry_support());
        if (!why.empty()) {
            note_omitted(header, why);
            continue;
        }
        // The header offset lets advance confirm that a later walk stands on this same header.
        files.push_back({path, {index, archive.entry_offset(), header.original_size, header.stamp}});
    }
    // Every found entry starts as misuse, which means not yet known.
    verdicts_.assign(shown_paths_.size(), oxv::error::misuse);
    place(files);
}

// Nodes are referred to by index, never by reference, so growing nodes_ with emplace_back
// invalidates nothing held here. On a fresh tree, "A/B" makes node 1 for A and node 2 for B, and
// returns 2.
std::size_t archive_index::directory_at(std::string_view path) {
    std::size_t node = 0;
    while (!path.empty()) {
        const std::string name(take_first_name(path));
        const auto found = nodes_[node].children.find(name);
        if (found != nodes_[node].children.end()) {
            node = found->second;
            continue;
        }
        nodes_.emplace_back();
        nodes_[node].children.emplace(name, nodes_.size() - 1);
        node = nodes_.size() - 1;
    }
    return node;
}

// Directories first, so that a file never holds the name of one; then each
// file in the archive's order under its name or the first free NAME;N.
void archive_index::place(const std::vector<candidate>& files) {
    // The first pass makes every parent directory before any leaf exists, so a file can never take
    // a directory's name.
    for (const candidate& file : files) {
        const std::size_t slash = file.path.rfind('/');
        if (slash != std::string::npos) directory_at(std::string_view(file.path).substr(0, slash));
    }
    // Tries the name, then NAME;2, NAME;3, ... until one is free in the parent: with "A.TXT" and
    // "A.TXT;2" taken it returns "A.TXT;3".
    const auto add_leaf = [this](std::size_t parent, const std::string& name, tree_node leaf) {
        std::string shown = name;
        for (int version = 2; nodes_[parent].children.count(shown) != 0; ++version) {
            shown = name + ";" + std::to_string(version);
        }
        nodes_.push_back(std::move(leaf));
        nodes_[parent].children.emplace(shown, nodes_.size() - 1);
        return shown;
    };
    // The reports are placed before any entry, so an entry named like a report becomes NAME;2
    // instead.
    add_leaf(0, std::string(omitted_report_name), tree_node{node_kind::omitted_report, {}, {}});
    add_leaf(0, std::string(damage_report_name), tree_node{node_kind::damage_report, {}, {}});
    // The files are placed in the archive's order, so the earliest entry of a name keeps it.
    for (const candidate& file : files) {
        const std::size_t slash = file.path.rfind('/');
        const std::size_t parent =
            slash == std::string::npos ? 0 : directory_at(std::string_view(file.path).substr(0, slash));
        const std::string shown =
            add_leaf(parent, file.path.substr(slash + 1), tree_node{node_kind::entry, file.entry, {}});
        // Gives, for example, "DOCS/README.TXT;2"; tested_damage names damaged entries by this
        // path.
        shown_paths_[file.entry.index] = (slash == std::string::npos ? "" : file.path.substr(0, slash + 1)) + shown;
    }
}

// "" gives the root. A file's node has no children, so a path that goes on below a file gives
// null.
const tree_node* archive_index::find(std::string_view path) const {
    std::size_t node = 0;
    while (!path.empty()) {
        const auto found = nodes_[node].children.find(take_first_name(path));
        if (found == nodes_[node].children.end()) return nullptr;
        node = found->second;
    }
    return &nodes_[node];
}

// The fresh walk counts entries exactly as build did, skipping salvaged regions, so entry matches
// build's indexes. Entries build did not count and entries that cannot be decoded are not tested,
// and their verdicts stay as they are.
std::string archive_index::tested_damage() {
    std::string report;
    std::unique_ptr<entry_walker> walker = opened_walker();
    for (std::size_t index = 0; walker;) {
        oxv::archive& archive = walker->archive;
        bool found = false;
        const oxv::error step = archive.next_entry(found);
        // The region was already reported by build's walk into walk_report_.
        if (step == oxv::error::skipped_damage) continue;
        if (step != oxv::error::none || !found) break;
        const std::size_t entry = index++;
        if (entry >= shown_paths_.size() || archive.entry_support() != oxv::error::none) continue;
        const std::int64_t offset = archive.entry_offset();
        oxv::crc_check check;
        const oxv::error verdict = archive.test(check);
        set_verdict(entry, verdict);
        if (verdict == oxv::error::none) continue;
        // "" marks an entry left out for its name; entries left out for support were skipped
        // above, so only those are named here by their escaped stored name.
        const std::string& shown = shown_paths_[entry];
        report +=
            "damaged entry " + (shown.empty() ? "(left out) " + escaped_name(archive.entry().stored_name) : shown);
        report += " at " + offset_text(offset) + ": " + oxv::message(verdict) + "\n";
        if (archive.ends_walk(verdict)) {
            report += "the test stopped there: the entries behind it were not tested (--salvage tests on)\n";
            break;
        }
    }
    // The test's findings come first, then the regions and early end that build's walk found.
    return report + walk_report_;
}

// mutex_ is not held while testing: tested_damage calls set_verdict, which locks the same mutex_.
std::string archive_index::damage_report() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (damage_made_) return damage_report_;
    }
    std::string report = tested_damage();
    // Keeps a report that was made from ever being empty.
    if (report.empty()) report = "no damage found\n";
    std::lock_guard<std::mutex> lock(mutex_);
    damage_made_ = true;
    damage_report_ = std::move(report);
    return damage_report_;
}

std::size_t archive_index::damage_report_size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return damage_report_.size();
}

// Steps on until the walker stands on the entry. For index 3 from headers_read 1, it reads three
// headers and stops at 4. Every new header clears touched. Salvaged regions are not counted. The
// result also needs the offset build recorded, so a walk that reached another header at that index
// is refused.
bool archive_index::advance(entry_walker& walker, const shown_entry& entry) const {
    while (walker.headers_read <= entry.index) {
        bool found = false;
        const oxv::error step = walker.archive.next_entry(found);
        if (step == oxv::error::skipped_damage) continue;
        if (step != oxv::error::none || !found) return false;
        ++walker.headers_read;
        walker.touched = false;
    }
    return walker.can_reach(entry.index) && walker.archive.entry_offset() == entry.offset;
}

std::unique_ptr<entry_walker> archive_index::walker_at(const shown_entry& entry) {
    std::unique_ptr<entry_walker> walker;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Among the idle walkers that can still reach the entry, the one with the most headers
        // read has the fewest left to skip.
        auto best = idle_.end();  // the one that walked furthest
        for (auto idle = idle_.begin(); idle != idle_.end(); ++idle) {
            if ((*idle)->can_reach(entry.index) &&
                (best == idle_.end() || (*idle)->headers_read > (*best)->headers_read)) {
                best = idle;
            }
        }
        if (best != idle_.end()) {
            walker = std::move(*best);
            idle_.erase(best);
        }
    }
    // A reused walker that fails is dropped, and a fresh one is opened in its place.
    if (walker && advance(*walker, entry)) return walker;
    // A walk that decoded a damaged entry may have scanned on from another
    // place than the index's walk: a fresh one steps over every entry.
    walker = opened_walker();
    return walker && advance(*walker, entry) ? std::move(walker) : nullptr;
}

void archive_index::give_back(std::unique_ptr<entry_walker> walker) {
    std::lock_guard<std::mutex> lock(mutex_);
    // idle_ holds the oldest first, so erasing begin lets go of the one given back earliest.
    if (idle_.size() >= most_idle_walkers) idle_.erase(idle_.begin());
    idle_.push_back(std::move(walker));
}

// An index past those build counted reads as not yet known.
oxv::error archive_index::verdict(std::size_t entry) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entry < verdicts_.size() ? verdicts_[entry] : oxv::error::misuse;
}

void archive_index::set_verdict(std::size_t entry, oxv::error verdict) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (entry < verdicts_.size()) verdicts_[entry] = verdict;
}
