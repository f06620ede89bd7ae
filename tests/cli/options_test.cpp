// The options before the command letter, and the mends of the exit status:
// a failure is never reported as success.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "cli_fixtures.hpp"
#include "support/json_check.hpp"

namespace {

namespace fs = std::filesystem;

// A scratch directory holding arc.oxv and a working directory "work".
struct options_site {
    scratch_directory scratch;
    std::string work = scratch.path + "/work";
    explicit options_site(const archive_spec& archive, const std::string& name = "arc.oxv") {
        fs::create_directory(work);
        write_file(scratch.path + "/" + name, build_archive(archive));
    }
    cli_result run(const std::vector<std::string>& arguments, const run_options& options = {}) const {
        return run_oxvex(work, arguments, options);
    }
};

archive_spec two_files() { return archive_of({stored_entry("README.TXT", "read me"), stored_entry("DOCS\\A.BIN", "a")}); }

std::string frames_and_ok(int first) { return spinner_frames(first, 2) + "CRC OK\n"; }

TEST(options, table_of_forms) {
    const std::string found_one = fatal_text("Found     1 error(s)!");
    const struct {
        std::vector<std::string> arguments;
        std::string output;  // standard output, whole
        std::string errors;  // what standard error starts with
        int status;
    } cases[] = {
        {{"-q", "t", "../arc"},
         "Testing    README.TXT                 CRC OK\nTesting    DOCS\\A.BIN                 CRC OK\n    2 file(s)\n",
         "", 0},
        {{"-i", "*.txt", "t", "../arc"}, "Testing    README.TXT                 " + frames_and_ok(0) + "    1 file(s)\n",
         "", 0},
        {{"-i", "docs/*", "-i", "A.BIN", "-q", "t", "../arc"},
         "Testing    DOCS\\A.BIN                 CRC OK\n    1 file(s)\n", "", 0},
        {{"-i", "*.txt", "-i", "nothing*", "-q", "t", "../arc"},
         "Testing    README.TXT                 CRC OK\n    1 file(s)\n", "oxvex: no entry matches nothing*\n", 1},
        {{"-z", "t", "../arc"}, "", "oxvex: unknown option -z", 1},
        // Short options bundle; a value takes the rest of its argument or the next one.
        {{"-qj2", "t", "../arc"},
         "Testing    README.TXT                 CRC OK\nTesting    DOCS\\A.BIN                 CRC OK\n    2 file(s)\n",
         "", 0},
        {{"-qi", "*.txt", "t", "../arc"}, "Testing    README.TXT                 CRC OK\n    1 file(s)\n", "", 0},
        {{"-qz", "t", "../arc"}, "", "oxvex: unknown option -z", 1},
        // -x passes over what it matches, also among what -i selects.
        {{"-x", "*.bin", "-q", "t", "../arc"}, "Testing    README.TXT                 CRC OK\n    1 file(s)\n", "", 0},
        {{"-i", "*", "-x", "docs/*", "-x", "nothing", "-q", "t", "../arc"},
         "Testing    README.TXT                 CRC OK\n    1 file(s)\n", "", 0},
        {{"-i", "*.bin", "-x", "a.*", "-q", "t", "../arc"}, "    0 file(s)\n", "oxvex: no entry matches *.bin\n", 1},
        {{"-qj"}, "", "oxvex: option -j needs a value", 1},
        // From three arguments on, options stand anywhere up to "--".
        {{"t", "-q", "../arc"},
         "Testing    README.TXT                 CRC OK\nTesting    DOCS\\A.BIN                 CRC OK\n    2 file(s)\n",
         "", 0},
        {{"t", "../arc", "-qi", "*.txt"}, "Testing    README.TXT                 CRC OK\n    1 file(s)\n", "", 0},
        {{"t", "../arc", "-z"}, "", "oxvex: unknown option -z", 1},
        {{"t", "-z"}, fatal_text("Can't open -z.oxv"), "", 1},  // two arguments: the designed form
        {{"-C"}, "", "oxvex: option -C needs a value", 1},
        {{"-j", "0", "t", "../arc"}, "", "oxvex: option -j needs a number from 1 to 64", 1},
        {{"-j65", "t", "../arc"}, "", "oxvex: option -j needs a number from 1 to 64", 1},
        {{"-j", "2", "-q", "t", "../arc"},
         "Testing    README.TXT                 CRC OK\nTesting    DOCS\\A.BIN                 CRC OK\n    2 file(s)\n",
         "", 0},
        {{"--json", "-O", "e", "../arc"}, "", "oxvex: -O and --json both write to standard output", 1},
        {{"-v", "x", "../arc"}, "", "oxvex: -v goes with the listing (l)", 1},
        {{"-v", "--json", "../arc"}, "", "oxvex: -v and --json are two listings: choose one", 1},
        {{"-C", "missing", "e", "../arc"}, "", "oxvex: can't extract into missing: No such file or directory", 1},
        {{"-q", "a", "b", "c"}, "", "", 1},  // three operands: the usage text
        // --max-size fails the larger entries alone ("read me" has 7 bytes).
        {{"--max-size=6", "-q", "t", "../arc"},
         "Testing    README.TXT                 Entry larger than the size limit\n"
         "Testing    DOCS\\A.BIN                 CRC OK\n    2 file(s)\n" + found_one,
         "", 1},
        {{"--max-size", "7", "-q", "t", "../arc"},
         "Testing    README.TXT                 CRC OK\nTesting    DOCS\\A.BIN                 CRC OK\n    2 file(s)\n",
         "", 0},
        {{"--max-size=1k", "-q", "t", "../arc"},
         "Testing    README.TXT                 CRC OK\nTesting    DOCS\\A.BIN                 CRC OK\n    2 file(s)\n",
         "", 0},
        {{"--max-size=0", "t", "../arc"}, "", "oxvex: option --max-size takes a size such as", 1},
        {{"--max-size=5X", "t", "../arc"}, "", "oxvex: option --max-size takes a size such as", 1},
        {{"--max-size=99999999999999999999", "t", "../arc"}, "", "oxvex: option --max-size takes a size such as", 1},
        {{"--max-size"}, "", "oxvex: option --max-size needs a value", 1},
        {{"--version"}, "oxvex " PROJECT_VERSION_TEXT " (liboxv " PROJECT_VERSION_TEXT ")\n", "", 0},
        // Without -p a missing directory is a failure, and counted.
        {{"-q", "x", "../arc"},
         "Extracting README.TXT                 CRC OK\nCan't open DOCS/A.BIN\n    1 file(s)\n" + found_one, "", 1},
    };
    for (const auto& c : cases) {
        const options_site site(two_files());
        const cli_result result = site.run(c.arguments);
        std::string where;
        for (const std::string& argument : c.arguments) where += argument + " ";
        if (c.arguments[0] == "-q" && c.arguments[1] == "a") {
            EXPECT_TRUE(result.output.starts_with("Usage:  OXVEX archive[.oxv]")) << where;
        } else {
            EXPECT_EQ(result.output, c.output) << where;
        }
        EXPECT_TRUE(result.errors.starts_with(c.errors)) << where << ": " << result.errors;
        EXPECT_EQ(result.status, c.status) << where;
    }
}

// A pattern may separate names with '\', as stored paths do, or '/'; a
// pattern that matches nothing is told as typed.
TEST(options, patterns_take_either_separator) {
    const std::string a_bin = "Testing    DOCS\\A.BIN                 CRC OK\n    1 file(s)\n";
    const std::string readme = "Testing    README.TXT                 CRC OK\n    1 file(s)\n";
    const struct {
        std::vector<std::string> options;
        std::string output;
        std::string errors;
    } cases[] = {
        {{"-i", "docs\\a.bin"}, a_bin, ""},
        {{"-i", "DOCS/A.BIN"}, a_bin, ""},
        {{"-i", "Docs\\*"}, a_bin, ""},
        {{"-i", "*\\*"}, a_bin, ""},
        {{"-x", "docs\\*"}, readme, ""},
        {{"-i", "none\\*"}, "    0 file(s)\n", "oxvex: no entry matches none\\*\n"},
    };
    for (const auto& c : cases) {
        const options_site site(two_files());
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-q", "t", "../arc"});
        const cli_result result = site.run(arguments);
        EXPECT_EQ(result.output, c.output) << c.options[1];
        EXPECT_EQ(result.errors, c.errors) << c.options[1];
        EXPECT_EQ(result.status, c.errors.empty() ? 0 : 1) << c.options[1];
    }
}

// OXVEX_OPTS holds options put in front of the command line's own: the
// command line's win where they conflict, those that do not go with the run
// are left out, and a bad one is told as coming from it.
TEST(options, defaults_from_the_environment) {
    const std::string both_tested =
        "Testing    README.TXT                 CRC OK\nTesting    DOCS\\A.BIN                 CRC OK\n    2 file(s)\n";
    const std::string both_extracted =
        "Extracting README.TXT                 CRC OK\nExtracting DOCS/A.BIN                 CRC OK\n    2 file(s)\n";
    const struct {
        std::string defaults;
        std::vector<std::string> arguments;
        std::string output;
        std::string errors;
        int status;
    } cases[] = {
        {"-p", {"-q", "x", "../arc"}, both_extracted, "", 0},
        {" -q\t-p\n", {"x", "../arc"}, both_extracted, "", 0},
        {"", {"-q", "t", "../arc"}, both_tested, "", 0},
        {"-C missing -p -q", {"-C", ".", "x", "../arc"}, both_extracted, "", 0},  // the command line's -C wins
        {"-x *.BIN", {"-q", "-x", "README*", "t", "../arc"}, "    0 file(s)\n", "", 0},
        {"-v --keep-partial -O", {"-q", "t", "../arc"}, both_tested, "", 0},  // left out under t
        {"--keep-partial", {"--salvage", "-q", "t", "../arc"}, both_tested, "", 0},
        {"-z", {"t", "../arc"}, "", "oxvex: OXVEX_OPTS: unknown option -z (oxvex --help lists the options)\n", 1},
        {"t", {"t", "../arc"}, "", "oxvex: OXVEX_OPTS: t is no option (oxvex --help lists the options)\n", 1},
        {"-j", {"t", "../arc"}, "", "oxvex: OXVEX_OPTS: option -j needs a value (oxvex --help lists the options)\n", 1},
        {"-v --json", {"l", "../arc"}, "", "oxvex: OXVEX_OPTS: -v and --json are two listings: choose one\n", 1},
    };
    for (const auto& c : cases) {
        const options_site site(two_files());
        const cli_result result = site.run(c.arguments, {.default_options = c.defaults});
        EXPECT_EQ(result.output, c.output) << c.defaults;
        EXPECT_EQ(result.errors, c.errors) << c.defaults;
        EXPECT_EQ(result.status, c.status) << c.defaults;
    }
    // The command line's -o wins over -u: a file newer than the entry goes.
    const options_site site(two_files());
    write_file(site.work + "/README.TXT", bytes_of("newer"));
    EXPECT_EQ(site.run({"-o", "-q", "-i", "README.TXT", "x", "../arc"}, {.default_options = "-u"}).status, 0);
    EXPECT_EQ(read_file(site.work + "/README.TXT"), bytes_of("read me"));
    // The listing chosen on the command line leaves out the other.
    const cli_result json = site.run({"--json", "../arc"}, {.default_options = "-v"});
    EXPECT_TRUE(is_valid_json(json.output)) << json.output;
    EXPECT_EQ(json.status, 0);
    const cli_result help = site.run({"--help"}, {.default_options = "-p -q"});
    EXPECT_NE(help.output.find("\n  OXVEX_OPTS  options to put in front"), std::string::npos);
    EXPECT_TRUE(help.output.ends_with("\nOXVEX_OPTS holds now: -p -q\n")) << help.output;
    EXPECT_FALSE(site.run({"--help"}).output.ends_with("-p -q\n"));
}

TEST(options, help_names_every_form_and_option) {
    const options_site site(two_files());
    for (const char* option : {"-h", "--help"}) {
        const cli_result result = site.run({option});
        EXPECT_EQ(result.status, 0);
        for (const char* word : {"Usage: oxvex", " l ", " t ", " e ", " x ", "-C DIR", "-p", "-q", "-j N", "-i PATTERN",
                                 "--json", "--version", "--names=MODE", "-L", "-b", "-v", "--max-size SIZE", "Exit status"}) {
            EXPECT_NE(result.output.find(word), std::string::npos) << option << " " << word;
        }
    }
}

// An archive whose name begins with '-' is reached after "--" or as ./-name.
TEST(options, archive_names_beginning_with_a_dash) {
    const options_site site(two_files(), "-arc.oxv");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--", "../-arc"}, std::vector<std::string>{"-q", "--", "l", "../-arc"}}) {
        const cli_result result = site.run(arguments);
        EXPECT_EQ(result.status, 0) << result.output << result.errors;
        EXPECT_NE(result.output.find("README.TXT"), std::string::npos);
    }
}

