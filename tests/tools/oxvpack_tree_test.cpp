// oxvpack on directory trees: what it packs passes `oxvex t` and comes back
// from `oxvex x -p` as the same tree (contents, dates, read-only bits); what
// it refuses leaves nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/cli_harness.hpp"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

struct pack_result {
    int status = -1;
    std::string output;
    std::string errors;
};

// Reads and removes a file made by mkstemp.
std::string take_text(const std::string& path) {
    const bytes text = read_file(path);
    fs::remove(path);
    return std::string(text.begin(), text.end());
}

pack_result run_oxvpack(const std::string& directory, const std::string& arguments) {
    char output[] = "/tmp/oxvpack-output-XXXXXX";
    char errors[] = "/tmp/oxvpack-errors-XXXXXX";
    close(mkstemp(output));
    close(mkstemp(errors));
    const std::string command =
        "cd '" + directory + "' && " OXVPACK_BINARY " " + arguments + " >'" + output + "' 2>'" + errors + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, take_text(output), take_text(errors)};
}

std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return std::mktime(&fields);
}

void set_time(const std::string& path, std::time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Compressible but not trivial: runs of a pseudo-random walk over a small
// alphabet, long enough for several blocks.
bytes binary_data(std::size_t size) {
    bytes data(size);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        data[i] = (state >> 16) % 7 == 0 ? std::uint8_t(state >> 24) : std::uint8_t(i / 64);
    }
    return data;
}

bytes text_data(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
    return bytes(text.begin(), text.end());
}

// What the round trip must keep of each file, by its path below the root.
struct file_facts {
    bytes contents;
    std::time_t time;
    bool writable;
    bool operator==(const file_facts&) const = default;
};

std::map<std::string, file_facts> facts_below(const std::string& root) {
    std::map<std::string, file_facts> facts;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        struct stat info;
        stat(entry.path().c_str(), &info);
        facts[fs::relative(entry.path(), root).string()] = {read_file(entry.path()), info.st_mtime,
                                                            (info.st_mode & S_IWUSR) != 0};
    }
    return facts;
}

// The tree: nested folders, an empty file, a read-only file, text and binary
// files, dated on even seconds (the archive keeps two-second steps).
void make_tree(const std::string& root) {
    fs::create_directories(root + "/bin/deep/deeper");
    fs::create_directories(root + "/text/notes");
    write_file(root + "/bin/data.bin", binary_data(300000));
    write_file(root + "/bin/deep/deeper/empty", {});
    write_file(root + "/bin/deep/small.bin", {0x00, 0xFF, 0x80, 0x7F});
    write_file(root + "/text/readme.txt", text_data(3000));
    write_file(root + "/text/notes/locked.txt", text_data(5));
    chmod((root + "/text/notes/locked.txt").c_str(), 0444);
    int second = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) set_time(entry.path(), local_time(2001, 2, 3, 4, 5, second += 2));
}

// Every method and the ends of the level range give back the same tree.
TEST(oxvpack_tree, packed_tree_comes_back_whole) {
    for (const char* effort : {"-m 0", "-1", "", "-9 -m 2", "-1 -m 4", "-9 -m 4"}) {
        SCOPED_TRACE(effort);
        scratch_directory scratch;
        make_tree(scratch.path + "/tree");
        const std::string options = effort;
        const pack_result packed = run_oxvpack(scratch.path + "/tree", options + " ../arc.oxv -b bin -t text");
        ASSERT_EQ(packed.status, 0) << packed.errors;
        EXPECT_EQ(packed.errors, "");
        const cli_result tested = run_oxvex(scratch.path, {"-q", "t", "arc.oxv"});
        EXPECT_EQ(tested.status, 0) << tested.output;
        EXPECT_NE(tested.output.find("    5 file(s)"), std::string::npos) << tested.output;
        fs::create_directory(scratch.path + "/out");
        const cli_result extracted = run_oxvex(scratch.path, {"-q", "-C", "out", "-p", "x", "arc.oxv"});
        EXPECT_EQ(extracted.status, 0) << extracted.output;
        EXPECT_TRUE(facts_below(scratch.path + "/tree") == facts_below(scratch.path + "/out"));
    }
}

