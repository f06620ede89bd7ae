// oxvpack: builds an archive from files and directories.
//
//   oxvpack [options] ARCHIVE [options] PATH...
//
// Options apply to the paths named after them. The archive is written unnamed
// (or under a hidden name) beside its final name and takes that name only when
// complete; a failure leaves nothing behind.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive_file.hpp"
#include "base/local_clock.hpp"
#include "ending_signals.hpp"
#include "entry_contents.hpp"
#include "header_record.hpp"
#include "pack_host.hpp"
#include "oxv/oxv.hpp"
#include "source_tree.hpp"
#include "host_text.hpp"

namespace {

// The effort of the encoders at each level, 1 to 9. Up to 6 matches are
// taken by length with a one-byte look-ahead (none at 1 and 2); from 7 on by
// their cost in bits, over all matches found. Blocks of methods 1 to 3 end
// only at multiples of split_symbols symbols; method 4 searches chains of at
// most 64 steps. Level 6 is the default: on the benchmark corpus it packs
// faster than gzip -6 into less (bench/pack_bench.sh).
struct level_setting {
    int max_chain;
    int nice_length;
    bool cost_based;
    bool lazy;
    int good_length;
    int max_lazy;
    std::uint32_t split_symbols;
};

constexpr level_setting level_settings[9] = {
    {4, 32, false, false, 8, 0, 8192},      // 1
    {8, 64, false, false, 8, 0, 4096},      // 2
    {8, 64, false, true, 8, 16, 4096},      // 3
    {16, 128, false, true, 8, 32, 2048},    // 4
    {32, 128, false, true, 16, 64, 2048},   // 5
    {48, 256, false, true, 32, 128, 1024},  // 6
    {16, 256, true, true, 32, 128, 512},    // 7
    {32, 256, true, true, 32, 128, 512},    // 8
    {256, 256, true, true, 32, 128, 512},   // 9
};
constexpr int default_level = 6;

struct pack_settings {
    std::uint8_t method = 1;
    int level = default_level;
    std::uint8_t file_type = 0;
    std::optional<std::uint32_t> stamp;
    std::string directory;  // -C: where relative paths are found; empty for the current directory
    bool utf8_names = false;  // names stored as UTF-8, not in code page 437
};

// A path of the command line with the settings in force where it stands.
struct pack_request {
    std::string path;
    std::string stored;
    pack_settings settings;
};

struct command_line {
    std::optional<std::string> archive;
    std::vector<pack_request> requests;
    std::optional<std::uint32_t> archive_stamp;
    bool replace = false;
    bool verbose = false;
    bool help = false;
    bool version = false;
};

constexpr const char* usage_text = "usage: oxvpack [options] ARCHIVE [options] PATH...  (oxvpack --help tells more)\n";

const char* help_text() {
    return "Usage: oxvpack [options] ARCHIVE [options] PATH...\n"
           "\n"
           "Builds the OXV archive ARCHIVE from the files named, and from everything\n"
           "below the directories named. Options apply to the paths named after them.\n"
           "\n"
           "Options:\n"
           "  -m N        method: 0 stored; 1, 2 or 3 the Huffman method (default 1; the\n"
           "              number is recorded, the level sets the effort); 4 the fast method\n"
           "  -1 ... -9   level: faster (-1) to smaller (-9); default -6\n"
           "  -t          text files (type 1): bytes of 0x80 and above come back with\n"
           "              bit 7 cleared (unless oxvex -b), so each file holding any is\n"
           "              warned about\n"
           "  -b          binary files (type 0, the default)\n"
           "  --utf8-names  store every name as it is (UTF-8) instead of in code\n"
           "              page 437; a name with a character it lacks is stored as it\n"
           "              is anyway, with a warning\n"
           "  --stamp YYYYMMDDhhmmss\n"
           "              date and time of the entries and the archive instead of the\n"
           "              files' modification times and the current time\n"
           "  -C DIR      find the paths that follow in DIR; their names are stored\n"
           "              relative to it\n"
           "  -f          replace ARCHIVE when it exists\n"
           "  -v          name each file as it is packed (on standard output, or on\n"
           "              standard error when the archive goes there)\n"
           "  -h, --help  show this text\n"
           "  --version   show the version\n"
           "  --          end of the options: every later argument is a path\n"
           "\n"
           "ARCHIVE '-' writes the archive to standard output (never to a terminal).\n"
           "\n"
           "Stored for each file: its path as named, without a leading '/' (with\n"
           "'\\' between names, in code page 437 as MS-DOS readers read it), its\n"
           "contents, its modification time as MS-DOS local date and time (2-second\n"
           "steps, 1980 to 2107), and the read-only attribute when the owner may not\n"
           "write it. An entry that would grow is stored. Directories are not entries:\n"
           "an empty one is not kept. Symbolic links below a directory named are not\n"
           "followed but passed over with a warning.\n"
           "\n"
           "Exit status:\n"
           "  0  the archive was written (warnings may have been given)\n"
           "  1  nothing was written: a bad command line, a path with '..', a file that\n"
           "     cannot be read or named in the archive, an existing ARCHIVE without -f,\n"
           "     a failed write\n"
           "\n"
           "The manual page oxvpack(1) tells more.\n";
}

int usage() {
    std::fputs(usage_text, stderr);
    return 1;
}

int fail(const std::string& name, const std::string& reason) {
    report(name, reason);
    return 1;
}

std::uint32_t stamp_of(std::time_t when) {
    std::tm local{};
    if (!oxv::detail::local_clock(when, local) || local.tm_year < 80) return make_dos_stamp(1980, 1, 1, 0, 0, 0);
    if (local.tm_year > 207) return make_dos_stamp(2107, 12, 31, 23, 59, 58);
    return make_dos_stamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec);
}