// -C names the extraction directory; -p makes the stored path's directories,
// one at a time, and never through a link.
TEST(options, extraction_directory_and_created_directories) {
    options_site site(archive_of({stored_entry("README.TXT", "read me"), stored_entry("DOCS\\SUB\\A.BIN", "a"),
                                  stored_entry("LINK\\B.BIN", "b")}));
    fs::create_directory(site.scratch.path + "/out");
    fs::create_directory(site.scratch.path + "/elsewhere");
    fs::create_directory_symlink("../elsewhere", site.scratch.path + "/out/LINK");
    const cli_result result = site.run({"-C", "../out", "-p", "-q", "x", "../arc"});
    EXPECT_EQ(result.output, "Extracting README.TXT                 CRC OK\n"
                             "Extracting DOCS/SUB/A.BIN             CRC OK\n"
                             "Unsafe path, Skipped LINK\\B.BIN\n"
                             "    2 file(s)\n" +
                                 fatal_text("Found     1 error(s)!"));
    EXPECT_EQ(read_file(site.scratch.path + "/out/DOCS/SUB/A.BIN"), bytes_of("a"));
    EXPECT_EQ(read_file(site.scratch.path + "/out/README.TXT"), bytes_of("read me"));
    EXPECT_TRUE(fs::is_empty(site.work));
    EXPECT_TRUE(fs::is_empty(site.scratch.path + "/elsewhere"));
}

