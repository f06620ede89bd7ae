// Commands T, E and X end to end: the line of every outcome, the spinner, the
// files written, and the paths that must never be written.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "cli_fixtures.hpp"
#include "oxv/types.hpp"

namespace {

namespace fs = std::filesystem;

std::string testing_line(const std::string& name) {
    std::string padded = name;
    if (padded.size() < 25) padded.resize(25, ' ');
    return "Testing    " + padded + "  ";
}

std::string extracting_line(const std::string& name) {
    std::string padded = name;
    if (padded.size() < 25) padded.resize(25, ' ');
    return "Extracting " + padded + "  ";
}

// A scratch directory with a working directory inside, so that anything
// written beside the working directory shows up as escaping it.
struct extraction_site {
    scratch_directory scratch;
    std::string work = scratch.path + "/work";
    extraction_site() { fs::create_directory(work); }
    cli_result run(const archive_spec& archive, const std::vector<std::string>& arguments,
                   std::uint64_t file_size_limit = 0) {
        write_file(scratch.path + "/arc.oxv", build_archive(archive));
        return run_oxvex(work, arguments, {.file_size_limit = file_size_limit});
    }
    std::vector<std::string> outside() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(scratch.path)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST(test_command, stored_entries_with_spinner_across_entries) {
    extraction_site site;
    // The second entry's data starts below 4096, so it is read in three pieces:
    // up to offset 4096, one whole 4096, and the rest.
    const std::string big(10000, 'b');
    const cli_result result =
        site.run(archive_of({stored_entry("A.TXT", "abc"), stored_entry("DIR\\B.BIN", big)}), {"t", "../arc"});
    EXPECT_EQ(result.output, testing_line("A.TXT") + spinner_frames(0, 2) + "CRC OK\n" + testing_line("DIR\\B.BIN") +
                                 spinner_frames(2, 4) + "CRC OK\n" + "    2 file(s)\n");
    EXPECT_EQ(result.status, 0);
}

TEST(test_command, crc_errors_are_counted_and_end_the_run) {
    extraction_site site;
    auto bad = stored_entry("BAD", "abc");
    bad.file_crc = 0;
    auto empty = stored_entry("EMPTY", "");
    const cli_result result = site.run(archive_of({bad, empty, bad}), {"T", "../arc"});
    EXPECT_EQ(result.output, testing_line("BAD") + spinner_frames(0, 2) + "CRC error!\n" + testing_line("EMPTY") +
                                 spinner_frames(2, 1) + "CRC OK\n" + testing_line("BAD") + spinner_frames(3, 2) +
                                 "CRC error!\n" + "    3 file(s)\n" + "\nFound     2 error(s)!\n");
    EXPECT_EQ(result.status, 1);
}

// Refused entries are reported in a fixed order of tests, stepped over and not
// counted; the entry behind each is read normally.
TEST(refusals, each_reason_under_every_command) {
    const struct {
        const char* name;
        std::uint8_t needed_version, flags, method, maker_version, file_type;
        std::string reason;
    } cases[] = {
        {"V4", 4, 0, 0, 6, 0, "Unsupported version: 4, "},
        {"V4ENC", 4, 0x01, 9, 6, 7, "Unsupported version: 4, "},
        {"ENC", 3, 0x01, 9, 6, 7, "File is password encrypted, "},
        {"M5", 1, 0, 5, 6, 7, "Unsupported method: 5, "},
        {"M4V1", 1, 0, 4, 1, 0, "Unsupported method: 4, "},
        {"TYPE3", 1, 0, 0, 6, 3, "Unsupported file type: 3, "},
        {"TYPE255", 1, 0, 0, 6, 255, "Unsupported file type: 255, "},
    };
    for (const auto& c : cases) {
        auto refused = stored_entry(c.name, "refused data");
        refused.raw_data = bytes_of("refused data");
        refused.needed_version = c.needed_version;
        refused.flags = c.flags;
        refused.method = c.method;
        refused.maker_version = c.maker_version;
        refused.file_type = c.file_type;
        for (const char* command : {"t", "e", "x"}) {
            extraction_site site;
            const cli_result result = site.run(archive_of({refused, stored_entry("NEXT", "n")}), {command, "../arc"});
            const std::string next = std::string(command) == "t" ? testing_line("NEXT") : extracting_line("NEXT");
            // A refused entry is a failure: the run ends as after a CRC error.
            EXPECT_EQ(result.output, c.reason + "Skipped " + c.name + "\n" + next + spinner_frames(0, 2) + "CRC OK\n" +
                                         "    1 file(s)\n" + fatal_text("Found     1 error(s)!"))
                << c.name << " " << command;
            EXPECT_EQ(result.status, 1);
            EXPECT_FALSE(fs::exists(site.work + "/" + c.name));
        }
    }
}

TEST(extract_command, files_bytes_times_and_modes) {
    extraction_site site;
    std::string high;
    for (int i = 0; i < 256; ++i) high += char(i);
    auto binary = stored_entry("BIN", high);
    auto text = stored_entry("TEXT", high);
    text.file_type = 1;
    auto read_only = stored_entry("RO", "r");
    read_only.access_mode = 0x21;
    auto foreign_read_only = stored_entry("FRO", "f");
    foreign_read_only.access_mode = 0x21;
    foreign_read_only.host_os = 2;
    foreign_read_only.file_type = 0;
    auto bad_stamp = stored_entry("BADDATE", "d");
    bad_stamp.stamp = make_dos_stamp(1995, 2, 30, 10, 0, 0);
    const cli_result result =
        site.run(archive_of({binary, text, read_only, foreign_read_only, bad_stamp}), {"x", "../arc"});
    EXPECT_EQ(result.output, extracting_line("BIN") + spinner_frames(0, 2) + "CRC OK\n" + extracting_line("TEXT") +
                                 spinner_frames(2, 2) + "CRC OK\n" + extracting_line("RO") + spinner_frames(0, 2) +
                                 "CRC OK\n" + extracting_line("FRO").substr(0, 36) + "  Binary file!  " +
                                 spinner_frames(2, 2) + "CRC OK\n" + extracting_line("BADDATE") +
                                 spinner_frames(0, 2) + "CRC OK\n" + "    5 file(s)\n");
    const std::time_t expected = sample_time();
    struct stat info;
    ASSERT_EQ(stat((site.work + "/BIN").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, expected);
    EXPECT_EQ(info.st_atime, expected);
    ASSERT_EQ(stat((site.work + "/RO").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0222, 0u);
    EXPECT_EQ(info.st_mtime, expected);
    ASSERT_EQ(stat((site.work + "/FRO").c_str(), &info), 0);
    EXPECT_NE(info.st_mode & 0200, 0u);
    ASSERT_EQ(stat((site.work + "/BADDATE").c_str(), &info), 0);
    EXPECT_GT(info.st_mtime, std::time(nullptr) - 3600);  // an impossible date sets nothing
    // Read last: reading moves the access time.
    EXPECT_EQ(read_file(site.work + "/BIN"), bytes_of(high));
    std::string seven_bit;
    for (int i = 0; i < 256; ++i) seven_bit += char(i & 0x7F);
    EXPECT_EQ(read_file(site.work + "/TEXT"), bytes_of(seven_bit));

}

// Words, some bytes with bit 7 set, between stretches of noise: matches and
// literals. More than 64 KiB, so that every entry spans several windows of
// the decoders.
std::vector<std::uint8_t> large_entry_bytes() {
    constexpr std::size_t size = 100000;
    const std::string words = "archive entry window \xE9t\xE9 block code match literal header; ";
    std::vector<std::uint8_t> data;
    std::uint32_t noise = 12345;
    while (data.size() < size) {
        if (data.size() / 5000 % 3 == 2) {
            noise = noise * 1103515245u + 12345u;
            data.push_back(std::uint8_t(noise >> 16));
        } else {
            data.push_back(std::uint8_t(words[data.size() % words.size()]));
        }
    }
    return data;
}

// Every method, each as a binary and a text entry, under E and X: the bytes
// written are the entry's, with bit 7 of each cleared for a text entry.
TEST(extract_command, every_method_and_file_type_end_to_end) {
    const std::vector<std::uint8_t> data = large_entry_bytes();
    std::vector<std::uint8_t> seven_bit = data;
    for (std::uint8_t& byte : seven_bit) byte &= 0x7F;
    std::vector<entry_spec> entries;
    for (std::uint8_t method = 0; method <= oxv::highest_method; ++method) {
        for (std::uint8_t file_type : {0, 1}) {
            entry_spec entry = stored_entry("DIR\\M" + std::to_string(method) + (file_type == 1 ? "T" : "B"), "");
            entry.data = data;
            entry.method = method;
            entry.file_type = file_type;
            entries.push_back(entry);
        }
    }
    const archive_spec archive = archive_of(entries);
    for (const std::string command : {"e", "x"}) {
        extraction_site site;
        fs::create_directory(site.work + "/DIR");
        const cli_result result = site.run(archive, {command, "../arc"});
        EXPECT_EQ(result.status, 0) << command;
        EXPECT_TRUE(result.output.ends_with("   10 file(s)\n")) << command << "\n" << result.output;
        const std::string folder = site.work + (command == "x" ? "/DIR/" : "/");
        for (const entry_spec& entry : entries) {
            const std::string name = entry.name.substr(4);
            EXPECT_TRUE(read_file(folder + name) == (entry.file_type == 1 ? seven_bit : data)) << command << " " << name;
        }
    }
}

TEST(extract_command, existing_names_and_missing_directories) {
    extraction_site site;
    fs::create_directory(site.work + "/ISDIR");
    write_file(site.work + "/OLD", bytes_of("keep me"));
    symlink("/nonexistent/target", (site.work + "/DANGLING").c_str());
    auto first = stored_entry("ONE\\SAME", "first");
    auto second = stored_entry("TWO\\SAME", "second");
    const cli_result e = site.run(archive_of({first, second, stored_entry("OLD", "new"), stored_entry("ISDIR", "x"),
                                              stored_entry("DANGLING", "x")}),
                                  {"e", "../arc"});
    EXPECT_EQ(e.output, extracting_line("SAME") + spinner_frames(0, 2) + "CRC OK\n" +
                            "SAME                      exists, Skipped SAME\n"
                            "OLD                       exists, Skipped OLD\n"
                            "ISDIR                     exists, Skipped ISDIR\n"
                            "DANGLING                  exists, Skipped DANGLING\n"
                            "    1 file(s)\n");
    EXPECT_EQ(read_file(site.work + "/SAME"), bytes_of("first"));
    EXPECT_EQ(read_file(site.work + "/OLD"), bytes_of("keep me"));
    EXPECT_FALSE(fs::exists(fs::path("/nonexistent/target")));

    const cli_result x = site.run(archive_of({stored_entry("NODIR\\F", "x"), stored_entry("NEXT", "n")}), {"x", "../arc"});
    EXPECT_EQ(x.output, "Can't open NODIR/F\n" + extracting_line("NEXT") + spinner_frames(0, 2) + "CRC OK\n" +
                            "    1 file(s)\n" + fatal_text("Found     1 error(s)!"));
    EXPECT_EQ(x.status, 1);
    EXPECT_EQ(e.status, 0);  // existing names are passed over by design, not failures
}

// -o replaces files and links (never their targets) but no directory; -u
// only what is older than the entry, and makes what is missing.
TEST(extract_command, replacing_on_purpose) {
    const struct {
        const char* option;
        std::string output;
        const char* older;  // OLD's bytes after the run
        const char* newer;  // NEWER's
    } cases[] = {
        {"-o",
         "Extracting OLD                        CRC OK\nExtracting NEWER                      CRC OK\n"
         "Extracting LINK                       CRC OK\nISDIR                     exists, Skipped ISDIR\n"
         "Extracting FRESH                      CRC OK\n    4 file(s)\n",
         "new", "new"},
        {"-u",
         "Extracting OLD                        CRC OK\nNEWER                     exists, Skipped NEWER\n"
         "Extracting LINK                       CRC OK\nISDIR                     exists, Skipped ISDIR\n"
         "Extracting FRESH                      CRC OK\n    3 file(s)\n",
         "new", "kept"},
    };
    for (const auto& c : cases) {
        extraction_site site;
        write_file(site.scratch.path + "/target", bytes_of("target"));
        for (const char* name : {"OLD", "NEWER"}) write_file(site.work + "/" + name, bytes_of("kept"));
        fs::create_symlink("../target", site.work + "/LINK");
        fs::create_directory(site.work + "/ISDIR");
        const std::time_t before = sample_time() - 3600;
        const timespec old_times[2] = {{before, 0}, {before, 0}};
        utimensat(AT_FDCWD, (site.work + "/OLD").c_str(), old_times, 0);
        utimensat(AT_FDCWD, (site.work + "/LINK").c_str(), old_times, AT_SYMLINK_NOFOLLOW);
        const cli_result result =
            site.run(archive_of({stored_entry("OLD", "new"), stored_entry("NEWER", "new"), stored_entry("LINK", "new"),
                                 stored_entry("ISDIR", "new"), stored_entry("FRESH", "new")}),
                     {"e", "../arc", "-q", c.option});
        EXPECT_EQ(result.output, c.output) << c.option;
        EXPECT_EQ(result.status, 0) << c.option;
        EXPECT_EQ(read_file(site.work + "/OLD"), bytes_of(c.older)) << c.option;
        EXPECT_EQ(read_file(site.work + "/NEWER"), bytes_of(c.newer)) << c.option;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(site.work + "/LINK"))) << c.option;
        EXPECT_EQ(read_file(site.scratch.path + "/target"), bytes_of("target")) << c.option;
        EXPECT_TRUE(fs::is_directory(site.work + "/ISDIR")) << c.option;
    }
}

// Under -o and -u a failed entry leaves the file it would replace as it was:
// a CRC error, and a damaged entry whose part --keep-partial would keep.
TEST(extract_command, a_failed_entry_replaces_nothing) {
    entry_spec bad_crc = stored_entry("OLD", "new bytes");
    bad_crc.file_crc = 0x12345678;
    const std::vector<std::uint8_t> crc_error = build_archive(archive_of({bad_crc}));
    std::vector<std::uint8_t> cut_short = build_archive(archive_of({stored_entry("OLD", "new bytes")}));
    cut_short.resize(cut_short.size() - 4 - 3);  // the end marker and 3 data bytes
    const struct {
        const std::vector<std::uint8_t>& archive;
        std::vector<std::string> options;
        std::string verdict;
    } cases[] = {
        {crc_error, {"-o"}, "CRC error!, existing file kept\n"},
        {crc_error, {"-u"}, "CRC error!, existing file kept\n"},
        {cut_short, {"-o", "--salvage", "--keep-partial"}, "Can't read file or unexpected end of file, existing file kept\n"},
        {cut_short, {"-o", "--salvage"}, "Can't read file or unexpected end of file, existing file kept\n"},
    };
    for (const auto& c : cases) {
        const std::string where = c.options.back();
        extraction_site site;
        write_file(site.work + "/OLD", bytes_of("kept"));
        const std::time_t before = sample_time() - 3600;
        const timespec old_times[2] = {{before, 0}, {before, 0}};
        utimensat(AT_FDCWD, (site.work + "/OLD").c_str(), old_times, 0);
        write_file(site.scratch.path + "/arc.oxv", c.archive);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-q", "e", "../arc.oxv"});
        const cli_result result = run_oxvex(site.work, arguments);
        EXPECT_NE(result.output.find(extracting_line("OLD") + c.verdict), std::string::npos) << where << result.output;
        EXPECT_EQ(result.status, 1) << where;
        EXPECT_EQ(read_file(site.work + "/OLD"), bytes_of("kept")) << where;
        EXPECT_EQ(std::distance(fs::directory_iterator(site.work), fs::directory_iterator()), 1) << where;
        arguments.insert(arguments.begin(), "--json");
        const cli_result json = run_oxvex(site.work, arguments);
        EXPECT_NE(json.output.find("\"existing_kept\": true}"), std::string::npos) << where << json.output;
        EXPECT_EQ(read_file(site.work + "/OLD"), bytes_of("kept")) << where;
    }
}

// Under --max-size an entry larger by its declared size, or by the bytes its
// data decode to, leaves no file, and the walk goes on.
TEST(extract_command, entries_past_the_size_limit_leave_nothing) {
    entry_spec understated = stored_entry("UNDER", "0123456789");
    understated.original_size = 3;  // the data hold 10 bytes
    extraction_site site;
    const cli_result result =
        site.run(archive_of({stored_entry("BIG", "0123456789"), understated, stored_entry("SMALL", "abc")}),
                 {"--max-size=4", "-q", "e", "../arc"});
    EXPECT_EQ(result.output, extracting_line("BIG") + "Entry larger than the size limit\n" + extracting_line("UNDER") +
                                 "Entry larger than the size limit\n" + extracting_line("SMALL") + "CRC OK\n" +
                                 "    3 file(s)\n" + fatal_text("Found     2 error(s)!"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(site.work), fs::directory_iterator()), 1);
    EXPECT_EQ(read_file(site.work + "/SMALL"), bytes_of("abc"));
}

// A name longer than the file system holds is refused before its entry is
// decoded: the entry's data, which would end the run, are never read.
TEST(extract_command, names_too_long_are_refused_before_decoding) {
    extraction_site site;
    const std::string too_long(std::size_t(pathconf(site.work.c_str(), _PC_NAME_MAX)) + 1, 'L');
    auto undecodable = stored_entry(too_long, "never decoded");
    undecodable.method = 1;
    undecodable.raw_data = std::vector<std::uint8_t>(16, 0xFF);  // a code-length count of 31
    const cli_result result = site.run(archive_of({undecodable, stored_entry("NEXT", "n")}), {"e", "../arc"});
    EXPECT_EQ(result.output, "Can't open " + too_long + "\n" + extracting_line("NEXT") + spinner_frames(0, 2) +
                                 "CRC OK\n    1 file(s)\n" + fatal_text("Found     1 error(s)!"));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(site.work), fs::directory_iterator()), 1);  // NEXT alone
    EXPECT_TRUE(fs::exists(site.work + "/NEXT"));
}

