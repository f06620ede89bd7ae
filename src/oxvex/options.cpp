#include "options.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "size_words.hpp"

namespace {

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
    if (const std::optional<oxv::name_mode> mode = oxv::name_mode_named(value)) return *mode;
    problem = "option --names takes auto, cp437, utf8 or raw";
    return oxv::name_mode::automatic;
}

// The size of --max-size: a whole number of bytes from 1 on, or of KiB,
// MiB or GiB with the suffix K, M or G.
std::uint64_t size_limit(std::string_view value, std::string& problem) {
    constexpr std::uint64_t most = std::uint64_t(1) << 40;  // far past the format's largest entry
    if (const std::optional<std::uint64_t> size = size_in_bytes(value, most)) return *size;
    problem = "option --max-size takes a size such as 4096, 64K, 100M or 2G";
    return 0;
}

// Applies a long option, and the value of one that takes the next argument;
// false when it is not known.
bool apply_long_option(const char* option, int& index, int argc, char** argv, parsed_command_line& parsed) {
    command_options& options = parsed.options;
    constexpr std::string_view names_prefix = "--names=";
    if (std::string_view(option).starts_with(names_prefix)) {
        options.names = name_mode_of(option + names_prefix.size(), parsed.problem);
        options.names_given = true;
        return true;
    }
    constexpr std::string_view max_size_prefix = "--max-size=";
    if (std::string_view(option).starts_with(max_size_prefix)) {
        options.max_size = size_limit(option + max_size_prefix.size(), parsed.problem);
        return true;
    }
    if (std::strcmp(option, "--max-size") == 0) {
        if (index + 1 < argc) {
            options.max_size = size_limit(argv[++index], parsed.problem);
        } else {
            parsed.problem = "option --max-size needs a value";
        }
        return true;
    }
    if (std::strcmp(option, "--help") == 0) return options.help = true;
    if (std::strcmp(option, "--version") == 0) return options.version = true;
    if (std::strcmp(option, "--json") == 0) return options.json = true;
    if (std::strcmp(option, "--salvage") == 0) return options.salvage = true;
    if (std::strcmp(option, "--keep-partial") == 0) return options.keep_partial = true;
    return false;
}

// -o and -u: the later of them counts.
bool set_replacement(command_options& options, oxv::replacement policy) {
    options.replacement = policy;
    return true;
}

// Applies a short option that takes no value; false when it is not one.
bool apply_flag(char letter, command_options& options) {
    switch (letter) {
        case 'h': return options.help = true;
        case 'p': return options.make_directories = true;
        case 'q': return options.quiet = true;
        case 'O': return options.to_standard_output = true;
        case 'o': return set_replacement(options, oxv::replacement::always);
        case 'u': return set_replacement(options, oxv::replacement::older);
        case 'L': return options.lower_case = true;
        case 'b': return options.raw_text = true;
        case 'v': return options.verbose = true;
        default: return false;
    }
}

// The short options that take a value, as "-C DIR" or "-CDIR".
bool takes_value(char letter) { return letter != '\0' && std::strchr("Cijx", letter) != nullptr; }

void apply_value(char letter, const std::string& value, parsed_command_line& parsed) {
    command_options& options = parsed.options;
    switch (letter) {
        case 'C': options.directory = value; break;
        case 'i': options.patterns.push_back(value); break;
        case 'x': options.excluded.push_back(value); break;
        case 'j': options.threads = thread_count(value, parsed.problem); break;
    }
}

// Applies one argument of short options, each a letter, the last of them
// perhaps one that takes a value: the rest of the argument, or else the next
// argument.
void apply_short_options(const char* argument, int& index, int argc, char** argv, parsed_command_line& parsed) {
    for (const char* letter = argument + 1; *letter != '\0'; ++letter) {
        if (apply_flag(*letter, parsed.options)) continue;
        if (!takes_value(*letter)) {
            parsed.problem = std::string("unknown option -") + *letter;
            return;
        }
        if (letter[1] != '\0') {
            apply_value(*letter, letter + 1, parsed);
        } else if (index + 1 < argc) {
            apply_value(*letter, argv[++index], parsed);
        } else {
            parsed.problem = std::string("option -") + *letter + " needs a value";
        }
        return;
    }
}

bool is_option(const char* argument) { return argument[0] == '-' && argument[1] != '\0'; }

// Applies the option argv[index], short ones bundled or a long one, and the
// value it takes from the next argument.
void apply_option(int& index, int argc, char** argv, parsed_command_line& parsed) {
    const char* argument = argv[index];
    if (argument[1] != '-') {
        apply_short_options(argument, index, argc, argv, parsed);
    } else if (!apply_long_option(argument, index, argc, argv, parsed)) {
        parsed.problem = std::string("unknown option ") + argument;
    }
}

// The words of a text, split at blanks (spaces, tabs, newlines).
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    constexpr std::string_view blanks = " \t\n\r\v\f";
    for (std::size_t start = text.find_first_not_of(blanks); start != std::string_view::npos;) {
        const std::size_t end = std::min(text.find_first_of(blanks, start), text.size());
        words.emplace_back(text.substr(start, end - start));
        start = text.find_first_not_of(blanks, end);
    }
    return words;
}

}  // namespace

