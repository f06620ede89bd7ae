#include "archive_walk.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "decode_ahead.hpp"
#include "entry_commands.hpp"
#include "fatal.hpp"
#include "json_listing.hpp"
#include "listing.hpp"
#include "options.hpp"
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
oxv::error process_entry(run_context& context, json_listing* json, bool& counted) {
    switch (context.command) {
        case 'L':
            if (json != nullptr) {
                json->entry(context.archive.entry());
                add_to_totals(context, context.archive.entry());
            } else {
                list_entry(context);
            }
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
        std::fprintf(context.streams.out().file, "%5lld file(s)\n", static_cast<long long>(entry_count));
    }
}

// Each frame, the cursor then back where the frame began.
constexpr std::string_view spinner_frame_texts[] = {"(|)\b\b\b", "(/)\b\b\b", "(-)\b\b\b", "(\\)\b\b\b"};

void draw_spinner_frame(run_context& context) {
    const std::string_view frame = spinner_frame_texts[context.spinner_position];
    std::fwrite(frame.data(), 1, frame.size(), context.streams.out().file);
    context.spinner_position = (context.spinner_position + 1) % 4;
}

// A message of the run's own on standard error, which fails the run.
int complain(run_context& context, const std::string& text) {
    context.streams.complain(text);
    return fatal_status;
}

// Every pattern of -i must have found an entry.
int report_unmatched_patterns(run_context& context, int status) {
    for (const std::string& pattern : context.selection.unmatched()) {
        status = complain(context, "no entry matches " + pattern);
    }
    return status;
}

// The message of a library error as fatal would print it.
std::string error_text(run_context& context, oxv::error code) {
    char text[4096];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, sizeof text, oxv::message(code), context.archive_name.c_str());
#pragma GCC diagnostic pop
    return text;
}

// The listing as JSON: the document is completed even when the archive turns
// out damaged, with the error that ended the run in it.
int walk_as_json(run_context& context, oxv::error opened) {
    json_listing json(context.streams.out().file);
    json.begin(context.archive_name, opened == oxv::error::none ? &context.archive.archive_header() : nullptr);
    std::int64_t entry_count = 0;
    oxv::error result = opened;
    while (result == oxv::error::none) {
        bool found = false;
        result = context.archive.next_entry(found);
        if (result != oxv::error::none || !found) break;
        if (!context.selection.selects(context.archive.entry())) continue;
        bool counted = false;
        result = process_entry(context, &json, counted);
        if (counted) ++entry_count;
    }
    const std::string text = result == oxv::error::none ? "" : error_text(context, result);
    json.end(entry_count, context.total_original, context.total_compressed,
             result == oxv::error::none ? nullptr : text.c_str());
    context.archive.close();
    const int status = result == oxv::error::none ? 0 : complain(context, text);
    return report_unmatched_patterns(context, status);
}

// The run's options that need the archive's command: where E and X write.
int prepare_extraction(run_context& context) {
    if (context.command != 'E' && context.command != 'X') return 0;
    if (context.directory.open(context.options.directory) != oxv::error::none) {
        return complain(context, "can't extract into " + context.options.directory + ": " + std::strerror(errno));
    }
    context.directory.create_missing_directories(context.command == 'X' && context.options.make_directories);
    return 0;
}

}  // namespace

void print_usage(run_context& context) {
    for (const char* line : usage_lines) std::fprintf(context.streams.out().file, "%s\n", line);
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
    context.archive.set_progress([&context] {
        if (!context.options.quiet) draw_spinner_frame(context);
        context.streams.flush_in_time();
    });
    const int threads = context.command == 'L' ? 1 : decode_threads(context.options.threads);
    decode_ahead ahead(context.archive, context.selection, threads - 1, context.command != 'T');
    std::int64_t entry_count = 0;
    for (;;) {
        bool found = false;
        oxv::error result = context.archive.next_entry(found);
        if (result != oxv::error::none) return fatal(context, result);
        if (!found) break;
        if (!context.selection.selects(context.archive.entry())) continue;
        ahead.before_entry(context.archive);
        bool counted = false;
        result = process_entry(context, nullptr, counted);
        if (result != oxv::error::none) return fatal(context, result);
        if (counted) ++entry_count;
        context.streams.flush_in_time();
        if (context.streams.out_failed()) return fatal_status;
    }
    print_closing_lines(context, entry_count);
    context.archive.close();
    const int status = context.error_count > 0 ? fatal(context, "%sFound %5lld error(s)!") : 0;
    return report_unmatched_patterns(context, status);
}

int run_command_line(run_context& context, int argc, char** argv) {
    const parsed_command_line parsed = parse_command_line(argc, argv);
    if (!parsed.problem.empty()) return complain(context, parsed.problem + " (oxvex --help lists the options)");
    context.options = parsed.options;
    context.selection = entry_selection(context.options.patterns);
    if (context.options.help) {
        std::fputs(help_text(), context.streams.out().file);
        return 0;
    }
    if (context.options.version) {
        std::fprintf(context.streams.out().file, "oxvex %s (liboxv %s)\n", OXVEX_VERSION_TEXT, oxv::version());
        return 0;
    }
    const std::size_t count = parsed.operands.size();
    if (count == 0 || count > 2) {
        print_usage(context);
        return count == 0 ? 0 : 1;
    }
    if (count == 2 && !set_command(context, parsed.operands[0])) {
        return fatal(context, "Bad OXVEX command: %s", shown(context.streams.out(), parsed.operands[0]).c_str());
    }
    if (context.options.json && context.command != 'L') return complain(context, "--json goes with the listing (l)");
    complete_archive_name(context, parsed.operands[count - 1]);
    const oxv::error opened = context.archive.open(context.archive_name);
    if (context.options.json) return walk_as_json(context, opened);
    if (opened != oxv::error::none) return fatal(context, opened);
    if (const int status = prepare_extraction(context); status != 0) return status;
    return walk_open_archive(context);
}
