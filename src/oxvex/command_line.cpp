#include "command_line.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive_walk.hpp"
#include "fatal.hpp"
#include "named_archives.hpp"
#include "options.hpp"
#include "oxv/oxv.hpp"
#include "several_archives.hpp"
#include "shown_text.hpp"

namespace {

constexpr const char* usage_lines[] = {
    "Usage:  OXVEX archive[.oxv]    (list archive)",
    "        OXVEX e archive        (extract archive)",
    "        OXVEX l archive        (list archive)",
    "        OXVEX t archive        (test archive)",
    "        OXVEX x archive        (extract with pathnames)",
    "",
    "OXVEX puts exactness first and speed second: it reads every archive",
    "exactly as the OXV format describes it.",
    "You may use OXVEX freely, and copy and distribute it, provided that",
    "no fee is charged for it.",
    "OXVEX comes without any warranty, express or implied; you use it",
    "at your own risk.",
    "The manual page oxvex(1) documents every command and message.",
    "If OXVEX is useful to you, please consider a gift to the project.",
    "",
    "Maker:   the OXVEX project",
    "Post:    no postal address; please write through the project",
    "E-mail:  no address of its own; use the project's issue tracker",
    "Online:  the OXVEX project's issue tracker",
};
static_assert(std::size(usage_lines) == 19);

// The command word must be one of E, L, T, X in either case.
bool set_command(char& command, const char* word) {
    const char letter = word[0] >= 'a' && word[0] <= 'z' ? char(word[0] - 'a' + 'A') : word[0];
    if (std::strlen(word) != 1 || std::strchr("ELTX", letter) == nullptr) return false;
    command = letter;
    return true;
}

void print_usage(std::FILE* out) {
    for (const char* line : usage_lines) std::fprintf(out, "%s\n", line);
}

// What is wrong with -O in the request; empty when nothing is.
std::string output_option_problem(const run_request& request) {
    if (!request.options.to_standard_output) return "";
    if (request.command != 'E' && request.command != 'X') return "-O goes with e and x";
    if (request.options.json) return "-O and --json both write to standard output";
    return "";
}

// A bad command line: the problem on standard error, which fails the run.
int complain(const console& streams, const std::string& problem) {
    streams.complain(problem);
    return fatal_status;
}

// -v is a listing of its own: not with T, E or X, nor with --json.
std::string verbose_listing_problem(const run_request& request) {
    if (!request.options.verbose) return "";
    if (request.command != 'L') return "-v goes with the listing (l)";
    return request.options.json ? "-v and --json are two listings: choose one" : "";
}

// What is wrong with the options of the request; empty when nothing is.
std::string options_problem(const run_request& request) {
    if (const std::string problem = output_option_problem(request); !problem.empty()) return problem;
    if (request.options.keep_partial && !request.options.salvage) return "--keep-partial goes with --salvage";
    return verbose_listing_problem(request);
}

// The options of OXVEX_OPTS that go with the run: defaults meant for some
// runs would fail the others. Left out are -v but under l, -O but under e
// and x, --json where the command line chose -v or -O, and -v or -O where
// it chose --json, --keep-partial without --salvage, and --help and
// --version, which are no defaults.
command_options fitted_defaults(command_options defaults, const command_options& own, char command) {
    if (command != 'L' || own.json || own.to_standard_output) defaults.verbose = false;
    if ((command != 'E' && command != 'X') || own.json || own.verbose) defaults.to_standard_output = false;
    if (own.verbose || own.to_standard_output) defaults.json = false;
    if (!defaults.salvage && !own.salvage) defaults.keep_partial = false;
    defaults.help = defaults.version = false;
    return defaults;
}

// Puts the options of OXVEX_OPTS, when it is set, in front of the request's
// own, which are applied after them from the command line, so that they win
// where the two conflict. What is wrong with those of OXVEX_OPTS, said to
// come from it; empty when nothing is (what is wrong with the command line's
// own is the caller's to tell).
std::string take_default_options(run_request& request, int argc, char** argv) {
    const char* text = std::getenv(default_options_variable);
    if (text == nullptr) return "";
    const std::string source = std::string(default_options_variable) + ": ";
    const parsed_command_line defaults = parse_default_options(text);
    if (!defaults.problem.empty()) return source + defaults.problem + " (oxvex --help lists the options)";
    const run_request own = request;
    const command_options fitted = fitted_defaults(defaults.options, own.options, own.command);
    request.options = parse_command_line(argc, argv, fitted).options;
    const std::string problem = options_problem(request);
    return !problem.empty() && options_problem(own).empty() ? source + problem : "";
}

std::vector<oxv::file_identity> identities_of(const std::vector<run_archive>& archives) {
    std::vector<oxv::file_identity> identities;
    for (const run_archive& archive : archives) {
        if (archive.identity) identities.push_back(*archive.identity);
    }
    return identities;
}

// The help text, and what OXVEX_OPTS holds when it is set.
void print_help(std::FILE* out) {
    std::fputs(help_text(), out);
    if (const char* defaults = std::getenv(default_options_variable)) {
        std::fprintf(out, "\nOXVEX_OPTS holds now: %s\n", defaults);
    }
}

}  // namespace

int run_command_line(console& streams, oxv::hidden_file_note* pending_output, int argc, char** argv) {
    const parsed_command_line parsed = parse_command_line(argc, argv);
    if (!parsed.problem.empty()) return complain(streams, parsed.problem + " (oxvex --help lists the options)");
    std::FILE* out = streams.out().file;
    if (parsed.options.help) {
        print_help(out);
        return 0;
    }
    if (parsed.options.version) {
        std::fprintf(out, "oxvex %s (liboxv %s)\n", OXVEX_VERSION_TEXT, oxv::version());
        return 0;
    }
    const std::size_t count = parsed.operands.size();
    run_request request;
    // Three or more operands are a command and its archives, or the usage text.
    const bool several = count > 2 && set_command(request.command, parsed.operands[0]);
    if (count == 0 || (count > 2 && !several)) {
        print_usage(out);
        return count == 0 ? 0 : 1;
    }
    request.options = parsed.options;
    request.pending_output = pending_output;
    if (count == 2 && !set_command(request.command, parsed.operands[0])) {
        const console_stream lines = designed_lines(request.options, streams);
        return fatal(lines.file, "Bad OXVEX command: " + shown(lines, parsed.operands[0]));
    }
    if (const std::string problem = take_default_options(request, argc, argv); !problem.empty()) {
        return complain(streams, problem);
    }
    if (const std::string problem = options_problem(request); !problem.empty()) return complain(streams, problem);
    // Names read in a mode asked for by name go out so read, into a file or a
    // pipe too; raw names are the stored bytes anyway.
    if (request.options.names_given && request.options.names != oxv::name_mode::raw) {
        streams.show_names_as_utf8_when_captured();
    }
    const std::vector<run_archive> archives =
        resolve_archives({parsed.operands.begin() + (several ? 1 : count - 1), parsed.operands.end()});
    const std::vector<oxv::file_identity> archive_files = identities_of(archives);
    if (extracts_files(request)) request.archive_files = &archive_files;
    if (several) return run_on_several_archives(request, archives, streams);
    return run_on_named_archive(request, archives.front(), streams);
}
