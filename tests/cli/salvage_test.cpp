// --salvage end to end: damaged archives of every method give back exactly
// the entries whose bytes were untouched, byte for byte, and tell the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "cli_fixtures.hpp"

namespace {

constexpr int entry_count = 8;
// Damage makers read starts[damaged_entry + 1], so this must stay below entry_count; entry 3 has
// healthy entries on both sides.
constexpr int damaged_entry = 3;

// Index 3 gives "F3.BIN"; the digit sits at name[1], where the extraction check reads it back.
std::string entry_name(int index) { return "F" + std::to_string(index) + ".BIN"; }

// Text-like bytes that every method compresses, different for each entry.
std::vector<std::uint8_t> entry_data(int index) {
    // Twelve words, so state % 12 picks each word.
    static const char* const words[] = {"salvage ", "floppy ", "sector ", "tape ", "header ", "entry ",
                                        "window ",  "code ",   "the ",    "of ",   "and ",    "\n"};
    // Each index gets its own nonzero seed, so every entry's text differs. Xorshift steps never
    // turn a nonzero state into zero, so the word sequence never sticks.
    std::uint32_t state = 2463534242u + std::uint32_t(index) * 977u;
    std::string text;
    // Entries grow with their index: F0 has at least 2500 bytes and F3 at least 2800. The last
    // word may overshoot by up to eight bytes.
    while (text.size() < 2500 + 300 * std::size_t(index)) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        text += words[state % std::size(words)];
    }
    return bytes_of(text);
}

// All eight entries share one method, so each damage kind is tried once per method. stored_entry
// supplies the name and header fields, and the text then replaces its empty data.
archive_spec sample_archive(std::uint8_t method) {
    std::vector<entry_spec> entries;
    for (int i = 0; i < entry_count; ++i) {
        entry_spec entry = stored_entry(entry_name(i), "");
        entry.data = entry_data(i);
        entry.method = method;
        entries.push_back(entry);
    }
    return archive_of(entries);
}

// Where each entry's header starts, and where the last one's data end.
std::vector<std::size_t> entry_starts(const archive_spec& layout) {
    // The first entry record follows the leading bytes and the main header record, which is built
    // with no data.
    std::size_t at = layout.leading_bytes.size() + build_header_record(layout.main_header, {}).size();
    std::vector<std::size_t> starts;
    for (const entry_spec& entry : layout.entries) {
        starts.push_back(at);
        // The header record is sized with the encoded data, so compressed entries step by their
        // encoded length, not by their raw text.
        const std::vector<std::uint8_t> data = encode_entry_data(entry);
        at += build_header_record(entry, data).size() + data.size();
    }
    // The end of the last entry's data is pushed as well, so starts has one more item than there
    // are entries. starts[i + 1] is where entry i ends; the end marker is not counted.
    starts.push_back(at);
    return starts;
}

// A kind of damage: the damaged archive, and the range of the original's
// bytes it touched ([first, last), empty when no entry's bytes were).
struct damage {
    // The damaged archive, which may be longer or shorter than the original after inserts, deletes
    // or cuts.
    std::vector<std::uint8_t> bytes;
    // first and last are offsets in the original layout. The pair {0, 0} counts as touching no
    // entry.
    std::size_t first = 0;
    std::size_t last = 0;
};

using damage_maker = damage (*)(std::vector<std::uint8_t> archive, const std::vector<std::size_t>& starts);

// The midpoint of entry index's whole record, header included. For starts of 1000 and 3000 it
// gives 2000.
std::size_t middle_of(const std::vector<std::size_t>& starts, int index) {
    return (starts[std::size_t(index)] + starts[std::size_t(index) + 1]) / 2;
}

damage flipped_data_bit(std::vector<std::uint8_t> archive, const std::vector<std::size_t>& starts) {
    const std::size_t at = middle_of(starts, damaged_entry);
    // A single bit flip, so the reported range is the one byte [at, at + 1), inside entry 3 alone.
    archive[at] ^= 0x10;
    return {archive, at, at + 1};
}

// A bit of the stored name, inside the header's CRC.
damage flipped_header_bit(std::vector<std::uint8_t> archive, const std::vector<std::size_t>& starts) {
    // The basic header begins 4 bytes into the record, and the name begins 30 bytes into it; +1
    // picks the name's second byte. For "F3.BIN" that is '3', which becomes '2'. Only the header
    // CRC keeps this from reading as a second F2.BIN.
    const std::size_t at = starts[damaged_entry] + 4 + 30 + 1;
    archive[at] ^= 0x01;
    return {archive, at, at + 1};
}