// The same tree written to standard output, found through -C, named by an
// absolute path or named twice: each comes back whole from `oxvex x -p`,
// below the stored path the case gives, with the warnings the case names.
TEST(oxvpack_tree, other_ways_to_name_the_tree_and_the_archive) {
    scratch_directory scratch;
    make_tree(scratch.path + "/tree");
    const std::string absolute_tree = fs::canonical(scratch.path).string() + "/tree";
    const struct {
        std::string arguments;
        std::string stored_below;  // where the tree comes back, below the extraction's root
        std::string warning;
    } cases[] = {
        {"- tree", "tree", ""},
        {"-C tree arc.oxv .", "", ""},
        {"-C tree arc.oxv bin text", "", ""},
        {"arc.oxv " + absolute_tree, absolute_tree.substr(1), "oxvpack: removing leading '/' from stored names\n"},
        {"arc.oxv tree tree/bin", "tree",
         "oxvpack: tree/bin/data.bin: its stored name was packed already, passed over\n"
         "oxvpack: tree/bin/deep/deeper/empty: its stored name was packed already, passed over\n"
         "oxvpack: tree/bin/deep/small.bin: its stored name was packed already, passed over\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        fs::remove_all(scratch.path + "/out");
        fs::remove(scratch.path + "/arc.oxv");
        const pack_result packed = run_oxvpack(scratch.path, c.arguments);
        ASSERT_EQ(packed.status, 0) << packed.errors;
        EXPECT_EQ(packed.errors, c.warning);
        if (c.arguments.front() == '-' && c.arguments[1] == ' ') {
            write_file(scratch.path + "/arc.oxv", bytes(packed.output.begin(), packed.output.end()));
        }
        fs::create_directory(scratch.path + "/out");
        const cli_result extracted = run_oxvex(scratch.path, {"-q", "-C", "out", "-p", "x", "arc.oxv"});
        EXPECT_EQ(extracted.status, 0) << extracted.output;
        EXPECT_TRUE(facts_below(scratch.path + "/tree") == facts_below(scratch.path + "/out/" + c.stored_below));
    }
}

// -v names each file packed: on standard output, or on standard error when
// the archive goes to standard output.
TEST(oxvpack_tree, verbose_names_each_file_packed) {
    scratch_directory scratch;
    fs::create_directories(scratch.path + "/tree/sub");
    write_file(scratch.path + "/tree/sub/b", {'b'});
    write_file(scratch.path + "/tree/a", {'a'});
    const pack_result to_file = run_oxvpack(scratch.path, "-v arc.oxv tree");
    EXPECT_EQ(to_file.status, 0);
    EXPECT_EQ(to_file.output, "tree/a\ntree/sub/b\n");
    EXPECT_EQ(to_file.errors, "");
    const pack_result to_pipe = run_oxvpack(scratch.path, "-C tree -v - sub");
    EXPECT_EQ(to_pipe.status, 0);
    EXPECT_EQ(to_pipe.errors, "tree/sub/b\n");
    EXPECT_EQ(to_pipe.output.rfind("\x60\xEA", 0), 0u);
}

bytes noise(std::size_t size) {
    bytes data(size);
    std::uint64_t state = 88172645463325252u;
    for (std::uint8_t& byte : data) {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        byte = std::uint8_t(state);
    }
    return data;
}

// Files larger than the pieces a file is read and coded in come back whole: a
// compressible one over two pieces, an incompressible one that is coded, then
// read again and stored, and one stored whose bytes outgrow what waits in
// memory.
TEST(oxvpack_tree, large_files_are_coded_piece_by_piece) {
    const struct {
        const char* effort;
        std::vector<std::pair<const char*, bytes>> files;
    } cases[] = {
        {"-1 -m 1", {{"data.bin", binary_data(std::size_t(5) << 20)}, {"noise.bin", noise(100000)}}},
        {"-1 -m 4", {{"data.bin", binary_data(std::size_t(5) << 20)}, {"noise.bin", noise(100000)}}},
        {"-m 0", {{"noise.bin", noise(std::size_t(17) << 20)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.effort);
        scratch_directory scratch;
        fs::create_directories(scratch.path + "/tree");
        for (const auto& [name, data] : c.files) {
            write_file(scratch.path + "/tree/" + name, data);
            set_time(scratch.path + "/tree/" + name, local_time(2001, 2, 3, 4, 5, 6));
        }
        const pack_result packed = run_oxvpack(scratch.path + "/tree", std::string(c.effort) + " ../arc.oxv .");
        ASSERT_EQ(packed.status, 0) << packed.errors;
        EXPECT_EQ(packed.errors, "");
        fs::create_directory(scratch.path + "/out");
        const cli_result extracted = run_oxvex(scratch.path, {"-q", "-C", "out", "x", "arc.oxv"});
        EXPECT_EQ(extracted.status, 0) << extracted.output;
        EXPECT_TRUE(facts_below(scratch.path + "/tree") == facts_below(scratch.path + "/out"));
    }
}

// Odd seconds are dropped; the same tree and stamp give the same bytes.
TEST(oxvpack_tree, dates_round_down_and_archives_repeat) {
    scratch_directory scratch;
    fs::create_directories(scratch.path + "/tree/b");
    for (const char* name : {"tree/b/z", "tree/b/a", "tree/c", "tree/a"}) write_file(scratch.path + "/" + name, {'x'});
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path + "/tree"))
        if (entry.is_regular_file()) set_time(entry.path(), local_time(1999, 12, 31, 23, 59, 59));
    fs::create_directories(scratch.path + "/again");
    ASSERT_EQ(run_oxvpack(scratch.path, "--stamp 20200101000000 one.oxv tree").status, 0);
    ASSERT_EQ(run_oxvpack(scratch.path, "two.oxv tree").status, 0);
    const cli_result listed = run_oxvex(scratch.path, {"--json", "l", "two.oxv"});
    EXPECT_NE(listed.output.find("1999-12-31T23:59:58"), std::string::npos) << listed.output;
    ASSERT_EQ(run_oxvpack(scratch.path, "--stamp 20200101000000 again/one.oxv tree").status, 0);
    EXPECT_EQ(read_file(scratch.path + "/one.oxv"), read_file(scratch.path + "/again/one.oxv"));
    // Sorted, relative, separated by '\'.
    const bytes archive = read_file(scratch.path + "/one.oxv");
    const std::string text(archive.begin(), archive.end());
    std::size_t at = 0;
    for (const char* name : {"tree\\a", "tree\\b\\a", "tree\\b\\z", "tree\\c"}) {
        at = text.find(std::string(name) + '\0', at);
        EXPECT_NE(at, std::string::npos) << name;
    }
}

// Links are not followed, the archive is not packed into itself, text with
// high bytes is named: warnings only, and the archive is written.
TEST(oxvpack_tree, warnings_leave_the_archive_written) {
    scratch_directory scratch;
    fs::create_directories(scratch.path + "/tree");
    write_file(scratch.path + "/tree/high.txt", {'c', 'a', 'f', 0xE9});
    write_file(scratch.path + "/secret", {'s'});
    fs::create_symlink("../secret", scratch.path + "/tree/link");
    ASSERT_EQ(run_oxvpack(scratch.path + "/tree", "arc.oxv .").status, 0);
    const pack_result packed = run_oxvpack(scratch.path + "/tree", "-f arc.oxv -t .");
    EXPECT_EQ(packed.status, 0);
    for (const char* warning : {"./arc.oxv: the archive itself", "./high.txt: text holds bytes of 0x80",
                                "./link: symbolic link, not followed"})
        EXPECT_NE(packed.errors.find(warning), std::string::npos) << packed.errors;
    const cli_result listed = run_oxvex(scratch.path + "/tree", {"l", "arc.oxv"});
    EXPECT_NE(listed.output.find("     1 files"), std::string::npos) << listed.output;
}

// Each refusal ends with status 1, a message naming the cause, and leaves the
// directory as it was: no archive, no temporary.
TEST(oxvpack_tree, refusals_leave_nothing_behind) {
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"arc.oxv tree/../tree", "'..' refused"},
        {"arc.oxv tree missing", "missing: No such file"},
        {"-C tree arc.oxv tree", "tree/tree: No such file"},
        {"arc.oxv bad", "holds '\\'"},  // found inside the walk, after the archive was begun
        {"old.oxv tree", "old.oxv: exists (-f replaces it)"},
        {"-f tree tree/a", "tree: is a directory"},
        {"-q arc.oxv tree", "unknown option -q"},
        {"arc.oxv", "usage: oxvpack"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        scratch_directory scratch;
        fs::create_directories(scratch.path + "/tree");
        fs::create_directories(scratch.path + "/bad");
        write_file(scratch.path + "/tree/a", {'a'});
        write_file(scratch.path + "/bad/a", {'a'});
        write_file(scratch.path + "/bad/b\\c", {'b'});
        write_file(scratch.path + "/old.oxv", {'o'});
        const pack_result packed = run_oxvpack(scratch.path, c.arguments);
        EXPECT_EQ(packed.status, 1);
        EXPECT_NE(packed.errors.find(c.message), std::string::npos) << packed.errors;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(scratch.path)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"bad", "old.oxv", "tree"}));
        EXPECT_EQ(read_file(scratch.path + "/old.oxv"), bytes{'o'});
    }
}

