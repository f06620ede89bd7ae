#include "options.hpp"

#include <cstring>
#include <string>
#include <string_view>

namespace {

// An option that takes a value, as "-C DIR" or "-CDIR".
bool take_value(const char* option, char letter, int& index, int argc, char** argv, std::string& value,
                std::string& problem) {
    if (option[1] != letter) return false;
    if (option[2] != '\0') {
        value = option + 2;
    } else if (index + 1 < argc) {
        value = argv[++index];
    } else {
        problem = std::string("option -") + letter + " needs a value";
    }
    return true;
}

// The count of -j: a whole number from 1 to most_threads.
int thread_count(const std::string& value, std::string& problem) {
    int count = 0;
    for (const char digit : value) {
        count = digit >= '0' && digit <= '9' ? count * 10 + (digit - '0') : 0;
        if (count == 0 || count > most_threads) break;
    }
    if (count == 0 || count > most_threads) {
        problem = "option -j needs a number from 1 to " + std::to_string(most_threads);
    }
    return count;
}

// The mode of --names=MODE.
oxv::name_mode name_mode_of(const char* value, std::string& problem) {
    if (std::strcmp(value, "auto") == 0) return oxv::name_mode::automatic;
    if (std::strcmp(value, "cp437") == 0) return oxv::name_mode::cp437;
    if (std::strcmp(value, "utf8") == 0) return oxv::name_mode::utf8;
    if (std::strcmp(value, "raw") == 0) return oxv::name_mode::raw;
    problem = "option --names takes auto, cp437, utf8 or raw";
    return oxv::name_mode::automatic;
}

// The options of names and bytes as users see them: --names=MODE, -L, -b
// and -v; false when the option is none of them.
bool apply_naming_option(const char* option, parsed_command_line& parsed) {
    command_options& options = parsed.options;
    constexpr std::string_view names_prefix = "--names=";
    if (std::string_view(option).starts_with(names_prefix)) {
        options.names = name_mode_of(option + names_prefix.size(), parsed.problem);
        return true;
    }
    if (std::strcmp(option, "-L") == 0) return options.lower_case = true;
    if (std::strcmp(option, "-b") == 0) return options.raw_text = true;
    if (std::strcmp(option, "-v") == 0) return options.verbose = true;
    return false;
}

// Applies one option; false when it is not known.
bool apply_option(const char* option, int& index, int argc, char** argv, parsed_command_line& parsed) {
    command_options& options = parsed.options;
    if (std::strcmp(option, "-h") == 0 || std::strcmp(option, "--help") == 0) return options.help = true;
    if (std::strcmp(option, "--version") == 0) return options.version = true;
    if (std::strcmp(option, "--json") == 0) return options.json = true;
    if (std::strcmp(option, "--salvage") == 0) return options.salvage = true;
    if (std::strcmp(option, "--keep-partial") == 0) return options.keep_partial = true;
    if (std::strcmp(option, "-p") == 0) return options.make_directories = true;
    if (std::strcmp(option, "-q") == 0) return options.quiet = true;
    if (apply_naming_option(option, parsed)) return true;
    if (take_value(option, 'C', index, argc, argv, options.directory, parsed.problem)) return true;
    std::string count;
    if (take_value(option, 'j', index, argc, argv, count, parsed.problem)) {
        if (parsed.problem.empty()) options.threads = thread_count(count, parsed.problem);
        return true;
    }
    std::string pattern;
    if (take_value(option, 'i', index, argc, argv, pattern, parsed.problem)) {
        options.patterns.push_back(pattern);
        return true;
    }
    return false;
}

}  // namespace

parsed_command_line parse_command_line(int argc, char** argv) {
    parsed_command_line parsed;
    int index = 1;
    for (; index < argc && argv[index][0] == '-' && argv[index][1] != '\0'; ++index) {
        if (std::strcmp(argv[index], "--") == 0) {
            ++index;
            break;
        }
        if (!apply_option(argv[index], index, argc, argv, parsed) && parsed.problem.empty()) {
            parsed.problem = std::string("unknown option ") + argv[index];
        }
        if (!parsed.problem.empty()) return parsed;
    }
    for (; index < argc; ++index) parsed.operands.push_back(argv[index]);
    return parsed;
}

const char* help_text() {
    return "Usage: oxvex [options] [command] archive[.oxv]\n"
           "\n"
           "Commands:\n"
           "  (none), l   list the archive\n"
           "  t           test every entry (decode it and check its CRC-32)\n"
           "  e           extract every entry under its bare file name\n"
           "  x           extract every entry under its stored path\n"
           "\n"
           "Options (before the command):\n"
           "  -C DIR      extract into DIR instead of the current directory\n"
           "  -p          with x, create the directories of stored paths\n"
           "  -q          draw no spinner\n"
           "  -j N        decode up to N entries at once under t, e and x\n"
           "              (default: one per CPU the run may use)\n"
           "  -i PATTERN  handle only entries whose path or name matches PATTERN\n"
           "              (shell wildcards, any case; may be repeated)\n"
           "  --json      list the archive as one JSON document\n"
           "  --salvage   read on past damage: a damaged entry is an error of its\n"
           "              own, damaged bytes are passed over up to the next\n"
           "              header that passes every check, each with a line\n"
           "  --keep-partial  with --salvage, e and x keep a damaged entry's bytes\n"
           "              decoded up to the damage\n"
           "  --names=MODE  how stored names read, for the files e and x create, the\n"
           "              names shown on a UTF-8 terminal, -v and --json: auto (the\n"
           "              default: code page 437 unless the name is UTF-8 already),\n"
           "              cp437, utf8, or raw (the stored bytes)\n"
           "  -L          with e and x, lower-case the names of MS-DOS entries that\n"
           "              hold no lower-case letter\n"
           "  -b          with e and x, write text entries as stored, bit 7 kept\n"
           "  -v          list with a header row, the archive's name, whole paths,\n"
           "              four-digit years and the totals, one line per entry\n"
           "  -h, --help  show this text\n"
           "  --version   show the version\n"
           "  --          end of the options (for an archive named -name)\n"
           "\n"
           "Exit status:\n"
           "  0  every entry asked for was listed, tested or extracted\n"
           "  1  an error: a damaged archive, an entry that failed or was refused,\n"
           "     a pattern that matched nothing, a bad command line, a failed write\n"
           "\n"
           "The manual page oxvex(1) describes every message.\n";
}