// The 512-byte sector holding the next entry's header start.
damage zeroed_sector(std::vector<std::uint8_t> archive, const std::vector<std::size_t>& starts) {
    // The 512-aligned sector that holds entry 4's header start. For example, a start at 11000
    // zeroes bytes 10752 to 11264. That sector can also cover the tail of entry 3, and the overlap
    // test then counts both entries as touched.
    const std::size_t first = starts[damaged_entry + 1] / 512 * 512;
    // Clamped in case the archive ends inside that sector.
    const std::size_t last = std::min(first + 512, archive.size());
    std::fill(archive.begin() + std::ptrdiff_t(first), archive.begin() + std::ptrdiff_t(last), 0);
    return {archive, first, last};
}

damage inserted_bytes(std::vector<std::uint8_t> archive, const std::vector<std::size_t>& starts) {
    const std::size_t at = middle_of(starts, damaged_entry);
    // Thirty-seven 0x5A bytes are inserted. Only the one original position is counted as touched,
    // yet every later offset moves by 37, so salvage must find the following headers again.
    archive.insert(archive.begin() + std::ptrdiff_t(at), 37, 0x5A);
    return {archive, at, at + 1};
}

damage deleted_bytes(std::vector<std::uint8_t> archive, const std::vector<std::size_t>& starts) {
    const std::size_t at = middle_of(starts, damaged_entry);
    // The 41 removed bytes are the touched range; entries after them move 41 bytes earlier.
    archive.erase(archive.begin() + std::ptrdiff_t(at), archive.begin() + std::ptrdiff_t(at + 41));
    return {archive, at, at + 41};
}

damage cut_short(std::vector<std::uint8_t> archive, const std::vector<std::size_t>& starts) {
    // The archive is cut in the middle of entry 5, with a fixed index and not damaged_entry. The
    // range reaches the original end, so F5, F6, F7 and the end marker are all lost.
    const std::size_t at = middle_of(starts, 5);
    const std::size_t size = archive.size();
    archive.resize(at);
    return {archive, at, size};
}

// A bit of the archive's name: the main header fails its CRC.
damage damaged_main_header(std::vector<std::uint8_t> archive, const std::vector<std::size_t>&) {
    // Only the main header is hit, so the empty range leaves every entry untouched, yet the run
    // must still report an error.
    archive[4 + 30 + 2] ^= 0x04;
    return {archive, 0, 0};
}

// More junk than the leading-bytes limit, markers among it.
damage long_prefix(std::vector<std::uint8_t> archive, const std::vector<std::size_t>&) {
    // Every seventh byte starts the pair 0x60, 0xEA; the other bytes are the low byte of i. The
    // {0, 0} range holds because starts were computed without this prefix, so all eight entries
    // must still be found behind it.
    std::vector<std::uint8_t> junk(30000);
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = std::uint8_t(i % 7 == 0 ? 0x60 : i % 7 == 1 ? 0xEA : i);
    junk.insert(junk.end(), archive.begin(), archive.end());
    return {junk, 0, 0};
}

// The size of the damaged entry's first extended header, behind its basic
// header's CRC: a reader that believed it would read on for 61,680 bytes,
// past the end of the archive.
damage damaged_extended_size(std::vector<std::uint8_t> archive, const std::vector<std::size_t>& starts) {
    const std::size_t record = starts[damaged_entry];
    // A little-endian 16-bit basic header size, read from record bytes 2 and 3.
    const std::size_t basic = archive[record + 2] | std::size_t(archive[record + 3]) << 8;
    // This skips the 4 bytes before the basic header, the basic header itself and the 4 bytes of
    // its CRC, landing on the first extended header's size.
    const std::size_t at = record + 4 + basic + 4;
    // 0xF0F0 is the 61,680 bytes named above.
    archive[at] = archive[at + 1] = 0xF0;
    return {archive, at, at + 2};
}

