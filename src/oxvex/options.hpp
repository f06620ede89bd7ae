// The options of the command line: the arguments that begin with '-' (a lone
// "-" is no option), in front of the command letter, and in a command line of
// three or more arguments anywhere; "--" ends them. Short options may be
// bundled ("-qp", "-qj2"). A command line without options is one of the
// designed forms and behaves exactly as designed: options only add to it,
// and so do those of the environment's OXVEX_OPTS, put in front of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "oxv/oxv.hpp"

struct command_options {
    bool help = false;                // -h, --help
    bool version = false;             // --version
    std::string directory = ".";      // -C DIR: where E and X write
    bool make_directories = false;    // -p: X creates missing directories
    bool quiet = false;               // -q: no spinner frames
    std::vector<std::string> patterns;  // -i PATTERN: only the entries that match one
    std::vector<std::string> excluded;  // -x PATTERN: none of the entries that match one
    bool json = false;                // --json: the listing as one JSON document
    int threads = 0;                  // -j N: entries decoded at once; 0: as many as the library finds repay
    bool salvage = false;             // --salvage: damage ends an entry or is passed over, not the run
    bool keep_partial = false;        // --keep-partial: E and X keep a damaged entry's bytes
    bool to_standard_output = false;  // -O: E and X write the entries' bytes to standard output
    // -o: E and X replace existing files; -u: only those older than the entry
    oxv::replacement replacement = oxv::replacement::never;
    oxv::name_mode names = oxv::name_mode::automatic;  // --names=MODE: how names read as UTF-8
    bool names_given = false;         // --names=MODE was given: lines show names so read, captured too
    bool lower_case = false;          // -L: E and X lower-case names of DOS capitals
    bool raw_text = false;            // -b: E and X write text entries as stored, bit 7 kept
    bool verbose = false;             // -v: the listing with a header row and whole paths
    std::uint64_t max_size = 0;       // --max-size=SIZE: entries larger fail; 0: no limit
};

constexpr int most_threads = 64;

struct parsed_command_line {
    command_options options;
    std::vector<const char*> operands;  // what follows the options: [command] archive
    std::string problem;                // a bad option, for standard error; empty when none
};

// The command line's options applied over the defaults, and its operands.
parsed_command_line parse_command_line(int argc, char** argv, const command_options& defaults = {});

// The options of a text of them, such as the environment's OXVEX_OPTS holds:
// its words, split at blanks, without quoting, each an option or an
// option's value.
parsed_command_line parse_default_options(std::string_view text);

// The environment variable that holds options to put in front of the
// command line's own.
constexpr const char* default_options_variable = "OXVEX_OPTS";

// The help text of --help, one line per form, option and exit status.
const char* help_text();
