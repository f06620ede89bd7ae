// Names and bytes as users see them: the names E and X create (--names, -L),
// text entries as stored (-b), why a file could not be made, and names on a
// terminal that shows UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "cli_fixtures.hpp"
#include "oxv/oxv.hpp"

namespace {

namespace fs = std::filesystem;

// A scratch directory holding arc.oxv and a working directory "work".
struct names_site {
    scratch_directory scratch;
    std::string work = scratch.path + "/work";
    explicit names_site(const archive_spec& archive) {
        fs::create_directory(work);
        write_file(scratch.path + "/arc.oxv", build_archive(archive));
    }
    cli_result run(const std::vector<std::string>& arguments, const run_options& options = {}) const {
        return run_oxvex(work, arguments, options);
    }
    // The names in the working directory and below, relative to it, in order.
    std::vector<std::string> created() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(work)) {
            if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), work).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

const std::vector<std::string> modes = {"auto", "cp437", "utf8", "raw"};

// Each stored name against the name created in each mode: ASCII, letters of
// code page 437, bytes that happen to form UTF-8, a control byte and 0xFF.
struct name_case {
    std::string stored;
    std::string created[4];  // auto, cp437, utf8, raw
};

const name_case name_cases[] = {
    {"PLAIN.TXT", {"PLAIN.TXT", "PLAIN.TXT", "PLAIN.TXT", "PLAIN.TXT"}},
    {"GR\x9ASSE.TXT",
     {"GR\xC3\x9CSSE.TXT", "GR\xC3\x9CSSE.TXT", "GR\xEF\xBF\xBDSSE.TXT", "GR\x9ASSE.TXT"}},
    {"\xC3\xA9t\xC3\xA9.txt",
     {"\xC3\xA9t\xC3\xA9.txt", "\xE2\x94\x9C\xE2\x8C\x90t\xE2\x94\x9C\xE2\x8C\x90.txt", "\xC3\xA9t\xC3\xA9.txt",
      "\xC3\xA9t\xC3\xA9.txt"}},
    {"A\x01" "B.TXT", {"A\x01" "B.TXT", "A\x01" "B.TXT", "A\x01" "B.TXT", "A\x01" "B.TXT"}},
    {"X\xFF.TXT", {"X\xC2\xA0.TXT", "X\xC2\xA0.TXT", "X\xEF\xBF\xBD.TXT", "X\xFF.TXT"}},
};

// A name as lines show it once read as UTF-8: each control character as '?'.
std::string controls_shown(std::string name) {
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20) c = '?';
    }
    return name;
}

// E creates the bare name and X the stored path, each read in the mode; the
// redirected lines show the name so read, the mode being given, and under
// raw the stored bytes.
TEST(names, created_in_each_mode_under_e_and_x) {
    for (const name_case& c : name_cases) {
        for (std::size_t mode = 0; mode < modes.size(); ++mode) {
            for (const bool paths : {false, true}) {
                const std::string stored = paths ? "DIR\\" + c.stored : c.stored;
                const names_site site(archive_of({stored_entry(stored, "x")}));
                const std::string option = "--names=" + modes[mode];
                const cli_result result = site.run({option, "-p", "-q", paths ? "x" : "e", "../arc"});
                const std::string where = option + (paths ? " x " : " e ") + c.stored;
                EXPECT_EQ(result.status, 0) << where << result.output;
                const std::string created = paths ? "DIR/" + c.created[mode] : c.created[mode];
                const std::string stored_path = paths ? "DIR/" + c.stored : c.stored;
                const std::string shown = modes[mode] == "raw" ? stored_path : controls_shown(created);
                EXPECT_TRUE(result.output.starts_with("Extracting " + shown)) << where << result.output;
                EXPECT_EQ(site.created(), std::vector<std::string>{created}) << where;
            }
        }
    }
}