// The names of the entries that `t` found CRC OK.
std::set<std::string> entries_ok(const std::string& output) {
    std::set<std::string> names;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // "Testing " is 8 characters; the next whitespace-separated word is the entry name. Lines
        // with any other verdict are left out, so a damaged entry never lands in the set.
        if (line.starts_with("Testing ") && line.ends_with("CRC OK")) {
            std::istringstream words(line.substr(8));
            std::string name;
            words >> name;
            names.insert(name);
        }
    }
    return names;
}

TEST(salvage, every_untouched_entry_comes_back_under_each_damage_and_method) {
    const struct {
        const char* kind;
        damage_maker make;
    } kinds[] = {
        {"flipped data bit", flipped_data_bit},
        {"flipped header bit", flipped_header_bit},
        {"zeroed sector", zeroed_sector},
        {"inserted bytes", inserted_bytes},
        {"deleted bytes", deleted_bytes},
        {"cut short", cut_short},
        {"damaged main header", damaged_main_header},
        {"long prefix", long_prefix},
        {"damaged extended header size", damaged_extended_size},
    };
    // Methods 0 through 4 inclusive; each builds its own layout and offsets.
    for (std::uint8_t method = 0; method <= 4; ++method) {
        const archive_spec layout = sample_archive(method);
        const std::vector<std::size_t> starts = entry_starts(layout);
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.kind) + ", method " + std::to_string(method));
            // A fresh archive is built for each kind, because each maker takes it by value and
            // alters it.
            const damage damaged = kind.make(build_archive(layout), starts);
            std::set<std::string> untouched;
            for (int i = 0; i < entry_count; ++i) {
                // Half-open overlap of [first, last) with entry i's record [starts[i], starts[i +
                // 1]). A flip at 5000 touches only the entry whose record holds byte 5000; an
                // empty range touches none.
                const bool touched =
                    damaged.first < starts[std::size_t(i) + 1] && starts[std::size_t(i)] < damaged.last;
                if (!touched) untouched.insert(entry_name(i));
            }
            scratch_directory scratch;
            // run_on leaves the bytes in scratch as arc.oxv, and the later runs below read that
            // file.
            const cli_result tested = run_on(scratch, damaged.bytes, {"--salvage", "-q", "t", "arc.oxv"});
            // Set equality fails both when a damaged entry is reported CRC OK and when an
            // untouched entry is lost.
            EXPECT_EQ(entries_ok(tested.output), untouched) << tested.output;
            EXPECT_EQ(tested.status, 1);  // every kind damages something
            // The same bytes through a pipe, which cannot seek, read the same.
            const cli_result piped =
                run_oxvex(scratch.path, {"--salvage", "-q", "t", "-"}, {.piped_input = damaged.bytes});
            EXPECT_EQ(piped.output, tested.output);
            EXPECT_EQ(piped.status, tested.status);

            // -C needs an existing directory, so "out" is created first.
            std::filesystem::create_directory(scratch.path + "/out");
            const cli_result extracted = run_oxvex(scratch.path, {"--salvage", "-q", "-C", "out", "x", "arc.oxv"});
            EXPECT_EQ(extracted.status, 1);
            for (const std::string& name : untouched) {
                // Each untouched entry must come back byte for byte; name[1] - '0' recovers its
                // index.
                EXPECT_EQ(read_file(scratch.path + "/out/" + name), entry_data(name[1] - '0')) << name;
            }
        }
    }
}