// Names of both hosts, quotes, backslashes, control characters and high bytes
// all make valid JSON, and a damaged archive still gives a whole document.
TEST(options, json_listing_is_valid_for_hostile_names) {
    auto quoted = stored_entry("DIR\\\"Q\"\\B\\\\S", "q");
    auto controls = stored_entry(std::string("C\x01\x1f\x7f") + "\xe9\x80\xff", "c");
    controls.comment = "tab\there \"quoted\" back\\slash";
    auto foreign = stored_entry("\xc1\xc2", "f");
    foreign.host_os = 2;
    const archive_spec archive = archive_of({quoted, controls, foreign});
    const options_site site(archive);
    const cli_result result = site.run({"--json", "l", "../arc"});
    EXPECT_EQ(result.status, 0) << result.errors;
    EXPECT_TRUE(is_valid_json(result.output)) << result.output;
    EXPECT_NE(result.output.find("\"path\": \"DIR/\\\"Q\\\"/B//S\""), std::string::npos) << result.output;
    // Code page 437: 0xE9 is a capital theta, 0x80 a capital c cedilla, 0xFF a no-break space.
    EXPECT_NE(result.output.find("\"name\": \"C\\u0001\\u001f\x7f\xce\x98\xc3\x87\xc2\xa0\""), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("\"comment\": \"tab\\u0009here \\\"quoted\\\" back\\\\slash\""), std::string::npos);
    EXPECT_NE(result.output.find("\"date\": \"1995-03-12T10:20:30\""), std::string::npos);
    EXPECT_NE(result.output.find("\"error\": null"), std::string::npos);

    const auto bytes = build_archive(archive);
    write_file(site.scratch.path + "/cut.oxv", {bytes.begin(), bytes.end() - 30});
    const cli_result cut = site.run({"--json", "../cut"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_TRUE(is_valid_json(cut.output)) << cut.output;
    EXPECT_NE(cut.output.find("\"error\": \"Can't read file or unexpected end of file\""), std::string::npos);
    const cli_result missing = site.run({"--json", "../none"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(is_valid_json(missing.output)) << missing.output;
    EXPECT_NE(missing.output.find("\"archive\": null"), std::string::npos);
}

// The archive's own file name need not be UTF-8: an overlong sequence, a
// surrogate and a code point past U+10FFFF each read as U+FFFD, one per
// byte, in "file" and in "error"; names of entries follow --names.
TEST(options, json_is_valid_utf8_whatever_the_archive_is_named) {
    const std::string bad = "a\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80";
    std::string replaced = "a";
    for (int byte = 0; byte < 9; ++byte) replaced += "\xEF\xBF\xBD";
    const options_site site(archive_of({stored_entry("N\xC3\xA9\x82.TXT", "n")}), bad + ".oxv");
    const cli_result listed = site.run({"--json", "l", "../" + bad});
    EXPECT_TRUE(is_valid_json(listed.output)) << listed.output;
    EXPECT_NE(listed.output.find("\"file\": \"../" + replaced + ".oxv\""), std::string::npos) << listed.output;
    EXPECT_NE(listed.output.find("\"name\": \"N\xE2\x94\x9C\xE2\x8C\x90\xC3\xA9.TXT\""), std::string::npos);
    const cli_result missing = site.run({"--json", "l", "../" + bad + "x"});
    EXPECT_TRUE(is_valid_json(missing.output)) << missing.output;
    EXPECT_NE(missing.output.find("\"error\": \"Can't open ../" + replaced + "x.oxv\""), std::string::npos)
        << missing.output;
    const cli_result raw = site.run({"--names=raw", "--json", "l", "../" + bad});
    EXPECT_TRUE(is_valid_json(raw.output)) << raw.output;
    EXPECT_NE(raw.output.find("\"name\": \"N\xC3\xA9\xEF\xBF\xBD.TXT\""), std::string::npos) << raw.output;
}

// A failed write to standard output is never a success.
TEST(options, failed_standard_output_ends_with_status_1) {
    const options_site site(two_files());
    const struct {
        run_options::output target;
        const char* cause;
    } cases[] = {
        {run_options::output::full_device, "No space left on device"},
        {run_options::output::closed, "Bad file descriptor"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"l", "t"}) {
            const cli_result result = site.run({command, "../arc"}, {.standard_output = c.target});
            EXPECT_EQ(result.status, 1) << command;
            EXPECT_EQ(result.errors, std::string("oxvex: can't write to standard output: ") + c.cause + "\n")
                << command;
        }
    }
}

}  // namespace
