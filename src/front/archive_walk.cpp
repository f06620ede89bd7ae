/*
 * Drives one run from the command line: run_command_line checks the arguments, sets the command
 * letter and completes the archive name. start_run then resets the run-wide counters, and
 * walk_archive opens the file. walk_open_archive reads the main header and hands each following
 * header to the command's handler until the end marker, then prints the closing lines and closes
 * the stream. report_errors turns any counted errors into a fatal end, and every failure ends
 * through fatal.
 */
#include "front/archive_walk.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/run_context.hpp"
#include "common/stream_layer.hpp"
#include "common/text_helpers.hpp"
#include "format/crc32.hpp"
#include "format/header_reader.hpp"
#include "front/fatal.hpp"
#include "front/listing.hpp"
#include "output/entry_output.hpp"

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
void set_command(run_context& context, const char* word) {
    const char letter = word[0] >= 'a' && word[0] <= 'z' ? char(word[0] - 'a' + 'A') : word[0];
    // The length test comes first because strchr also finds the terminating 0, so an empty word
    // would otherwise pass as a command.
    if (std::strlen(word) != 1 || std::strchr("ELTX", letter) == nullptr) {
        fatal(context, "Bad OXVEX command: %s", word);
    }
    context.command = letter;
}

void open_archive(run_context& context) {
    context.archive_stream = open_stream(context.archive_name.c_str(), "rb");
    struct stat info;
    // A stream that opens on a directory, or whose fstat fails, is closed and reported with the
    // same message as a file that cannot be opened.
    if (context.archive_stream != nullptr &&
        (fstat(fileno(context.archive_stream), &info) != 0 || S_ISDIR(info.st_mode))) {
        std::fclose(context.archive_stream);
        context.archive_stream = nullptr;
    }
    if (context.archive_stream == nullptr) fatal(context, "Can't open %s", context.archive_name.c_str());
}

}  // namespace

void print_usage(run_context& context) {
    for (const char* line : usage_lines) std::fprintf(context.console, "%s\n", line);
}

void complete_archive_name(run_context& context, const char* name) {
    std::string& completed = context.archive_name;
    completed = name;  // case is kept: host file names are case-sensitive
    // A trailing '.' means the name is used without it and gets no suffix, so "arc." opens "arc".
    if (!completed.empty() && completed.back() == '.') {
        completed.pop_back();
        return;
    }
    // Only the file-name part is searched for a '.', so "dir.v/arc" still gets a suffix.
    if (std::strchr(completed.c_str() + split_path(completed.c_str()), '.') != nullptr) return;
    const std::string lower = completed + ".oxv";
    const std::string upper = completed + ".OXV";
    // The lowercase name wins when both files or neither exist, so a missing archive is reported
    // under its ".oxv" name.
    completed = !file_exists(lower) && file_exists(upper) ? upper : lower;
}

void start_run(run_context& context) {
    // The CRC table is built before any header is read and checked.
    crc32_build_table();
    context.error_count = 0;
    context.spinner_position = 0;
    context.archive_stream = nullptr;
    context.output_stream = -1;
    context.total_original = 0;
    context.total_compressed = 0;
}

void walk_archive(run_context& context) {
    open_archive(context);
    walk_open_archive(context);
}

dos_stamp read_main_header(run_context& context) {
    const std::int64_t first = find_first_header(context);
    if (first < 0) fatal(context, "%s is not an OXV archive", context.archive_name.c_str());
    seek_stream(context.archive_stream, first, SEEK_SET);
    // The main header is read with first_header true, so a wrong marker reports the file as not an
    // archive; an end marker here ends the run.
    if (!read_next_header(context, true)) fatal(context, "Invalid comment header");
    return context.header.stamp;
}

bool process_entry(run_context& context) {
    switch (context.command) {
        case 'L':
            list_entry(context);
            // A listed entry's data is never decoded, so the stream is moved past it to the next
            // header.
            skip_entry_data(context);
            return true;
        case 'T':
            return test_entry(context);
        default:
            return extract_entry(context);
    }
}

void print_closing_lines(run_context& context, std::int64_t entry_count, dos_stamp archive_stamp) {
    if (context.command == 'L') {
        list_totals(context, entry_count, archive_stamp);
    } else {
        std::fprintf(context.console, "%5lld file(s)\n", static_cast<long long>(entry_count));
    }
}

void walk_open_archive(run_context& context) {
    const dos_stamp archive_stamp = read_main_header(context);
    std::int64_t entry_count = 0;
    while (read_next_header(context, false)) {
        // Only entries whose handler returns true are counted; listing counts every entry.
        if (process_entry(context)) ++entry_count;
    }
    print_closing_lines(context, entry_count, archive_stamp);
    std::fclose(context.archive_stream);
    context.archive_stream = nullptr;
}

int run_command_line(run_context& context, int argc, char** argv) {
    const int count = argc - 1;
    if (count == 0 || count > 2) {
        print_usage(context);
        // No arguments prints the usage with status 0, and more than two prints it with status 1.
        return count == 0 ? 0 : 1;
    }
    if (count == 2) set_command(context, argv[1]);
    complete_archive_name(context, argv[count]);
    start_run(context);
    walk_archive(context);
    report_errors(context);
    return 0;
}

void report_errors(run_context& context) {
    // The empty default argument fills %s, so the message shows only the count, which fatal passes
    // as the second value.
    if (context.error_count > 0) fatal(context, "%sFound %5lld error(s)!");
}