// Through a pipe, salvage goes back over bytes far behind the damage as in a
// file: here the damage lies inside an entry larger than any buffer, and the
// scan for the next header starts at that entry's data. Every line and file
// is the same.
TEST(salvage, a_pipe_is_read_as_the_file_behind_damage_in_a_large_entry) {
    // Only stored (0) and method 4 are tried here.
    for (const std::uint8_t method : {0, 4}) {
        SCOPED_TRACE("method " + std::to_string(method));
        entry_spec large = stored_entry("LARGE.BIN", "");
        // Entry texts are appended in turn until the entry holds at least 300000 bytes.
        for (int i = 0; large.data.size() < 300000; ++i) {
            const std::vector<std::uint8_t> piece = entry_data(i % 8);
            large.data.insert(large.data.end(), piece.begin(), piece.end());
        }
        large.method = method;
        archive_spec layout = archive_of({stored_entry("A.TXT", "one"), large, stored_entry("C.TXT", "three")});
        const std::vector<std::size_t> starts = entry_starts(layout);
        std::vector<std::uint8_t> archive = build_archive(layout);
        // The 1000 bytes removed here sit far from either header, so recovery has to scan from the
        // large entry's data onward.
        const std::size_t at = (starts[1] + starts[2]) / 2;  // deep inside the large entry's data
        archive.erase(archive.begin() + std::ptrdiff_t(at), archive.begin() + std::ptrdiff_t(at + 1000));
        scratch_directory scratch;
        std::filesystem::create_directories(scratch.path + "/file");
        std::filesystem::create_directories(scratch.path + "/pipe");
        const cli_result from_file = run_on(scratch, archive, {"--salvage", "-q", "-C", "file", "x", "arc.oxv"});
        const cli_result from_pipe =
            run_oxvex(scratch.path, {"--salvage", "-q", "-C", "pipe", "x", "-"}, {.piped_input = archive});
        EXPECT_EQ(from_pipe.output, from_file.output);
        EXPECT_EQ(from_pipe.status, from_file.status);
        // C.TXT, whose header comes after the damage, must still be found.
        EXPECT_NE(from_file.output.find("C.TXT                      CRC OK"), std::string::npos) << from_file.output;
        for (const char* name : {"A.TXT", "C.TXT"}) {
            // LARGE.BIN is left out of the comparison; only the two small files are compared
            // between the two runs.
            EXPECT_EQ(read_file(scratch.path + "/pipe/" + name), read_file(scratch.path + "/file/" + name)) << name;
        }
    }
}

// Three stored entries; the middle one's header fails its CRC when asked.
archive_spec three_entries(bool damaged_header) {
    archive_spec layout = archive_of(
        {stored_entry("A.TXT", "one"), stored_entry("B.TXT", "two two"), stored_entry("C.TXT", "three three three")});
    // A fixed wrong header CRC; the layout and offsets stay as in the intact archive.
    if (damaged_header) layout.entries[1].header_crc = 0x12345678;
    return layout;
}

// A line of T or E, its name in the column of 25.
std::string entry_line(const std::string& verb, const std::string& name, const std::string& verdict) {
    // The verb is padded to 11 columns and the name to 25 plus 2, so names may have at most 27
    // characters. For example, "Testing" gets 4 spaces and "A.TXT" gets 22.
    return verb + std::string(11 - verb.size(), ' ') + name + std::string(25 - name.size() + 2, ' ') + verdict + "\n";
}

std::string skipping_line(std::size_t length, std::size_t offset, const std::string& reason) {
    return "Skipping   " + std::to_string(length) + " bytes from offset " + std::to_string(offset) + ": " + reason +
           "\n";
}

// An archive of stored entries named as given, under its own name.
archive_spec named_layout(const std::string& name, const std::vector<std::string>& entries) {
    // archive_of({}) starts with no entries; each added entry holds "data of " and its name.
    archive_spec layout = archive_of({});
    layout.main_header.name = name;
    for (const std::string& entry : entries) layout.entries.push_back(stored_entry(entry, "data of " + entry));
    return layout;
}

std::vector<std::uint8_t> named_archive(const std::string& name, const std::vector<std::string>& entries) {
    return build_archive(named_layout(name, entries));
}

