#include "command_line.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "archive_walk.hpp"
#include "fatal.hpp"
#include "options.hpp"
#include "oxv/oxv.hpp"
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

bool file_exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

// The command word must be one of E, L, T, X in either case.
bool set_command(char& command, const char* word) {
    const char letter = word[0] >= 'a' && word[0] <= 'z' ? char(word[0] - 'a' + 'A') : word[0];
    if (std::strlen(word) != 1 || std::strchr("ELTX", letter) == nullptr) return false;
    command = letter;
    return true;
}

// Length of the directory prefix of a path: the position just after the last
// '\', '/' or ':', or 0 when there is none.
std::size_t split_path(const char* path) {
    std::size_t prefix = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i) {
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':') prefix = i + 1;
    }
    return prefix;
}

void print_usage(std::FILE* out) {
    for (const char* line : usage_lines) std::fprintf(out, "%s\n", line);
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

}  // namespace

std::string complete_archive_name(const char* name) {
    std::string completed = name;  // case is kept: host file names are case-sensitive
    if (!completed.empty() && completed.back() == '.') {
        completed.pop_back();
        return completed;
    }
    if (std::strchr(completed.c_str() + split_path(completed.c_str()), '.') != nullptr) return completed;
    const std::string lower = completed + ".oxv";
    const std::string upper = completed + ".OXV";
    return !file_exists(lower) && file_exists(upper) ? upper : lower;
}

int run_command_line(console& streams, oxv::hidden_file_note* pending_output, int argc, char** argv) {
    const parsed_command_line parsed = parse_command_line(argc, argv);
    if (!parsed.problem.empty()) return complain(streams, parsed.problem + " (oxvex --help lists the options)");
    std::FILE* out = streams.out().file;
    if (parsed.options.help) {
        std::fputs(help_text(), out);
        return 0;
    }
    if (parsed.options.version) {
        std::fprintf(out, "oxvex %s (liboxv %s)\n", OXVEX_VERSION_TEXT, oxv::version());
        return 0;
    }
    const std::size_t count = parsed.operands.size();
    if (count == 0 || count > 2) {
        print_usage(out);
        return count == 0 ? 0 : 1;
    }
    run_request request;
    request.options = parsed.options;
    request.pending_output = pending_output;
    if (count == 2 && !set_command(request.command, parsed.operands[0])) {
        return fatal(out, "Bad OXVEX command: " + shown(streams.out(), parsed.operands[0]));
    }
    if (request.options.json && request.command != 'L') return complain(streams, "--json goes with the listing (l)");
    if (request.options.keep_partial && !request.options.salvage) {
        return complain(streams, "--keep-partial goes with --salvage");
    }
    if (const std::string problem = verbose_listing_problem(request); !problem.empty()) return complain(streams, problem);
    request.archive_name = complete_archive_name(parsed.operands[count - 1]);
    oxv::archive archive;
    archive.set_salvage(request.options.salvage);
    archive.set_keep_partial(request.options.keep_partial);
    archive.set_raw_text(request.options.raw_text);
    const oxv::error opened = archive.open(request.archive_name);
    return run_on_archive(request, archive, opened, streams);
}
