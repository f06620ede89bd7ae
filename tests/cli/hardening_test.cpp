// Extraction that leaves only complete files, sets their dates and modes
// through the descriptor that wrote them, works in search-only directories,
// survives file-size limits and termination, and keeps control bytes of names
// off a terminal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "cli_fixtures.hpp"

namespace {

namespace fs = std::filesystem;

// A working directory that the unprivileged user may use too.
struct shared_site {
    scratch_directory scratch;
    std::string work = scratch.path + "/work";
    shared_site() {
        fs::create_directory(work);
        fs::permissions(scratch.path, fs::perms::all);
        fs::permissions(work, fs::perms::all);
    }
    cli_result run(const archive_spec& archive, const std::vector<std::string>& arguments,
                   const run_options& options = {}) {
        write_file(scratch.path + "/arc.oxv", build_archive(archive));
        fs::permissions(scratch.path + "/arc.oxv", fs::perms::all);
        return run_oxvex(work, arguments, options);
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// With every write bit masked, a file could not be opened again for writing;
// its date and read-only mode must still come through.
TEST(hardening, date_and_mode_set_through_the_writing_descriptor) {
    shared_site site;
    auto read_only = stored_entry("RO", "r");
    read_only.access_mode = 0x21;
    const cli_result result = site.run(archive_of({stored_entry("PLAIN", "p"), read_only}), {"x", "../arc"},
                                       {.unprivileged = true, .file_mode_mask = 0222});
    EXPECT_EQ(result.status, 0) << result.output;
    for (const char* name : {"PLAIN", "RO"}) {
        struct stat info;
        ASSERT_EQ(stat((site.work + "/" + name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mtime, sample_time()) << name;
        EXPECT_EQ(info.st_mode & 0222, 0u) << name;
    }
}

// After a failure inside an entry nothing of it is left, not even a hidden
// temporary file; an entry with a CRC error is complete and stays.
TEST(hardening, only_complete_files_appear) {
    {
        shared_site site;
        const cli_result result =
            site.run(archive_of({stored_entry("BIG", std::string(5000, 'b'))}), {"x", "../arc"},
                     {.file_size_limit = 1000});
        EXPECT_TRUE(result.output.ends_with("\nCan't write file. Disk full?\n")) << result.output;
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(site.files().empty());
    }
    {
        shared_site site;
        auto bad_code = stored_entry("BADCODE", "never decoded");
        bad_code.method = 1;
        bad_code.raw_data = std::vector<std::uint8_t>(16, 0xFF);  // a code-length count of 31
        const cli_result result = site.run(archive_of({stored_entry("FIRST", "f"), bad_code}), {"x", "../arc"});
        EXPECT_TRUE(result.output.ends_with("\nBad Huffman code\n")) << result.output;
        EXPECT_EQ(site.files(), std::vector<std::string>{"FIRST"});
    }
    {
        shared_site site;
        auto damaged = stored_entry("DAMAGED", "data");
        damaged.file_crc = 0x12345678;
        const cli_result result = site.run(archive_of({damaged}), {"x", "../arc"});
        EXPECT_NE(result.output.find("CRC error!\n"), std::string::npos);
        EXPECT_EQ(read_file(site.work + "/DAMAGED"), bytes_of("data"));
    }
}

// A drop box: the user may write and search the directory but not read it.
TEST(hardening, extracts_into_a_search_only_directory) {
#if !defined(OXV_SEARCH_ONLY_DIRECTORIES)
    GTEST_SKIP() << "this build opens directories for reading";
#endif
    shared_site site;
    fs::create_directory(site.work + "/drop");
    fs::permissions(site.work + "/drop", fs::perms(0733));
    const cli_result result = site.run(archive_of({stored_entry("drop\\f.txt", "dropped")}), {"x", "../arc"},
                                       {.unprivileged = true});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(read_file(site.work + "/drop/f.txt"), bytes_of("dropped"));
}

// Lines already printed reach a redirected output within a tenth of a
// second, so that a run terminated in a long entry keeps them: the first
// entry's line at once, a second one printed right after while the long
// entry is worked on, with its spinner or quiet, with a second thread that
// could decode it ahead. The long entry draws fewer spinner frames than fill
// the output buffer: unflushed, nothing would show until the run ends.
TEST(hardening, printed_lines_reach_a_redirected_output_in_time) {
    shared_site site;
    auto long_entry = stored_entry("LONG", "");
    long_entry.method = 4;
    long_entry.raw_data = std::vector<std::uint8_t>(16, 0);
    long_entry.original_size = 0x7FFFFFFF;  // zero bits decode as zero bytes, for a while
    write_file(site.scratch.path + "/arc.oxv",
               build_archive(archive_of({stored_entry("FIRST", "f"), stored_entry("SECOND", "s"), long_entry})));
    const std::string first = "Testing    FIRST                      ";
    const std::string second = "Testing    SECOND                     ";
    const std::string lines = first + spinner_frames(0, 2) + "CRC OK\n" + second + spinner_frames(2, 2) + "CRC OK\n";
    const std::string quiet_lines = first + "CRC OK\n" + second + "CRC OK\n";
    for (const bool quiet : {false, true}) {
        // A file of its own for each run: the other's could be read before
        // this run's child opens it.
        const std::string output_path = site.scratch.path + (quiet ? "/quiet-output" : "/output");
        std::vector<const char*> arguments = {oxvex_binary(), "-j", "2", "t", "../arc", nullptr};
        if (quiet) arguments.insert(arguments.begin() + 3, "-q");
        const pid_t child = fork();
        if (child == 0) {
            const int output = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(output, STDOUT_FILENO);
            if (chdir(site.work.c_str()) != 0) _exit(127);
            execv(oxvex_binary(), const_cast<char* const*>(arguments.data()));
            _exit(127);
        }
        const std::string& expected = quiet ? quiet_lines : lines;
        std::string seen;
        for (int wait = 0; wait < 5000 && seen.size() < expected.size(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const std::vector<std::uint8_t> output = read_file(output_path);
            seen.assign(output.begin(), output.end());
        }
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        EXPECT_EQ(seen.substr(0, expected.size()), expected) << quiet;
    }
}

// Escape sequences in names could rewrite what the screen shows.
TEST(hardening, control_bytes_of_names_show_as_question_marks_on_a_terminal) {
    shared_site site;
    const std::string hostile = "A\x1b[2K\x1b]0;title\x07\x9b" "B\x7f";
    const std::string shown = "A?[2K?]0;title??B?";
    const archive_spec archive = archive_of({stored_entry(hostile, "x")});
    const struct {
        std::vector<std::string> arguments;
        std::string expected_start;
    } cases[] = {
        {{"l", "../arc"}, shown + "\n"},
        {{"t", "../arc"}, "Testing    " + shown},
        {{"e", "../arc"}, "Extracting " + shown},
    };
    for (const auto& c : cases) {
        const cli_result on_terminal = site.run(archive, c.arguments, {.standard_output = run_options::output::terminal});
        EXPECT_TRUE(on_terminal.output.starts_with(c.expected_start)) << c.arguments[0] << ": " << on_terminal.output;
        const cli_result redirected = site.run(archive, c.arguments);
        EXPECT_NE(redirected.output.find(hostile), std::string::npos) << c.arguments[0];
    }
    // The existing file now meets the second extraction, whose line names it.
    const cli_result exists = site.run(archive, {"e", "../arc"}, {.standard_output = run_options::output::terminal});
    EXPECT_TRUE(exists.output.starts_with(shown + std::string(25 - shown.size(), ' ') + " exists, Skipped " + shown))
        << exists.output;
}

}  // namespace