std::vector<std::uint8_t> joined(std::vector<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::string further_line(std::size_t offset, const std::string& name) {
    return "Further archive at offset " + std::to_string(offset) + ": " + name + "\n";
}

// Archives joined end to end, and one stored in an entry whose header was
// lost: under --salvage each further archive is told and read on, and its
// end marker ends only it; padding behind an end marker is no error. Without
// --salvage the walk ends at the first end marker, as designed.
TEST(salvage, joined_and_nested_archives_are_read_on) {
    const std::vector<std::uint8_t> a = named_archive("A.OXV", {"A1.TXT", "A2.TXT"});
    const std::vector<std::uint8_t> b = named_archive("B.OXV", {"B1.TXT"});
    const std::vector<std::uint8_t> c = named_archive("C.OXV", {"C1.TXT"});
    // There are 1 to 128 bytes of 0x1A, so A plus padding fills a whole number of 128-byte blocks.
    // Padding is never empty: a multiple of 128 gets a full 128.
    const std::vector<std::uint8_t> padding(128 - a.size() % 128, 0x1A);
    std::vector<std::uint8_t> b_headless = b;
    // A bit in B's main header, so B is found only by its entry header.
    b_headless[4 + 30 + 1] ^= 0x01;  // B's main header fails its CRC
    entry_spec inner = stored_entry("INNER.OXV", "");
    inner.data = named_archive("IN.OXV", {"I1.TXT", "I2.TXT"});
    archive_spec outer = archive_of({stored_entry("O1.TXT", "one"), inner, stored_entry("O3.TXT", "three")});
    // Offsets are taken before the header CRC changes; the CRC value does not change the layout.
    const std::vector<std::size_t> starts = entry_starts(outer);
    const std::vector<std::uint8_t> nested_intact = build_archive(outer);
    outer.entries[1].header_crc = 0x12345678;
    const std::vector<std::uint8_t> nested_damaged = build_archive(outer);
    // Stored data ends at starts[2], so IN.OXV begins inner.data.size() bytes before it.
    const std::size_t inner_data = starts[2] - inner.data.size();
    const auto ok = [](const std::string& name) { return entry_line("Testing", name, "CRC OK"); };
    const std::string a_lines = ok("A1.TXT") + ok("A2.TXT");
    const struct {
        const char* what;
        std::vector<std::uint8_t> archive;
        std::string output;
        int status;
    } cases[] = {
        {"two joined", joined({a, b}), a_lines + further_line(a.size(), "B.OXV") + ok("B1.TXT") + "    3 file(s)\n", 0},
        {"three joined", joined({a, b, c}),
         a_lines + further_line(a.size(), "B.OXV") + ok("B1.TXT") + further_line(a.size() + b.size(), "C.OXV") +
             ok("C1.TXT") + "    4 file(s)\n",
         0},
        {"joined behind padding", joined({a, padding, b}),
         a_lines + further_line(a.size() + padding.size(), "B.OXV") + ok("B1.TXT") + "    3 file(s)\n", 0},
        {"padding alone", joined({a, padding, std::vector<std::uint8_t>(300, 0)}), a_lines + "    2 file(s)\n", 0},
        {"joined, the second's main header lost", joined({a, b_headless}),
         a_lines + skipping_line(entry_starts(named_layout("B.OXV", {"B1.TXT"}))[0], a.size(),
                                 "no main header in its place") +
             ok("B1.TXT") +
             "    3 file(s)\n" + fatal_text("Found     1 error(s)!"),
         1},
        {"stored inside, its header lost", nested_damaged,
         ok("O1.TXT") + skipping_line(inner_data - starts[1], starts[1], "Header CRC error!") +
             further_line(inner_data, "IN.OXV") + ok("I1.TXT") + ok("I2.TXT") + ok("O3.TXT") + "    4 file(s)\n" +
             fatal_text("Found     1 error(s)!"),
         1},
        {"stored inside, intact", nested_intact, ok("O1.TXT") + ok("INNER.OXV") + ok("O3.TXT") + "    3 file(s)\n", 0},
    };
    // Salvage reads on past each end marker. In the nested case, IN.OXV's marker must not end the
    // outer walk, so O3.TXT still follows. That gives 4 files: O1, I1, I2 and O3.
    for (const auto& c : cases) {
        scratch_directory scratch;
        const cli_result salvaged = run_on(scratch, c.archive, {"--salvage", "-q", "t", "arc.oxv"});
        EXPECT_EQ(salvaged.output, c.output) << c.what;
        EXPECT_EQ(salvaged.status, c.status) << c.what;
    }
    scratch_directory scratch;
    // Without --salvage, B behind A is never reached, and the run still succeeds.
    const cli_result plain = run_on(scratch, joined({a, b}), {"-q", "t", "arc.oxv"});
    EXPECT_EQ(plain.output, a_lines + "    2 file(s)\n");
    EXPECT_EQ(plain.status, 0);
    // This reuses the arc.oxv that run_on just wrote, with A and B joined. B appears under
    // further_archives with the two entries of A before it.
    const cli_result json = run_oxvex(scratch.path, {"--salvage", "--json", "l", "arc.oxv"});
    const std::string further = "\"further_archives\": [\n    {\"offset\": " + std::to_string(a.size()) +
                                ", \"name\": \"B.OXV\", \"date\": \"1995-03-12T10:20:30\", \"comment\": \"\", "
                                "\"entries_before\": 2}\n  ],";
    EXPECT_NE(json.output.find(further), std::string::npos) << json.output;
    EXPECT_NE(json.output.find("\"damage\": [],"), std::string::npos) << json.output;
}

TEST(salvage, lines_tell_each_region_and_the_count_of_errors) {
    const archive_spec layout = three_entries(true);
    const std::vector<std::size_t> starts = entry_starts(layout);
    const std::vector<std::uint8_t> archive = build_archive(layout);
    std::vector<std::uint8_t> cut = archive;
    // C.TXT holds 17 bytes, so 5 of them are lost and its end marker goes with them.
    cut.resize(starts[3] - 5);  // inside C.TXT's data
    // B's whole record, header and data, is skipped as one region.
    const std::string region = skipping_line(starts[2] - starts[1], starts[1], "Header CRC error!");
    const std::string a_ok = entry_line("Testing", "A.TXT", "CRC OK");
    const std::string c_ok = entry_line("Testing", "C.TXT", "CRC OK");
    const struct {
        const char* what;
        std::vector<std::uint8_t> archive;
        std::string output;
    } cases[] = {
        {"header", archive, a_ok + region + c_ok + "    2 file(s)\n" + fatal_text("Found     1 error(s)!")},
        {"header and cut", cut,
         a_ok + region + entry_line("Testing", "C.TXT", "Can't read file or unexpected end of file") +
             skipping_line(0, cut.size(), "archive cut short") + "    2 file(s)\n" +
             fatal_text("Found     3 error(s)!")},
        {"end marker lost", std::vector<std::uint8_t>(archive.begin(), archive.end() - 2),
         a_ok + region + c_ok + skipping_line(2, archive.size() - 4, "archive cut short") + "    2 file(s)\n" +
             fatal_text("Found     2 error(s)!")},
    };
    // Every case fails, even though A and C are read.
    for (const auto& c : cases) {
        scratch_directory scratch;
        const cli_result result = run_on(scratch, c.archive, {"--salvage", "-q", "t", "arc.oxv"});
        EXPECT_EQ(result.output, c.output) << c.what;
        EXPECT_EQ(result.status, 1) << c.what;
    }
}

// A run that damage ended without the option keeps its designed lines and
// suggests the option on standard error; CRC errors alone, which it cannot
// mend, and a run with it, suggest nothing.
TEST(salvage, a_run_ended_by_damage_suggests_it) {
    const std::string hint = "oxvex: the archive is damaged; --salvage may recover more of it\n";
    archive_spec wrong_crc_then_header = three_entries(true);
    // A's data CRC is wrong and its header is sound.
    wrong_crc_then_header.entries[0].file_crc = 7;
    archive_spec wrong_crc = three_entries(false);
    wrong_crc.entries[0].file_crc = 7;
    std::vector<std::uint8_t> cut = build_archive(three_entries(false));
    // Ten bytes short: the end marker and part of C.TXT's data are gone.
    cut.resize(cut.size() - 10);  // inside C.TXT's data
    // The designed lines, spinner frames included.
    const std::string a_ok = entry_line("Testing", "A.TXT", spinner_frames(0, 2) + "CRC OK");
    const std::string a_wrong = entry_line("Testing", "A.TXT", spinner_frames(0, 2) + "CRC error!");
    const struct {
        const char* what;
        std::vector<std::uint8_t> archive;
        std::vector<std::string> arguments;
        std::string output;
        std::string errors;
    } cases[] = {
        {"header", build_archive(three_entries(true)), {"t", "arc"}, a_ok + fatal_text("Header CRC error!"), hint},
        {"CRC error, then header", build_archive(wrong_crc_then_header), {"t", "arc"},
         a_wrong + fatal_text("Header CRC error!"), hint},
        {"cut", cut, {"t", "arc"},
         a_ok + entry_line("Testing", "B.TXT", spinner_frames(2, 2) + "CRC OK") + "Testing    C.TXT                      " +
             spinner_frames(0, 1) + fatal_text("Can't read file or unexpected end of file"),
         hint},
        {"listed", build_archive(three_entries(true)), {"arc"}, "", hint},
        {"CRC error alone", build_archive(wrong_crc), {"t", "arc"}, "", ""},
        {"salvaged", build_archive(three_entries(true)), {"--salvage", "t", "arc"}, "", ""},
    };
    for (const auto& c : cases) {
        scratch_directory scratch;
        const cli_result result = run_on(scratch, c.archive, c.arguments);
        // An empty output means only the error text and status are checked.
        if (!c.output.empty()) {  // the designed lines, where the case names them
            EXPECT_EQ(result.output, c.output) << c.what;
        }
        EXPECT_EQ(result.errors, c.errors) << c.what;
        // Every case fails, including those that give no hint.
        EXPECT_EQ(result.status, 1) << c.what;
    }
}

TEST(salvage, an_intact_archive_reads_as_without_it) {
    scratch_directory scratch;
    const std::vector<std::uint8_t> archive = build_archive(three_entries(false));
    for (const char* command : {"l", "t"}) {
        // run_on rewrites arc.oxv on each pass, and the salvage run then reads that same file.
        const cli_result plain = run_on(scratch, archive, {"-q", command, "arc.oxv"});
        const cli_result salvaged = run_oxvex(scratch.path, {"--salvage", "-q", command, "arc.oxv"});
        EXPECT_EQ(salvaged.output, plain.output) << command;
        EXPECT_EQ(salvaged.status, 0) << command;
    }
}

TEST(salvage, the_json_listing_gives_every_region) {
    const archive_spec layout = three_entries(true);
    const std::vector<std::size_t> starts = entry_starts(layout);
    scratch_directory scratch;
    const cli_result result = run_on(scratch, build_archive(layout), {"--salvage", "--json", "l", "arc.oxv"});
    // The region starts at B's record, spans it wholly and stops before C, so reaches_end is
    // false.
    const std::string damage = "\"damage\": [\n    {\"offset\": " + std::to_string(starts[1]) +
                               ", \"length\": " + std::to_string(starts[2] - starts[1]) +
                               ", \"reason\": \"Header CRC error!\", \"reaches_end\": false}\n  ],";
    EXPECT_NE(result.output.find(damage), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\"C.TXT\""), std::string::npos);
    // B.TXT, whose header was lost, must not be listed at all.
    EXPECT_EQ(result.output.find("\"B.TXT\""), std::string::npos);
    EXPECT_EQ(result.status, 1);
    const cli_result intact =
        run_on(scratch, build_archive(three_entries(false)), {"--salvage", "--json", "l", "arc.oxv"});
    EXPECT_NE(intact.output.find("\"damage\": [],"), std::string::npos) << intact.output;
    EXPECT_EQ(intact.status, 0);
}