std::optional<std::uint32_t> parse_stamp(std::string_view text) {
    if (text.size() != 14) return std::nullopt;
    int fields[6] = {};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    std::size_t at = 0;
    for (int f = 0; f < 6; ++f) {
        for (int i = 0; i < widths[f]; ++i, ++at) {
            if (text[at] < '0' || text[at] > '9') return std::nullopt;
            fields[f] = fields[f] * 10 + (text[at] - '0');
        }
    }
    if (fields[0] < 1980 || fields[0] > 2107 || fields[1] < 1 || fields[1] > 12 || fields[2] < 1 || fields[2] > 31 ||
        fields[3] > 23 || fields[4] > 59 || fields[5] > 59)
        return std::nullopt;
    return make_dos_stamp(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
}

// Applies one option; an empty result means it was taken, otherwise it says
// what was wrong.
std::optional<std::string> apply_option(std::string_view arg, int& index, int argc, char** argv,
                                        pack_settings& settings, command_line& line) {
    if (arg == "-h" || arg == "--help") return line.help = true, std::nullopt;
    if (arg == "--version") return line.version = true, std::nullopt;
    if (arg == "-f") return line.replace = true, std::nullopt;
    if (arg == "-v") return line.verbose = true, std::nullopt;
    if (arg == "-t" || arg == "-b") return settings.file_type = arg == "-t" ? 1 : 0, std::nullopt;
    if (arg == "--utf8-names") return settings.utf8_names = true, std::nullopt;
    if (arg.size() == 2 && arg[1] >= '1' && arg[1] <= '9') return settings.level = arg[1] - '0', std::nullopt;
    if (arg == "-m" || arg == "--stamp" || arg == "-C") {
        if (index + 1 >= argc) return std::string(arg) + " needs a value";
        const std::string_view value = argv[++index];
        if (arg == "-C") {
            if (value.empty()) return "-C needs a directory";
            settings.directory = value;
            return std::nullopt;
        }
        if (arg == "-m") {
            if (value.size() != 1 || value[0] < '0' || value[0] > '4') return "-m takes 0 to 4";
            settings.method = static_cast<std::uint8_t>(value[0] - '0');
            return std::nullopt;
        }
        settings.stamp = parse_stamp(value);
        if (!settings.stamp) return std::string(value) + ": not a stamp YYYYMMDDhhmmss from 1980 to 2107";
        return std::nullopt;
    }
    return "unknown option " + std::string(arg);
}

std::optional<std::string> parse_command_line(int argc, char** argv, command_line& line) {
    pack_settings settings;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!options_ended && arg == "--") {
            options_ended = true;
        } else if (!options_ended && arg.size() > 1 && arg[0] == '-') {
            if (auto problem = apply_option(arg, i, argc, argv, settings, line)) return problem;
        } else if (!line.archive) {
            line.archive = std::string(arg);
        } else {
            line.requests.push_back(pack_request{std::string(arg), {}, settings});
        }
    }
    // The last stamp given dates the archive.
    line.archive_stamp = settings.stamp;
    return std::nullopt;
}