// No stored name, however hostile, writes outside the working directory.
TEST(extract_command, hostile_names_stay_inside) {
    const auto extracted = [](const std::string& name) {
        return extracting_line(name) + spinner_frames(0, 2) + "CRC OK\n";
    };
    const struct {
        std::string stored;
        std::uint8_t flags;
        std::string line_e;  // the entry's whole line under E, then under X
        std::string line_x;
    } cases[] = {
        {"..\\..\\x", 0, extracted("x"), "Unsafe path, Skipped ..\\..\\x\n"},
        {"a/../../x", 0, extracted("x"), "Unsafe path, Skipped a/../../x\n"},
        {"a/../../x", 0x10, extracted("x"), "Unsafe path, Skipped a\\..\\..\\x\n"},
        {"..", 0, "Unsafe path, Skipped ..\n", "Unsafe path, Skipped ..\n"},
        {"dir\\", 0, "Unsafe path, Skipped dir\\\n", "Can't open dir/\n"},
        {"\\abs", 0, extracted("abs"), extracted("abs")},
        {"C:\\x", 0, extracted("x"), extracted("x")},
        {"//y", 0, extracted("y"), extracted("y")},
    };
    for (const auto& c : cases) {
        for (const std::string command : {"e", "x"}) {
            extraction_site site;
            auto entry = stored_entry(c.stored, "z");
            entry.flags = c.flags;
            const cli_result result = site.run(archive_of({entry}), {command, "../arc"});
            const std::string& line = command == "e" ? c.line_e : c.line_x;
            EXPECT_EQ(result.output.substr(0, line.size()), line) << c.stored << " " << command;
            EXPECT_EQ(site.outside(), (std::vector<std::string>{"arc.oxv", "work"})) << c.stored;
        }
    }
}

