#include "archive_walk.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "entry_commands.hpp"
#include "fatal.hpp"
#include "listing.hpp"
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
bool set_command(run_context& context, const char* word) {
    const char letter = word[0] >= 'a' && word[0] <= 'z' ? char(word[0] - 'a' + 'A') : word[0];
    if (std::strlen(word) != 1 || std::strchr("ELTX", letter) == nullptr) return false;
    context.command = letter;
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

// Hands the entry just read to the command's handler; counted tells whether
// it counts in the closing line. Returns a library error that ends the run.
oxv::error process_entry(run_context& context, bool& counted) {
    switch (context.command) {
        case 'L':
            list_entry(context);
            counted = true;
            return context.archive.skip();
        case 'T':
            return test_entry(context, counted);
        default:
            return extract_entry(context, counted);
    }
}

void print_closing_lines(run_context& context, std::int64_t entry_count) {
    if (context.command == 'L') {
        list_totals(context, entry_count, context.archive.archive_header().stamp);
    } else {
        std::fprintf(context.console, "%5lld file(s)\n", static_cast<long long>(entry_count));
    }
}

void draw_spinner_frame(run_context& context) {
    static constexpr char spinner_characters[] = "|/-\\";
    std::fprintf(context.console, "(%c)\b\b\b", spinner_characters[context.spinner_position]);
    context.spinner_position = (context.spinner_position + 1) % 4;
}

}  // namespace

void print_usage(run_context& context) {
    for (const char* line : usage_lines) std::fprintf(context.console, "%s\n", line);
}

void complete_archive_name(run_context& context, const char* name) {
    std::string& completed = context.archive_name;
    completed = name;  // case is kept: host file names are case-sensitive
    if (!completed.empty() && completed.back() == '.') {
        completed.pop_back();
        return;
    }
    if (std::strchr(completed.c_str() + split_path(completed.c_str()), '.') != nullptr) return;
    const std::string lower = completed + ".oxv";
    const std::string upper = completed + ".OXV";
    completed = !file_exists(lower) && file_exists(upper) ? upper : lower;
}

int walk_open_archive(run_context& context) {
    context.archive.set_progress([&context] { draw_spinner_frame(context); });
    std::int64_t entry_count = 0;
    for (;;) {
        bool found = false;
        oxv::error result = context.archive.next_entry(found);
        if (result != oxv::error::none) return fatal(context, result);
        if (!found) break;
        bool counted = false;
        result = process_entry(context, counted);
        if (result != oxv::error::none) return fatal(context, result);
        if (counted) ++entry_count;
        // A run ended by a signal keeps every line printed so far.
        if (!context.terminal) std::fflush(context.console);
    }
    print_closing_lines(context, entry_count);
    context.archive.close();
    if (context.error_count > 0) return fatal(context, "%sFound %5lld error(s)!");
    return 0;
}

int run_command_line(run_context& context, int argc, char** argv) {
    const int count = argc - 1;
    if (count == 0 || count > 2) {
        print_usage(context);
        return count == 0 ? 0 : 1;
    }
    if (count == 2 && !set_command(context, argv[1])) {
        return fatal(context, "Bad OXVEX command: %s", shown(context, argv[1]).c_str());
    }
    complete_archive_name(context, argv[count]);
    if (const oxv::error result = context.archive.open(context.archive_name); result != oxv::error::none) {
        return fatal(context, result);
    }
    if (context.command == 'E' || context.command == 'X') context.directory.open(".");
    return walk_open_archive(context);
}