TEST(salvage, keep_partial_keeps_the_bytes_before_the_damage) {
    scratch_directory scratch;
    const archive_spec layout = three_entries(false);
    std::vector<std::uint8_t> archive = build_archive(layout);
    const std::size_t data_end = entry_starts(layout)[3];
    // C.TXT's 17 bytes lose 6, which leaves the 11 bytes "three three".
    archive.resize(data_end - 6);  // C.TXT loses its last 6 bytes
    write_file(scratch.path + "/arc.oxv", archive);
    const std::string partial = "three three";
    const struct {
        std::vector<std::string> options;
        bool kept;
        std::string line;
    } cases[] = {
        {{"--salvage", "--keep-partial"},
         true,
         entry_line("Extracting", "C.TXT", "Can't read file or unexpected end of file, partial file kept")},
        {{"--salvage"}, false, entry_line("Extracting", "C.TXT", "Can't read file or unexpected end of file")},
    };
    for (const auto& c : cases) {
        // Earlier extractions are removed, so each case judges only its own output.
        std::filesystem::remove(scratch.path + "/C.TXT");
        std::filesystem::remove(scratch.path + "/A.TXT");
        std::filesystem::remove(scratch.path + "/B.TXT");
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-q", "e", "arc.oxv"});
        const cli_result result = run_oxvex(scratch.path, arguments);
        EXPECT_NE(result.output.find(c.line), std::string::npos) << result.output;
        EXPECT_EQ(result.status, 1);
        // Without --keep-partial, the partial file must not remain.
        EXPECT_EQ(std::filesystem::exists(scratch.path + "/C.TXT"), c.kept);
        if (c.kept) {
            EXPECT_EQ(read_file(scratch.path + "/C.TXT"), bytes_of(partial));
        }
    }
    // --keep-partial without --salvage is refused with status 1.
    const cli_result alone = run_oxvex(scratch.path, {"--keep-partial", "e", "arc.oxv"});
    EXPECT_EQ(alone.status, 1);
    EXPECT_NE(alone.errors.find("--keep-partial goes with --salvage"), std::string::npos) << alone.errors;
}

}  // namespace
