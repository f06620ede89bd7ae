// A command on several archives: each under its heading, a line on standard
// error and exit status 1 when any failed, -i told once for all, one JSON
// document for all.
#include <gtest/gtest.h>

#include "cli_fixtures.hpp"
#include "support/json_check.hpp"

namespace {

// Builds three archives in a fresh scratch directory, shared by most tests here: one.oxv holding
// A.TXT ("abc"), two.oxv holding B.BIN ("b"), and cut.oxv, an archive of C.TXT with its last 6
// bytes dropped.
struct several_site {
    scratch_directory scratch;
    several_site() {
        write_file(scratch.path + "/one.oxv", build_archive(archive_of({stored_entry("A.TXT", "abc")})));
        write_file(scratch.path + "/two.oxv", build_archive(archive_of({stored_entry("B.BIN", "b")})));
        const auto bytes = build_archive(archive_of({stored_entry("C.TXT", "cut short")}));
        // Because only the tail is cut, cut.oxv still opens and its damage shows only while C.TXT
        // is read, as the failing case below expects ("Testing    C.TXT" followed by the fatal
        // line).
        write_file(scratch.path + "/cut.oxv", {bytes.begin(), bytes.end() - 6});
    }
    // Runs oxvex inside the scratch directory, so bare names resolve there; a name given without
    // extension is read with .oxv added ("one" becomes one.oxv).
    cli_result run(const std::vector<std::string>& arguments) const { return run_oxvex(scratch.path, arguments); }
};

TEST(several_archives, each_under_its_heading) {
    const several_site site;
    // "one" is named twice and is processed twice, and "two.oxv" reads the same file as "two".
    // Every heading after the first is preceded by a blank line.
    const cli_result good = site.run({"-q", "t", "one", "two.oxv", "one"});
    EXPECT_EQ(good.output,
              "Archive: one.oxv\nTesting    A.TXT                      CRC OK\n    1 file(s)\n"
              "\nArchive: two.oxv\nTesting    B.BIN                      CRC OK\n    1 file(s)\n"
              "\nArchive: one.oxv\nTesting    A.TXT                      CRC OK\n    1 file(s)\n");
    // All three archives pass, so standard error stays empty and the status is 0.
    EXPECT_EQ(good.errors, "");
    EXPECT_EQ(good.status, 0);

    // A missing and a damaged archive fail alone; the others are still read.
    const cli_result failing = site.run({"t", "missing", "cut", "two", "-q"});
    // The order of the operands is kept: missing.oxv prints its heading and fatal line, cut.oxv
    // fails partway through C.TXT, and two.oxv is still tested. The -q placed last still applies
    // to all of them.
    EXPECT_EQ(failing.output, "Archive: missing.oxv\n" + fatal_text("Can't open missing.oxv") +
                                  "\nArchive: cut.oxv\nTesting    C.TXT                      " + fatal_text("Can't read file or unexpected end of file") +
                                  "\nArchive: two.oxv\nTesting    B.BIN                      CRC OK\n    1 file(s)\n");
    // Each failure puts its cause on standard error first. The closing line then counts the
    // failures and names them in operand order.
    EXPECT_EQ(failing.errors, "oxvex: missing.oxv: No such file or directory\n"
                              "oxvex: cut.oxv: the archive is damaged; --salvage may recover more of it\n"
                              "oxvex: 2 of 3 archives failed: missing.oxv, cut.oxv\n");
    // A single failing archive among several is enough to make the status 1.
    EXPECT_EQ(failing.status, 1);

    const cli_result listed = site.run({"l", "one", "two"});
    // A plain listing of several archives is each single-archive listing, prefixed by its heading
    // and separated by a blank line.
    EXPECT_EQ(listed.output, "Archive: one.oxv\n" + site.run({"l", "one"}).output + "\nArchive: two.oxv\n" +
                                 site.run({"l", "two"}).output);
    // The verbose listing names each archive itself, once.
    const cli_result verbose = site.run({"-v", "l", "one", "two"});
    // No "Archive:" heading is added here, only the blank line between the two listings.
    EXPECT_EQ(verbose.output, site.run({"-v", "l", "one"}).output + "\n" + site.run({"-v", "l", "two"}).output);
}

// A pattern fails the run only when it matched in no archive.
TEST(several_archives, patterns_over_every_archive) {
    const several_site site;
    // Each case has its arguments, the exact standard error and the status. "b.*" matches the
    // entry B.BIN, so matching ignores case.
    const struct {
        std::vector<std::string> arguments;
        std::string errors;
        int status;
    } cases[] = {
        {{"-q", "-i", "b.*", "t", "one", "two"}, "", 0},
        {{"-q", "-i", "b.*", "-i", "a.*", "t", "one", "two"}, "", 0},
        {{"-q", "-i", "b.*", "-i", "z*", "t", "one", "two"}, "oxvex: no entry matches z*\n", 1},
        {{"-q", "-i", "z*", "t", "one", "missing"},
         "oxvex: missing.oxv: No such file or directory\noxvex: 1 of 2 archives failed: missing.oxv\n"
         "oxvex: no entry matches z*\n",
         1},
    };
    // In the first three cases every archive opens, so a failure can come only from a pattern that
    // matched nowhere. In the last case the archive-failure summary is printed before the pattern
    // line.
    for (const auto& c : cases) {
        const cli_result result = site.run(c.arguments);
        EXPECT_EQ(result.errors, c.errors) << c.arguments[3];
        EXPECT_EQ(result.status, c.status) << c.arguments[3];
    }
    const cli_result one = site.run({"-q", "-i", "b.*", "t", "one", "two"});
    // one.oxv has no entry matching "b.*", yet it still gets its heading and "0 file(s)" and is
    // not counted as failed.
    EXPECT_EQ(one.output, "Archive: one.oxv\n    0 file(s)\n"
                          "\nArchive: two.oxv\nTesting    B.BIN                      CRC OK\n    1 file(s)\n");
}

TEST(several_archives, one_json_document) {
    const several_site site;
    // One good, one missing and one damaged archive still give a single JSON document, and the
    // status is 1.
    const cli_result result = site.run({"--json", "l", "one", "missing", "cut"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(is_valid_json(result.output)) << result.output;
    EXPECT_TRUE(result.output.starts_with("{\"archives\": [\n{\n  \"archive\": {\"file\": \"one.oxv\""));
    // The missing archive appears as an element whose "archive" is null, not as a gap in the
    // array.
    EXPECT_NE(result.output.find("\"archive\": null"), std::string::npos);
    EXPECT_NE(result.output.find("\"error\": \"Can't read file or unexpected end of file\""), std::string::npos);
    // The document ends by closing the last element and the "archives" array, followed by a
    // newline.
    EXPECT_TRUE(result.output.ends_with("}\n]}\n"));
}

// Tests and listings run archives side by side on the threads of -j; what
// they print is that of one archive after the other, in the same order.
TEST(several_archives, side_by_side_as_one_after_the_other) {
    const several_site site;
    std::vector<std::string> names;
    // 16 operands: four rounds of one, missing, two.oxv and cut, so 8 of them fail.
    for (int i = 0; i < 4; ++i) {
        for (const char* name : {"one", "missing", "two.oxv", "cut"}) names.push_back(name);
    }
    // Plain test, plain listing, a pattern that matches, a pattern that matches nowhere, and JSON
    // output. Each is run with one thread and with three.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"t"}, {"l"}, {"-i", "b.*", "t"}, {"-i", "z*", "l"}, {"--json", "t"}}) {
        std::vector<std::string> one_thread{"-j", "1"};
        std::vector<std::string> three_threads{"-j", "3"};
        // Both argument lists get the same options and names, so -j is their only difference.
        for (std::vector<std::string>* arguments : {&one_thread, &three_threads}) {
            arguments->insert(arguments->end(), options.begin(), options.end());
            arguments->insert(arguments->end(), names.begin(), names.end());
        }
        const cli_result alone = site.run(one_thread);
        const cli_result side_by_side = site.run(three_threads);
        // Output and standard error must match byte for byte. Results are therefore written in
        // operand order, whichever thread finishes first.
        EXPECT_EQ(side_by_side.output, alone.output) << options.back();
        EXPECT_EQ(side_by_side.errors, alone.errors) << options.back();
        EXPECT_EQ(side_by_side.status, 1) << options.back();
        // Eight failures are fewer than ten, so the closing line names every one of them, repeats
        // included.
        EXPECT_NE(alone.errors.find("oxvex: 8 of 16 archives failed: missing.oxv, cut.oxv, missing.oxv, cut.oxv, "
                                    "missing.oxv, cut.oxv, missing.oxv, cut.oxv\n"),
                  std::string::npos)
            << alone.errors;
    }
}

// The archives of a run are the files their names found when it started:
// an extraction never replaces one of them, the one it reads included, and
// a file that appears under an archive's name during the run is not read.
TEST(several_archives, fixed_when_the_run_starts) {
    scratch_directory scratch;
    // The entry B.OXV inside A.OXV collides with the run's second archive. The archive b is what
    // B.OXV must still hold after the run.
    const auto holding_b = build_archive(archive_of({stored_entry("B.OXV", "entry"), stored_entry("H.TXT", "h")}));
    const auto b = build_archive(archive_of({stored_entry("G.TXT", "g")}));
    const auto holding_self = build_archive(archive_of({stored_entry("SELF.OXV", "entry")}));
    const std::string skipped_b = "B.OXV                     is an archive of this run, Skipped B.OXV\n";
    const struct {
        std::vector<std::string> arguments;
        bool b_exists;
        std::string output;
        std::string errors;
        std::vector<std::uint8_t> b_after;
    } cases[] = {
        {{"-q", "-o", "x", "A", "B"}, true,
         "Archive: A.OXV\n" + skipped_b + "Extracting H.TXT                      CRC OK\n    1 file(s)\n" +
             fatal_text("Found     1 error(s)!") +
             "\nArchive: B.OXV\nExtracting G.TXT                      CRC OK\n    1 file(s)\n",
         "oxvex: 1 of 2 archives failed: A.OXV\n", b},
        // Without -o an existing name stays as designed: no error.
        {{"-q", "x", "A", "B"}, true,
         "Archive: A.OXV\nB.OXV                     exists, Skipped B.OXV\n"
         "Extracting H.TXT                      CRC OK\n    1 file(s)\n"
         "\nArchive: B.OXV\nExtracting G.TXT                      CRC OK\n    1 file(s)\n",
         "", b},
        // B.OXV made by A's entry is a file, not the run's archive.
        {{"-q", "x", "A", "B.OXV"}, false,
         "Archive: A.OXV\nExtracting B.OXV                      CRC OK\nExtracting H.TXT                      CRC OK\n"
         "    2 file(s)\n\nArchive: B.OXV\n" + fatal_text("Can't open B.OXV"),
         "oxvex: B.OXV: created during this run; not read as an archive\noxvex: 1 of 2 archives failed: B.OXV\n",
         bytes_of("entry")},
    };
    for (const auto& c : cases) {
        // Each case gets its own fresh directory, so B.OXV's presence depends only on b_exists.
        const scratch_directory site;
        write_file(site.path + "/A.OXV", holding_b);
        if (c.b_exists) write_file(site.path + "/B.OXV", b);
        const cli_result result = run_oxvex(site.path, c.arguments);
        EXPECT_EQ(result.output, c.output) << c.arguments[1];
        EXPECT_EQ(result.errors, c.errors) << c.arguments[1];
        // The status is 1 exactly when something was written to standard error, and 0 otherwise.
        EXPECT_EQ(result.status, 1 - int(c.errors.empty())) << c.arguments[1];
        // The first two cases leave B.OXV as the archive b. The third leaves the bytes "entry"
        // that A.OXV's extraction wrote.
        EXPECT_EQ(read_file(site.path + "/B.OXV"), c.b_after) << c.arguments[1];
    }

    // The archive read keeps its name too.
    write_file(scratch.path + "/SELF.OXV", holding_self);
    // With a single archive no heading is printed. Skipping the entry SELF.OXV still counts as one
    // error, so the status is 1.
    const cli_result self = run_oxvex(scratch.path, {"-q", "-o", "x", "SELF.OXV"});
    EXPECT_EQ(self.output, "SELF.OXV                  is an archive of this run, Skipped SELF.OXV\n    0 file(s)\n" +
                               fatal_text("Found     1 error(s)!"));
    EXPECT_EQ(self.status, 1);
    EXPECT_EQ(read_file(scratch.path + "/SELF.OXV"), holding_self);
    const cli_result json = run_oxvex(scratch.path, {"--json", "-o", "x", "SELF.OXV"});
    // JSON output reports the refusal as its own outcome, and the file is left untouched there
    // too.
    EXPECT_NE(json.output.find("\"outcome\": \"archive_skipped\""), std::string::npos) << json.output;
    EXPECT_EQ(read_file(scratch.path + "/SELF.OXV"), holding_self);
}

// With several archives each message on standard error names its archive,
// and the closing line the archives that failed, the first ten of many.
TEST(several_archives, messages_name_their_archive) {
    const several_site site;
    // The backslash paths inside the archive show as DOCS/ in messages. Without -p, their missing
    // directory makes both entries fail.
    write_file(site.scratch.path + "/deep.oxv",
               build_archive(archive_of({stored_entry("DOCS\\A.BIN", "a"), stored_entry("DOCS\\B.BIN", "b")})));
    const cli_result extracted = site.run({"-q", "x", "deep", "one"});
    // Each entry's message, and the summary of the missing directory, is prefixed with deep.oxv
    // because two archives were named.
    EXPECT_EQ(extracted.errors,
              "oxvex: deep.oxv: DOCS/A.BIN: No such file or directory\n"
              "oxvex: deep.oxv: DOCS/B.BIN: No such file or directory\n"
              "oxvex: deep.oxv: 2 entries not extracted: a directory of their path is missing; "
              "-p creates missing directories\n"
              "oxvex: 1 of 2 archives failed: deep.oxv\n");
    EXPECT_EQ(extracted.status, 1);
    // One archive alone keeps its messages as they were.
    EXPECT_TRUE(site.run({"-q", "x", "deep"}).errors.starts_with("oxvex: DOCS/A.BIN: No such file or directory\n"));

    // With --json and two threads, the error for cut.oxv still reaches standard error prefixed
    // with its archive name.
    const cli_result json = site.run({"--json", "-j", "2", "t", "one", "cut"});
    EXPECT_TRUE(json.errors.starts_with("oxvex: cut.oxv: Can't read file or unexpected end of file\n")) << json.errors;

    std::vector<std::string> many{"-q", "t"};
    for (int i = 1; i <= 12; ++i) many.push_back("gone" + std::to_string(i));
    const cli_result gone = site.run(many);
    // With 12 failures, only the first ten are named and the remaining two are counted as "and 2
    // more".
    EXPECT_TRUE(gone.errors.ends_with("oxvex: 12 of 12 archives failed: gone1.oxv, gone2.oxv, gone3.oxv, gone4.oxv, "
                                      "gone5.oxv, gone6.oxv, gone7.oxv, gone8.oxv, gone9.oxv, gone10.oxv and 2 more\n"))
        << gone.errors;
}

}  // namespace