void set_effort(entry_coding& coding, int level) {
    const level_setting& setting = level_settings[level - 1];
    coding.huffman.max_chain = setting.max_chain;
    coding.huffman.nice_length = setting.nice_length;
    coding.huffman.cost_based_parse = setting.cost_based;
    coding.huffman.lazy = setting.lazy;
    coding.huffman.good_length = setting.good_length;
    coding.huffman.max_lazy = setting.max_lazy;
    coding.huffman.split_symbols = setting.split_symbols;
    coding.fast.max_chain = std::min(setting.max_chain, 64);
    coding.fast.nice_length = setting.nice_length;
    coding.fast.cost_based_parse = setting.cost_based;
    coding.fast.lazy = setting.lazy;
}

// Coded entries up to this size wait in memory for their header to be
// written, larger ones in a temporary file.
constexpr std::size_t spool_memory = std::size_t{16} << 20;

// One run's archive and what it holds so far.
struct packing {
    archive_output& output;
    std::FILE* names_shown_on;  // -v: where each file packed is named; null without -v
    std::set<std::string> stored_names;
    spool coded;
};

// The name as the archive stores it: in code page 437, the native host's,
// unless the settings keep UTF-8 or code page 437 lacks one of its
// characters: then as it is (UTF-8, which readers take it for), said once
// for the entry.
std::string stored_name(const source_file& file, const pack_settings& settings) {
    if (settings.utf8_names) return file.stored_name;
    if (std::optional<std::string> name = oxv::text_cp437(file.stored_name)) return *name;
    report(file.shown, "code page 437 lacks a character of the name, or it is not UTF-8: stored as it is");
    return file.stored_name;
}

bool pack_file(const source_file& file, const pack_settings& settings, packing& run) {
    if (run.output.is_output(file.status.identity)) {
        report(file.shown, "the archive itself, passed over");
        return true;
    }
    if (!run.stored_names.insert(file.stored_name).second) {
        report(file.shown, "its stored name was packed already, passed over");
        return true;
    }
    entry_coding coding;
    coding.method = settings.method;
    set_effort(coding, settings.level);
    entry_contents contents;
    if (const auto problem = code_contents(file, coding, run.coded, contents)) {
        report(file.shown, *problem);
        return false;
    }
    if (settings.file_type == 1 && contents.high_bytes)
        report(file.shown, "text holds bytes of 0x80 and above; they come back with bit 7 cleared unless "
                           "extracted with oxvex -b");
    header_fields entry;
    entry.name = stored_name(file, settings);
    entry.name_offset = bare_name_offset(entry.name);
    entry.method = contents.method;
    entry.file_type = settings.file_type;
    entry.stamp = settings.stamp.value_or(stamp_of(file.status.modified));
    entry.access_mode = file.status.owner_may_write ? 0x20 : 0x21;  // archive, read-only
    entry.original_size = contents.original_size;
    entry.file_crc = contents.crc;
    entry.compressed_size = std::uint32_t(run.coded.size());
    if (!run.output.write(header_record(entry)) || !run.coded.copy_to(run.output)) {
        report(file.shown, run.output.failed() ? run.output.problem() : run.coded.problem());
        return false;
    }
    if (run.names_shown_on != nullptr) std::fprintf(run.names_shown_on, "%s\n", file.shown.c_str());
    return true;
}

