#include "support/in_process_run.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "archive_walk.hpp"
#include "fatal.hpp"

in_process_result run_in_process(char command, const std::vector<std::uint8_t>& archive) {
    auto context = std::make_unique<run_context>();
    context->command = command;
    context->archive_name = "arc.oxv";
    char* text = nullptr;
    std::size_t text_size = 0;
    context->streams = console(open_memstream(&text, &text_size), stderr);
    in_process_result result;
    const oxv::error opened = context->archive.open_memory(archive.data(), archive.size());
    const int status = opened == oxv::error::none ? walk_open_archive(*context) : fatal(*context, opened);
    result.ended_by_fatal = status != 0;
    std::fclose(context->streams.out().file);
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