// In a command line of three or more arguments options may stand anywhere,
// before and after the command letter and the archives; in a shorter one
// only in front, so that a designed form such as "oxvex t -name" keeps
// naming an archive. Either way "--" ends them.
parsed_command_line parse_command_line(int argc, char** argv, const command_options& defaults) {
    parsed_command_line parsed;
    parsed.options = defaults;
    const bool options_anywhere = argc - 1 >= 3;
    bool options_ended = false;
    for (int index = 1; index < argc; ++index) {
        const char* argument = argv[index];
        const bool option_place = !options_ended && (options_anywhere || parsed.operands.empty());
        if (!option_place || !is_option(argument)) {
            parsed.operands.push_back(argument);
        } else if (std::strcmp(argument, "--") == 0) {
            options_ended = true;
        } else {
            apply_option(index, argc, argv, parsed);
        }
        if (!parsed.problem.empty()) return parsed;
    }
    return parsed;
}

// Every word is an option or the value of one: there is no command, no
// archive and no "--" to end them.
parsed_command_line parse_default_options(std::string_view text) {
    std::vector<std::string> words = words_of(text);
    std::vector<char*> arguments{nullptr};  // where a command line has the program's name
    for (std::string& word : words) arguments.push_back(word.data());
    const int count = int(arguments.size());
    parsed_command_line parsed;
    for (int index = 1; index < count && parsed.problem.empty(); ++index) {
        const char* word = arguments[std::size_t(index)];
        if (!is_option(word) || std::strcmp(word, "--") == 0) {
            parsed.problem = std::string(word) + " is no option";
        } else {
            apply_option(index, count, arguments.data(), parsed);
        }
    }
    return parsed;
}

const char* help_text() {
    return "Usage: oxvex [options] [command] archive[.oxv]\n"
           "       oxvex [options] command archive archive...\n"
           "\n"
           "Commands:\n"
           "  (none), l   list the archive\n"
           "  t           test every entry (decode it and check its CRC-32)\n"
           "  e           extract every entry under its bare file name\n"
           "  x           extract every entry under its stored path\n"
           "\n"
           "Options (before the command; anywhere from three arguments on):\n"
           "  -C DIR      extract into DIR instead of the current directory\n"
           "  -p          with x, create the directories of stored paths\n"
           "  -o          with e or x, replace existing files (a file or a link, never\n"
           "              a directory nor an archive of the run), each in one rename\n"
           "              once complete\n"
           "  -u          the same, only files older than the entry; new ones are made\n"
           "  -q          draw no spinner\n"
           "  -O          with e or x, write the entries' bytes to standard output,\n"
           "              in archive order, and every line to standard error\n"
           "  -j N        decode up to N entries at once under t, e and x\n"
           "              (default: one per CPU the run may use)\n"
           "  -i PATTERN  handle only entries whose path or name matches PATTERN\n"
           "              (shell wildcards, any case, \\ or / between names; may be\n"
           "              repeated)\n"
           "  -x PATTERN  pass over the entries whose path or name matches PATTERN,\n"
           "              also with -i (may be repeated)\n"
           "  --json      the listing, or the outcome of every entry under t, e and x,\n"
           "              as one JSON document\n"
           "  --salvage   read on past damage: a damaged entry is an error of its\n"
           "              own, damaged bytes are passed over up to the next\n"
           "              header that passes every check, each with a line\n"
           "  --keep-partial  with --salvage, e and x keep a damaged entry's bytes\n"
           "              decoded up to the damage\n"
           "  --names=MODE  how stored names read, for the files e and x create, the\n"
           "              names shown on a UTF-8 terminal, -v and --json, and, given,\n"
           "              in lines written to a file or pipe: auto (the default: code\n"
           "              page 437 unless the name is UTF-8 already), cp437, utf8, or\n"
           "              raw (the stored bytes)\n"
           "  --max-size SIZE  under t, e and x, fail every entry larger than SIZE\n"
           "              (bytes, or K, M, G: 64K, 100M) and write nothing of it\n"
           "  -L          with e and x, lower-case each name of an MS-DOS entry's\n"
           "              path that holds no lower-case letter\n"
           "  -b          with e and x, write text entries as stored, bit 7 kept\n"
           "  -v          list with a header row, the archive's name, whole paths,\n"
           "              four-digit years and the totals, one line per entry\n"
           "  -h, --help  show this text\n"
           "  --version   show the version\n"
           "  --          end of the options (for an archive named -name)\n"
           "\n"
           "Environment:\n"
           "  OXVEX_OPTS  options to put in front of the command line's own, split at\n"
           "              blanks (OXVEX_OPTS=-p: x makes the directories of paths); the\n"
           "              command line's own win where they conflict, and those that\n"
           "              do not go with a run are left out of it\n"
           "\n"
           "Exit status:\n"
           "  0  every entry asked for was listed, tested or extracted\n"
           "  1  an error: a damaged archive, an entry that failed or was refused,\n"
           "     a pattern that matched nothing, a bad command line, a failed write\n"
           "\n"
           "The manual page oxvex(1) describes every message.\n";
}