// A symbolic link planted at a directory of the output path or at the output
// name itself is never followed.
TEST(extract_command, planted_links_are_never_followed) {
    extraction_site site;
    fs::create_directory(site.scratch.path + "/elsewhere");
    symlink("../elsewhere", (site.work + "/linkdir").c_str());
    symlink("../elsewhere/target", (site.work + "/linkfile").c_str());
    const cli_result result =
        site.run(archive_of({stored_entry("linkdir\\f", "x"), stored_entry("linkfile", "y")}), {"x", "../arc"});
    EXPECT_EQ(result.output, "Unsafe path, Skipped linkdir\\f\n"
                             "linkfile                  exists, Skipped linkfile\n"
                             "    0 file(s)\n" +
                                 fatal_text("Found     1 error(s)!"));
    EXPECT_TRUE(fs::is_empty(site.scratch.path + "/elsewhere"));
}

TEST(extract_command, failures_inside_an_entry_end_the_run) {
    {
        extraction_site site;
        const cli_result result =
            site.run(archive_of({stored_entry("BIG", std::string(5000, 'b'))}), {"x", "../arc"}, 1000);
        EXPECT_EQ(result.output, extracting_line("BIG") + spinner_frames(0, 2) + "\nCan't write file. Disk full?\n");
        EXPECT_EQ(result.status, 1);
    }
    {
        extraction_site site;
        auto archive = archive_of({stored_entry("CUT", std::string(5000, 'c'))});
        const auto bytes = build_archive(archive);
        // Without the end marker and the last 100 data bytes.
        write_file(site.scratch.path + "/arc.oxv", {bytes.begin(), bytes.end() - 104});
        const cli_result result = run_oxvex(site.work, {"x", "../arc"});
        EXPECT_EQ(result.output.substr(0, extracting_line("CUT").size()), extracting_line("CUT"));
        const std::string message = "\nCan't read file or unexpected end of file\n";
        EXPECT_EQ(result.output.substr(result.output.size() - message.size()), message);
        EXPECT_EQ(result.status, 1);
        // Nothing of an entry that failed is left.
        EXPECT_FALSE(fs::exists(site.work + "/CUT"));
    }
}

}  // namespace