// A signal that ends a run leaves no archive, no hidden file (where the build
// writes one), and the archive that -f was to replace as it was. The file
// packed is large, so that the run is caught writing.
TEST(oxvpack_tree, a_run_ended_by_a_signal_leaves_nothing_behind) {
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "-f" : "new archive");
        scratch_directory scratch;
        fs::create_directories(scratch.path + "/source");
        fs::create_directories(scratch.path + "/out");
        write_file(scratch.path + "/source/zeros", bytes(std::size_t(64) << 20, 0));
        if (replace) write_file(scratch.path + "/out/arc.oxv", {'o'});
        const std::vector<std::string> arguments = replace ? std::vector<std::string>{"-f", "out/arc.oxv", "source"}
                                                           : std::vector<std::string>{"out/arc.oxv", "source"};
        const pid_t run = start_program(scratch.path, OXVPACK_BINARY, arguments);
        ASSERT_TRUE(stop_while_writing_below(run, scratch.path + "/out")) << "the run ended before it was caught";
        kill(run, SIGTERM);
        kill(run, SIGCONT);
        int status = 0;
        ASSERT_EQ(waitpid(run, &status, 0), run);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(scratch.path + "/out"))
            names.push_back(entry.path().filename());
        EXPECT_EQ(names, replace ? std::vector<std::string>{"arc.oxv"} : std::vector<std::string>{});
        if (replace) {
            EXPECT_EQ(read_file(scratch.path + "/out/arc.oxv"), bytes{'o'});
        }
    }
}

