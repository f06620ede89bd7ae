#include "several_archives.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "command_line.hpp"
#include "fatal.hpp"
#include "shown_text.hpp"

namespace {

// Keeps of the patterns those that matched nothing in this archive either.
void keep_unmatched_in_both(std::vector<std::string>& unmatched, const std::vector<std::string>& unmatched_here) {
    std::erase_if(unmatched, [&](const std::string& pattern) {
        return std::find(unmatched_here.begin(), unmatched_here.end(), pattern) == unmatched_here.end();
    });
}

}  // namespace

std::string archive_heading(const console_stream& lines, const std::string& archive_name) {
    return "Archive: " + shown(lines, archive_name);
}

int run_on_several_archives(const run_request& request, const std::vector<const char*>& typed_names,
                            console& streams) {
    std::FILE* const out = streams.out().file;
    const bool json = request.options.json;
    std::vector<std::string> unmatched = request.options.patterns;
    run_request each = request;
    std::size_t failed = 0;
    if (json) std::fputs("{\"archives\": [\n", out);
    for (std::size_t i = 0; i < typed_names.size() && !streams.out_failed(); ++i) {
        std::vector<std::string> unmatched_here;
        each.unmatched_patterns = &unmatched_here;
        if (json) {
            if (i > 0) std::fputs(",\n", out);
        } else {
            const console_stream lines = designed_lines(request.options, streams);
            if (i > 0) std::fputc('\n', lines.file);
            const std::string heading = archive_heading(lines, archive_name_used(typed_names[i]));
            std::fprintf(lines.file, "%s\n", heading.c_str());
        }
        if (run_on_named_archive(each, typed_names[i], streams) != 0) ++failed;
        keep_unmatched_in_both(unmatched, unmatched_here);
    }
    if (json) std::fputs("]}\n", out);
    if (streams.out_failed()) return fatal_status;
    if (failed > 0) {
        streams.complain(std::to_string(failed) + " of " + std::to_string(typed_names.size()) + " archives failed");
    }
    for (const std::string& pattern : unmatched) streams.complain("no entry matches " + pattern);
    return failed > 0 || !unmatched.empty() ? fatal_status : 0;
}