// The archive's own name in its main header: the file name it is written
// under, none on standard output.
std::vector<std::uint8_t> main_header_record(const std::string& path, std::optional<std::uint32_t> stamp) {
    header_fields main_header;
    const std::size_t slash = path.find_last_of(path_separators);
    // The archive's own name is no file to extract: one that code page 437
    // cannot show is kept as it is.
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (path != "-") main_header.name = oxv::text_cp437(name).value_or(name);
    main_header.name_offset = bare_name_offset(main_header.name);
    main_header.stamp = stamp.value_or(stamp_of(std::time(nullptr)));
    return header_record(main_header);
}

// The hidden file the archive is being written under, where the file system
// holds no unnamed files, for the handler of a signal that ends the run.
oxv::hidden_file_note pending_archive;

// Where a path of the command line is opened: below -C's directory unless it
// is absolute.
std::string source_path(const pack_request& request) {
    if (request.settings.directory.empty() || request.path.front() == '/') return request.path;
    return request.settings.directory + "/" + request.path;
}

int pack(const command_line& line, archive_output& output) {
    const std::string& path = *line.archive;
    if (output.failed()) return fail(path, output.problem());
    if (!output.create() || !output.write(main_header_record(path, line.archive_stamp)))
        return fail(path, output.problem());
    const bool to_standard_output = path == "-";
    packing run{output, line.verbose ? (to_standard_output ? stderr : stdout) : nullptr, {}, spool(spool_memory)};
    for (const pack_request& request : line.requests) {
        const auto handle = [&](const source_file& file) { return pack_file(file, request.settings, run); };
        if (!visit_path(source_path(request), request.stored, handle)) return 1;
    }
    if (line.verbose && std::fflush(run.names_shown_on) != 0) return fail("-v", std::strerror(errno));
    if (!output.write(end_marker_record()) || !output.publish()) return fail(path, output.problem());
    return 0;
}

int pack(const command_line& line) {
    if (*line.archive == "-") {
        standard_output_archive output;
        return pack(line, output);
    }
    remove_noted_file_on_ending_signals(pending_archive);
    archive_file output(*line.archive, line.replace, &pending_archive);
    return pack(line, output);
}

// The stored names of the paths; a leading '/' is dropped, and said once.
// False after a path that cannot be named, which is reported.
bool name_requests(std::vector<pack_request>& requests) {
    bool absolute_said = false;
    for (pack_request& request : requests) {
        std::string problem;
        if (!stored_name_of(request.path, request.stored, problem)) {
            report(request.path, problem);
            return false;
        }
        if (request.path.front() == '/' && !absolute_said) {
            std::fputs("oxvpack: removing leading '/' from stored names\n", stderr);
            absolute_said = true;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    take_utf8_arguments(argc, argv);
    write_bytes_as_they_are(stdout);
    write_bytes_as_they_are(stderr);
    command_line line;
    if (const auto problem = parse_command_line(argc, argv, line)) {
        std::fprintf(stderr, "oxvpack: %s\n", problem->c_str());
        return usage();
    }
    if (line.help) return std::fputs(help_text(), stdout) < 0 || std::fflush(stdout) != 0;
    if (line.version) return std::printf("oxvpack %s\n", OXVPACK_VERSION_TEXT) < 0 || std::fflush(stdout) != 0;
    if (!line.archive || line.requests.empty()) return usage();
    if (!name_requests(line.requests)) return 1;
    return pack(line);
}
