/*
 * Runs one command on an in-memory archive, sending standard output and standard error to
 * open_memstream buffers, and returns their text along with whether run_on_archive returned
 * non-zero.
 */
#include "support/in_process_run.hpp"

#include <cstdio>
#include <cstdlib>

#include "archive_walk.hpp"
#include "console.hpp"

in_process_result run_in_process(char command, const std::vector<std::uint8_t>& archive, int threads) {
    char* text = nullptr;
    std::size_t text_size = 0;
    std::FILE* const output = open_memstream(&text, &text_size);
    char* messages = nullptr;
    std::size_t messages_size = 0;
    std::FILE* const errors = open_memstream(&messages, &messages_size);
    console streams(output, errors);
    oxv::archive reader;
    const oxv::error opened = reader.open_memory(archive.data(), archive.size());
    in_process_result result;
    run_request request;
    request.command = command;
    request.archive_name = "arc.oxv";
    request.options.threads = threads;
    result.ended_by_fatal = run_on_archive(request, reader, opened, streams) != 0;
    // open_memstream sets text and text_size only on fflush or fclose, so both streams are closed
    // before the buffers are copied; the caller must then free the buffers.
    std::fclose(output);
    std::fclose(errors);
    result.output.assign(text, text_size);
    result.errors.assign(messages, messages_size);
    std::free(text);
    std::free(messages);
    return result;
}

std::string last_line(const std::string& output) {
    std::string text = output;
    // One trailing newline is dropped first, so "a\nb\n" gives "b" rather than the empty text
    // after the last newline.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}