// Without --names the mode is auto; a name of another host is read as today
// (bit 7 cleared); the existence test meets the name as it is created.
TEST(names, default_mode_other_hosts_and_existing_names) {
    auto foreign = stored_entry("N\xC9.TXT", "f");
    foreign.host_os = 2;
    const names_site site(archive_of({stored_entry("GR\x9ASSE.TXT", "new"), foreign}));
    write_file(site.work + "/GR\xC3\x9CSSE.TXT", bytes_of("old"));
    const cli_result result = site.run({"-q", "e", "../arc"});
    EXPECT_EQ(result.output, "GR\x9ASSE.TXT                exists, Skipped GR\x9ASSE.TXT\n"
                             "Extracting NI.TXT                     Binary file!  CRC OK\n"
                             "    1 file(s)\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(site.work + "/GR\xC3\x9CSSE.TXT"), bytes_of("old"));
    EXPECT_EQ(site.created(), (std::vector<std::string>{"GR\xC3\x9CSSE.TXT", "NI.TXT"}));
}

// The checks of a safe path apply to the name as created, and a mode that
// is not known is a usage error.
TEST(names, unsafe_names_and_unknown_modes) {
    const names_site site(archive_of({stored_entry("\x9A\\..\\..\\ESCAPE.TXT", "e")}));
    const cli_result unsafe = site.run({"-p", "-q", "x", "../arc"});
    EXPECT_EQ(unsafe.output, "Unsafe path, Skipped \x9A\\..\\..\\ESCAPE.TXT\n    0 file(s)\n" +
                                 fatal_text("Found     1 error(s)!"));
    EXPECT_TRUE(site.created().empty());
    const cli_result unknown = site.run({"--names=latin1", "x", "../arc"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(unknown.errors.starts_with("oxvex: option --names takes auto, cp437, utf8 or raw")) << unknown.errors;
}

// Entries that fail under code page 437 names: the lines of T and X show
// the stored bytes, as designed; a failure ends its line as for any name.
TEST(names, failures_under_code_page_437_names_keep_the_stored_bytes) {
    auto wrong = stored_entry("\x9A" "BER.TXT", "abc");
    wrong.file_crc = 0;
    auto bad_code = stored_entry("\x8E" "RGER.BIN", "");
    bad_code.method = 1;
    bad_code.raw_data = std::vector<std::uint8_t>(16, 0xFF);  // a code-length count of 31
    bad_code.original_size = 10;
    const names_site site(archive_of({wrong, stored_entry("NA\x8BVE.TXT", "n"), bad_code}));
    for (const std::string command : {"t", "x"}) {
        const cli_result result = site.run({"-p", "-q", command, "../arc"});
        // The verb and the name as stored, padded to 25 bytes.
        const auto line = [&](std::string name) {
            name.resize(std::max<std::size_t>(name.size(), 25), ' ');
            return (command == "t" ? "Testing    " : "Extracting ") + name + "  ";
        };
        EXPECT_EQ(result.output, line("\x9A" "BER.TXT") + "CRC error!\n" + line("NA\x8BVE.TXT") + "CRC OK\n" +
                                     line("\x8E" "RGER.BIN") + fatal_text("Bad Huffman code"))
            << command;
        EXPECT_EQ(result.status, 1) << command;
    }
}

// -L lowers each name of an MS-DOS path that holds no lower-case letter:
// ASCII, Latin-1 and Greek capitals; "ß" has no capital and counts as
// neither; a name in mixed case and other hosts' names stay; under raw only
// A-Z change. Redirected, the line shows the stored bytes, lowered where the
// name created is.
TEST(names, lower_case_of_dos_names) {
    const struct {
        std::string stored;
        std::uint8_t host;
        std::string mode;
        const char* command;
        std::string created;
        std::string shown;
    } cases[] = {
        {"README.TXT", 0, "auto", "e", "readme.txt", "readme.txt"},
        {"ReadMe.txt", 0, "auto", "e", "ReadMe.txt", "ReadMe.txt"},
        {"DOS\\GR\x9ASSE.TXT", 0, "auto", "x", "dos/gr\xC3\xBCsse.txt", "dos/gr\x9Asse.txt"},
        {"STRA\xE1" "E.TXT", 0, "auto", "e", "stra\xC3\x9F" "e.txt", "stra\xE1" "e.txt"},
        {"\xE2\xE4\xE8\xEA.TXT", 0, "auto", "e", "\xCE\xB3\xCF\x83\xCF\x86\xCF\x89.txt", "\xE2\xE4\xE8\xEA.txt"},
        {"\xE2\xE0.TXT", 0, "auto", "e", "\xCE\x93\xCE\xB1.TXT", "\xE2\xE0.TXT"},  // Γα: a lower-case alpha
        {"GR\x84SSE.TXT", 0, "auto", "e", "GR\xC3\xA4SSE.TXT", "GR\x84SSE.TXT"},      // GRäSSE: an a umlaut
        {"Dos\\README.TXT", 0, "auto", "x", "Dos/readme.txt", "Dos/readme.txt"},
        {"DOS\\ReadMe.txt", 0, "auto", "x", "dos/ReadMe.txt", "dos/ReadMe.txt"},
        {"Dos\\SUB\\GR\x9ASSE.TXT", 0, "auto", "x", "Dos/sub/gr\xC3\xBCsse.txt", "Dos/sub/gr\x9Asse.txt"},
        {"M\x81LL\\GR\x9ASSE.TXT", 0, "auto", "x", "M\xC3\xBCLL/gr\xC3\xBCsse.txt", "M\x81LL/gr\x9Asse.txt"},  // MüLL
        {"README.TXT", 2, "auto", "e", "README.TXT", "README.TXT"},
        {"GR\x9ASSE.TXT", 0, "raw", "e", "gr\x9Asse.txt", "gr\x9Asse.txt"},
    };
    for (const auto& c : cases) {
        auto entry = stored_entry(c.stored, "x");
        entry.host_os = c.host;
        const names_site site(archive_of({entry}));
        // auto as the default: --names given would show the names as created
        std::vector<std::string> arguments{"-L", "-p", "-q", c.command, "../arc"};
        if (c.mode != "auto") arguments.insert(arguments.begin(), "--names=" + c.mode);
        const cli_result result = site.run(arguments);
        EXPECT_EQ(result.status, 0) << c.stored << result.output;
        EXPECT_EQ(site.created(), std::vector<std::string>{c.created}) << c.stored;
        EXPECT_TRUE(result.output.starts_with("Extracting " + c.shown)) << c.stored << ": " << result.output;
    }
}

// A text entry with bytes of 0x80 and above: as designed its file loses bit
// 7 while its line says "CRC OK" for the bytes as stored; with -b the file
// holds those bytes, and their CRC-32 is the entry's.
TEST(names, text_entries_as_stored_with_b) {
    const std::string text = "Gr\x81\xE1" "e aus M\x81nchen\r\n\xFF\x80";
    auto entry = stored_entry("GRUSS.TXT", text);
    entry.file_type = 1;
    entry.method = 1;
    const names_site site(archive_of({entry}));
    const std::string cleared = "Gr\x01" "ae aus M\x01nchen\r\n\x7F";
    const struct {
        std::vector<std::string> options;
        std::string bytes;
    } cases[] = {{{}, cleared + '\0'}, {{"-b"}, text}};
    for (const auto& c : cases) {
        fs::remove(site.work + "/GRUSS.TXT");
        std::vector<std::string> arguments = c.options;
        for (const char* word : {"-q", "e", "../arc"}) arguments.push_back(word);
        const cli_result result = site.run(arguments);
        EXPECT_EQ(result.output, "Extracting GRUSS.TXT                  CRC OK\n    1 file(s)\n");
        const std::vector<std::uint8_t> written = read_file(site.work + "/GRUSS.TXT");
        EXPECT_EQ(written, bytes_of(c.bytes)) << c.options.size();
        const std::uint32_t crc = oxv::crc32(0, written.data(), written.size());
        EXPECT_EQ(crc == oxv::crc32(0, text.data(), text.size()), !c.options.empty());
    }
}

// "Can't open" keeps its line; the system's cause follows on standard error,
// and once at the end the remark that -p creates missing directories.
TEST(names, why_a_file_could_not_be_made) {
    const std::string long_name(300, 'N');
    const names_site site(archive_of({stored_entry("DOCS\\A.BIN", "a"), stored_entry("DOCS\\B.BIN", "b"),
                                      stored_entry(long_name, "n"), stored_entry("C.BIN", "c")}));
    const cli_result result = site.run({"-q", "x", "../arc"});
    EXPECT_EQ(result.output, "Can't open DOCS/A.BIN\nCan't open DOCS/B.BIN\nCan't open " + long_name +
                                 "\nExtracting C.BIN                      CRC OK\n    1 file(s)\n" +
                                 fatal_text("Found     3 error(s)!"));
    EXPECT_EQ(result.errors, "oxvex: DOCS/A.BIN: No such file or directory\n"
                             "oxvex: DOCS/B.BIN: No such file or directory\n"
                             "oxvex: " + long_name + ": File name too long\n"
                             "oxvex: 2 entries not extracted: a directory of their path is missing; "
                             "-p creates missing directories\n");
    EXPECT_EQ(result.status, 1);
    fs::remove(site.work + "/C.BIN");
    const cli_result made = site.run({"-q", "-p", "x", "../arc"});
    EXPECT_EQ(made.errors, "oxvex: " + long_name + ": File name too long\n");
}

// A name shown in width columns on a terminal that shows UTF-8: followed by
// as many blanks as it lacks characters.
std::string in_columns(const std::string& name, std::size_t characters, std::size_t width) {
    return name + std::string(width - characters, ' ');
}

// On a terminal that shows UTF-8 the names are read as in --names, control
// characters (C0, DEL, C1) show as '?', and the columns count characters.
TEST(names, terminal_that_shows_utf8) {
    const names_site site(archive_of({stored_entry("GR\x9ASSE.TXT", "1"), stored_entry("\xE2\xE4\x1B.TXT", "22"),
                                      stored_entry("N\xC2\x85L.TXT", "3")}));
    const struct {
        std::string name;
        std::size_t characters;
        const char* size;
    } shown[] = {{"GR\xC3\x9CSSE.TXT", 10, "1"}, {"\xCE\x93\xCE\xA3?.TXT", 7, "2"}, {"N?L.TXT", 7, "1"}};
    const run_options utf8_terminal{.standard_output = run_options::output::terminal, .locale = "C.UTF-8"};
    const cli_result listed = site.run({"l", "../arc"}, utf8_terminal);
    const cli_result extracted = site.run({"-q", "e", "../arc"}, utf8_terminal);
    std::string extracted_lines;
    for (const auto& name : shown) {
        // 12 columns for the name, a blank, the size in 10.
        const std::string line = in_columns(name.name, name.characters, 12) + "          " + name.size + " ";
        EXPECT_NE(listed.output.find(line), std::string::npos) << line << "\n" << listed.output;
        extracted_lines += "Extracting " + in_columns(name.name, name.characters, 25) + "  CRC OK\n";
    }
    EXPECT_EQ(extracted.output, extracted_lines + "    3 file(s)\n");
    const cli_result cp437 = site.run({"--names=cp437", "-q", "t", "../arc"}, utf8_terminal);
    const std::string read_in_cp437 = "N\xE2\x94\xAC\xC3\xA0L.TXT";  // 0xC2 a box corner, 0x85 an a grave
    EXPECT_NE(cp437.output.find("Testing    " + in_columns(read_in_cp437, 8, 25) + "  CRC OK"), std::string::npos)
        << cp437.output;
    // Redirected, the same lines keep the stored bytes.
    const cli_result redirected = site.run({"-q", "t", "../arc"}, {.locale = "C.UTF-8"});
    EXPECT_TRUE(redirected.output.starts_with("Testing    GR\x9ASSE.TXT                 CRC OK\n")) << redirected.output;
}

// --names given by name shows names so read in a file or a pipe too, as a
// terminal that shows UTF-8 does; without it, or with raw, the lines keep
// the stored bytes.
TEST(names, captured_lines_read_names_as_asked) {
    const names_site site(archive_of({stored_entry("GR\x9ASSE.TXT", "1"), stored_entry("N\xC2\x85L.TXT", "3")}));
    const std::string grusse = "GR\xC3\x9CSSE.TXT";
    const std::string stored_bytes = "Testing    " + in_columns("GR\x9ASSE.TXT", 10, 25) + "  CRC OK\nTesting    " +
                                     in_columns("N\xC2\x85L.TXT", 8, 25) + "  CRC OK\n";
    const struct {
        std::vector<std::string> options;
        std::string output;
    } cases[] = {
        {{}, stored_bytes},
        {{"--names=raw"}, stored_bytes},
        {{"--names=auto"}, "Testing    " + in_columns(grusse, 10, 25) + "  CRC OK\nTesting    " +
                               in_columns("N?L.TXT", 7, 25) + "  CRC OK\n"},
        {{"--names=cp437"}, "Testing    " + in_columns(grusse, 10, 25) + "  CRC OK\nTesting    " +
                                in_columns("N\xE2\x94\xAC\xC3\xA0L.TXT", 8, 25) + "  CRC OK\n"},
        {{"--names=utf8"}, "Testing    " + in_columns("GR\xEF\xBF\xBDSSE.TXT", 10, 25) + "  CRC OK\nTesting    " +
                               in_columns("N?L.TXT", 7, 25) + "  CRC OK\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-q", "t", "../arc"});
        const cli_result result = site.run(arguments);
        EXPECT_EQ(result.output, c.output + "    2 file(s)\n") << arguments[0];
    }
    const cli_result extracted = site.run({"--names=auto", "-q", "-i", "GR*", "e", "../arc"});
    EXPECT_EQ(extracted.output, "Extracting " + in_columns(grusse, 10, 25) + "  CRC OK\n    1 file(s)\n");
    const cli_result listed = site.run({"--names=auto", "l", "../arc"});
    EXPECT_TRUE(listed.output.starts_with(in_columns(grusse, 10, 12) + "          1 ")) << listed.output;
}

// A name that holds a right-to-left override, a zero-width space or another
// invisible character cannot show as another name on a terminal: each shows
// as '?', in the listing, the lines of T and -v.
TEST(names, invisible_characters_show_on_a_terminal) {
    const names_site site(archive_of({stored_entry("RLO\xE2\x80\xAETXT.EXE", "1"),
                                      stored_entry("A\xE2\x80\x8B" "B\xEF\xBB\xBF.TXT", "2")}));
    const run_options utf8_terminal{.standard_output = run_options::output::terminal, .locale = "C.UTF-8"};
    const cli_result listed = site.run({"l", "../arc"}, utf8_terminal);
    EXPECT_TRUE(listed.output.starts_with("RLO?TXT.EXE           1 ")) << listed.output;
    EXPECT_NE(listed.output.find("\nA?B?.TXT              1 "), std::string::npos) << listed.output;
    const cli_result tested = site.run({"-q", "t", "../arc"}, utf8_terminal);
    EXPECT_EQ(tested.output, "Testing    RLO?TXT.EXE                CRC OK\nTesting    A?B?.TXT                   CRC OK\n"
                             "    2 file(s)\n");
    const cli_result verbose = site.run({"-v", "l", "../arc"});
    EXPECT_NE(verbose.output.find(" RLO?TXT.EXE\n"), std::string::npos) << verbose.output;
    EXPECT_EQ(verbose.output.find("\xE2\x80"), std::string::npos) << verbose.output;
}

}  // namespace
