#include "fuzz_input.hpp"

#include "front/archive_walk.hpp"

namespace {

std::FILE* discarded_console() {
    static std::FILE* const console = std::fopen("/dev/null", "w");
    return console;
}

}  // namespace

std::unique_ptr<run_context> fresh_run(char command, const std::uint8_t* bytes, std::size_t size) {
    auto context = std::make_unique<run_context>();
    context->command = command;
    start_run(*context);
    context->console = discarded_console();
    context->output_suppressed = true;
    static std::uint8_t no_bytes[1];
    context->archive_stream = fmemopen(size > 0 ? const_cast<std::uint8_t*>(bytes) : no_bytes, size, "rb");
    return context;
}

void end_run(run_context& context) {
    if (context.archive_stream != nullptr) std::fclose(context.archive_stream);
    context.archive_stream = nullptr;
}
