#include "fatal.hpp"

#include <cstdio>

#include "run_context.hpp"
#include "shown_text.hpp"

int fatal(run_context& context, const char* format, const char* argument) {
    std::fputc('\n', context.streams.out().file);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::fprintf(context.streams.out().file, format, argument, static_cast<long long>(context.error_count));
#pragma GCC diagnostic pop
    std::fputc('\n', context.streams.out().file);
    std::fflush(context.streams.out().file);
    return fatal_status;
}

int fatal(run_context& context, oxv::error code) {
    return fatal(context, oxv::message(code), shown(context.streams.out(), context.archive_name).c_str());
}
