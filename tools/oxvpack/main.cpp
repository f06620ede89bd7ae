// oxvpack: builds an archive from files and directories.
//
//   oxvpack [options] ARCHIVE [options] PATH...
//
// Options apply to the paths named after them. The archive is written unnamed
// (or under a hidden name) beside its final name and takes that name only when
// complete; a failure leaves nothing behind.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive_writer.hpp"
#include "archive_file.hpp"
#include "ending_signals.hpp"
#include "oxv/oxv.hpp"
#include "source_tree.hpp"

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
    {4, 32, false, false, 8, 0, 8192},     // 1
    {8, 64, false, false, 8, 0, 4096},     // 2
    {8, 64, false, true, 8, 16, 4096},     // 3
    {16, 128, false, true, 8, 32, 2048},   // 4
    {32, 128, false, true, 16, 64, 2048},  // 5
    {48, 256, false, true, 32, 128, 1024}, // 6
    {16, 256, true, true, 32, 128, 512},   // 7
    {32, 256, true, true, 32, 128, 512},   // 8
    {256, 256, true, true, 32, 128, 512},  // 9
};
constexpr int default_level = 6;

struct pack_settings {
    std::uint8_t method = 1;
    int level = default_level;
    std::uint8_t file_type = 0;
    std::optional<std::uint32_t> stamp;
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
           "  --utf8-names  store names as they are (UTF-8) instead of in code\n"
           "              page 437, for names with characters it lacks\n"
           "  --stamp YYYYMMDDhhmmss\n"
           "              date and time of the entries and the archive instead of the\n"
           "              files' modification times and the current time\n"
           "  -f          replace ARCHIVE when it exists\n"
           "  -h, --help  show this text\n"
           "  --version   show the version\n"
           "  --          end of the options: every later argument is a path\n"
           "\n"
           "Stored for each file: its path relative to the path named (with '\\'\n"
           "between names, in code page 437 as MS-DOS readers read it), its contents,\n"
           "its modification time as MS-DOS local date and time (2-second steps, 1980\n"
           "to 2107), and the read-only attribute when the owner may not write it. An\n"
           "entry that would grow is stored. Directories are not entries: an empty one\n"
           "is not kept. Symbolic links below a directory named are not followed but\n"
           "passed over with a warning.\n"
           "\n"
           "Exit status:\n"
           "  0  the archive was written (warnings may have been given)\n"
           "  1  nothing was written: a bad command line, an absolute path or one with\n"
           "     '..', a file that cannot be read or named in the archive, an existing\n"
           "     ARCHIVE without -f, a failed write\n"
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
    if (localtime_r(&when, &local) == nullptr || local.tm_year < 80) return make_dos_stamp(1980, 1, 1, 0, 0, 0);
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
    if (fields[0] < 1980 || fields[0] > 2107 || fields[1] < 1 || fields[1] > 12 || fields[2] < 1 ||
        fields[2] > 31 || fields[3] > 23 || fields[4] > 59 || fields[5] > 59)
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
    if (arg == "-t" || arg == "-b") return settings.file_type = arg == "-t" ? 1 : 0, std::nullopt;
    if (arg == "--utf8-names") return settings.utf8_names = true, std::nullopt;
    if (arg.size() == 2 && arg[1] >= '1' && arg[1] <= '9') return settings.level = arg[1] - '0', std::nullopt;
    if (arg == "-m" || arg == "--stamp") {
        if (index + 1 >= argc) return std::string(arg) + " needs a value";
        const std::string_view value = argv[++index];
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

void set_effort(entry_spec& entry, int level) {
    const level_setting& setting = level_settings[level - 1];
    entry.huffman.max_chain = setting.max_chain;
    entry.huffman.nice_length = setting.nice_length;
    entry.huffman.cost_based_parse = setting.cost_based;
    entry.huffman.lazy = setting.lazy;
    entry.huffman.good_length = setting.good_length;
    entry.huffman.max_lazy = setting.max_lazy;
    entry.huffman.split_symbols = setting.split_symbols;
    entry.fast.max_chain = std::min(setting.max_chain, 64);
    entry.fast.nice_length = setting.nice_length;
    entry.fast.cost_based_parse = setting.cost_based;
    entry.fast.lazy = setting.lazy;
}

// Codes the entry's data and returns what goes behind its header. An entry
// that its method would make larger is stored instead.
std::span<const std::uint8_t> code_entry(entry_spec& entry) {
    if (entry.method != 0) {
        entry.raw_data = encode_entry_data(entry);
        if (entry.raw_data->size() < entry.data.size()) return *entry.raw_data;
        entry.method = 0;
        entry.raw_data.reset();
    }
    return entry.data;
}

// Reads the whole file; empty with the reason on failure.
std::optional<std::string> read_source(const source_file& file, std::vector<std::uint8_t>& bytes) {
    // The reader takes sizes of 2^31 and more for damage.
    constexpr off_t largest_entry = 0x7FFFFFFF;
    if (file.status.st_size > largest_entry) return "larger than an entry can be (2 GiB - 1)";
    bytes.resize(static_cast<std::size_t>(file.status.st_size));
    std::size_t have = 0;
    for (;;) {
        if (have == bytes.size()) bytes.resize(have + 65536);
        const ssize_t got = read(file.descriptor, bytes.data() + have, bytes.size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::string(std::strerror(errno));
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
        if (have > static_cast<std::size_t>(largest_entry)) return "larger than an entry can be (2 GiB - 1)";
    }
    bytes.resize(have);
    return std::nullopt;
}

bool has_high_bytes(const std::vector<std::uint8_t>& bytes) {
    for (const std::uint8_t byte : bytes)
        if (byte >= 0x80) return true;
    return false;
}

// The name as the archive stores it: in code page 437, the native host's,
// unless the settings keep UTF-8.
std::optional<std::string> stored_name(const source_file& file, const pack_settings& settings) {
    if (settings.utf8_names) return file.stored_name;
    return oxv::text_cp437(file.stored_name);
}

bool pack_file(const source_file& file, const pack_settings& settings, archive_file& output) {
    if (output.is_output(file.status.st_dev, file.status.st_ino)) {
        report(file.shown, "the archive itself, passed over");
        return true;
    }
    entry_spec entry;
    const std::optional<std::string> name = stored_name(file, settings);
    if (!name) {
        report(file.shown, "the name holds a character code page 437 lacks, or is not UTF-8; "
                           "--utf8-names stores it as it is");
        return false;
    }
    if (const auto problem = read_source(file, entry.data)) {
        report(file.shown, *problem);
        return false;
    }
    if (settings.file_type == 1 && has_high_bytes(entry.data))
        report(file.shown, "text holds bytes of 0x80 and above; they come back with bit 7 cleared unless "
                           "extracted with oxvex -b");
    entry.name = *name;
    entry.method = settings.method;
    set_effort(entry, settings.level);
    const std::span<const std::uint8_t> data = code_entry(entry);
    entry.file_type = settings.file_type;
    entry.stamp = settings.stamp.value_or(stamp_of(file.status.st_mtime));
    entry.access_mode = (file.status.st_mode & S_IWUSR) != 0 ? 0x20 : 0x21;  // archive, read-only
    if (!output.write(build_header_record(entry, data)) || !output.write(data)) {
        report(file.shown, output.problem());
        return false;
    }
    return true;
}

std::vector<std::uint8_t> main_header_record(const std::string& path, std::optional<std::uint32_t> stamp) {
    entry_spec main_header;
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The archive's own name is no file to extract: one that code page 437
    // cannot show is kept as it is.
    main_header.name = oxv::text_cp437(name).value_or(name);
    main_header.stamp = stamp.value_or(stamp_of(std::time(nullptr)));
    return build_header_record(main_header, {});
}

constexpr std::uint8_t end_marker[] = {0x60, 0xEA, 0x00, 0x00};

// The hidden file the archive is being written under, where the file system
// holds no unnamed files, for the handler of a signal that ends the run.
oxv::hidden_file_note pending_archive;

int pack(const command_line& line) {
    const std::string& path = *line.archive;
    remove_noted_file_on_ending_signals(pending_archive);
    archive_file output(path, line.replace, &pending_archive);
    if (output.failed()) return fail(path, output.problem());
    if (!output.create() || !output.write(main_header_record(path, line.archive_stamp)))
        return fail(path, output.problem());
    for (const pack_request& request : line.requests) {
        const auto handle = [&](const source_file& file) { return pack_file(file, request.settings, output); };
        if (!visit_path(request.path, request.stored, handle)) return 1;
    }
    if (!output.write(end_marker) || !output.publish()) return fail(path, output.problem());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    command_line line;
    if (const auto problem = parse_command_line(argc, argv, line)) {
        std::fprintf(stderr, "oxvpack: %s\n", problem->c_str());
        return usage();
    }
    if (line.help) return std::fputs(help_text(), stdout) < 0 || std::fflush(stdout) != 0;
    if (line.version) return std::printf("oxvpack %s\n", OXVPACK_VERSION_TEXT) < 0 || std::fflush(stdout) != 0;
    if (!line.archive || line.requests.empty()) return usage();
    for (pack_request& request : line.requests) {
        std::string problem;
        if (!stored_name_of(request.path, request.stored, problem)) return fail(request.path, problem);
    }
    return pack(line);
}