// Names in German, French, Nordic and Greek letters and box-drawing
// characters are stored in code page 437, as MS-DOS readers read them, and
// come back from `oxvex x -p` as they were. A name with a letter code page
// 437 lacks is stored as UTF-8, with a warning naming the file, and comes
// back too; so does every name under --utf8-names.
TEST(oxvpack_tree, names_in_code_page_437_come_back) {
    scratch_directory scratch;
    const std::string tree = scratch.path + "/tree";
    fs::create_directories(tree + "/Gr\xC3\xBC\xC3\x9F" "e/\xC3\x84rger");  // Grüße/Ärger
    for (const char* name : {"Gr\xC3\xBC\xC3\x9F" "e/\xC3\x84rger/\xC3\x9C" "ber.txt",   // Über
                             "Gr\xC3\xBC\xC3\x9F" "e/caf\xC3\xA9-cr\xC3\xA8me.txt",        // café-crème
                             "\xC3\x85land-\xC3\x86" "ble-s\xC3\xA6t.txt",                  // Åland-Æble-sæt
                             "\xCE\x93\xCE\xA3\xCE\xA6\xCE\xA9-\xCE\xB1\xCF\x80.txt",     // ΓΣΦΩ-απ
                             "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97.txt"}) {                 // ╔═╗
        write_file(tree + "/" + name, {'n'});
        set_time(tree + "/" + name, local_time(2001, 2, 3, 4, 5, 6));
    }
    const pack_result packed = run_oxvpack(scratch.path, "arc.oxv tree");
    ASSERT_EQ(packed.status, 0) << packed.errors;
    const bytes archive = read_file(scratch.path + "/arc.oxv");
    const std::string stored(archive.begin(), archive.end());
    EXPECT_NE(stored.find("tree\\Gr\x81\xE1" "e\\\x8Erger\\\x9A" "ber.txt"), std::string::npos);
    EXPECT_NE(stored.find("tree\\\xE2\xE4\xE8\xEA-\xE0\xE3.txt"), std::string::npos);
    fs::create_directory(scratch.path + "/out");
    const cli_result extracted = run_oxvex(scratch.path, {"-q", "-C", "out", "-p", "x", "arc.oxv"});
    EXPECT_EQ(extracted.status, 0) << extracted.output;
    EXPECT_TRUE(facts_below(scratch.path + "/tree") == facts_below(scratch.path + "/out/tree"));

    write_file(tree + "/\xC3\x98l.txt", {'o'});  // Øl: no capital O with stroke in code page 437
    set_time(tree + "/\xC3\x98l.txt", local_time(2001, 2, 3, 4, 5, 6));
    const pack_result warned = run_oxvpack(scratch.path, "mixed.oxv tree");
    EXPECT_EQ(warned.status, 0);
    EXPECT_EQ(warned.errors, "oxvpack: tree/\xC3\x98l.txt: code page 437 lacks a character of the name, or it is "
                             "not UTF-8: stored as it is\n");
    const bytes mixed_bytes = read_file(scratch.path + "/mixed.oxv");
    const std::string mixed(mixed_bytes.begin(), mixed_bytes.end());
    EXPECT_NE(mixed.find("tree\\\xC3\x98l.txt"), std::string::npos);                  // as UTF-8
    EXPECT_NE(mixed.find("tree\\Gr\x81\xE1" "e\\\x8Erger"), std::string::npos);  // the rest in code page 437
    ASSERT_EQ(run_oxvpack(scratch.path, "--utf8-names again.oxv tree").status, 0);
    for (const std::string name : {"mixed", "again"}) {
        fs::create_directory(scratch.path + "/" + name);
        EXPECT_EQ(run_oxvex(scratch.path, {"-q", "-C", name, "-p", "x", name + ".oxv"}).status, 0) << name;
        EXPECT_TRUE(facts_below(scratch.path + "/tree") == facts_below(scratch.path + "/" + name + "/tree")) << name;
    }
}

TEST(oxvpack_help, help_and_version_answer_on_standard_output) {
    scratch_directory scratch;
    const pack_result help = run_oxvpack(scratch.path, "--help");
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"Usage: oxvpack", "-m N", "-1 ... -9", "-t ", "-f ", "--stamp", "--utf8-names", "Exit status"})
        EXPECT_NE(help.output.find(word), std::string::npos) << word;
    const pack_result version = run_oxvpack(scratch.path, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "oxvpack " PROJECT_VERSION_TEXT "\n") << version.output;
}

}  // namespace
