#include "support/in_process_run.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "common/run_context.hpp"
#include "front/archive_walk.hpp"
#include "front/fatal.hpp"

in_process_result run_in_process(char command, const std::vector<std::uint8_t>& archive) {
    auto context = std::make_unique<run_context>();
    context->command = command;
    context->archive_name = "arc.oxv";
    start_run(*context);
    char* text = nullptr;
    std::size_t text_size = 0;
    context->console = open_memstream(&text, &text_size);
    static std::uint8_t empty_archive[1];
    context->archive_stream =
        archive.empty() ? fmemopen(empty_archive, 0, "rb")
                        : fmemopen(const_cast<std::uint8_t*>(archive.data()), archive.size(), "rb");
    in_process_result result;
    try {
        walk_open_archive(*context);
        report_errors(*context);
    } catch (const fatal_stop&) {
        result.ended_by_fatal = true;
    }
    if (context->archive_stream != nullptr) std::fclose(context->archive_stream);
    std::fclose(context->console);
    result.output.assign(text, text_size);
    std::free(text);
    return result;
}

std::string last_line(const std::string& output) {
    std::string text = output;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}
