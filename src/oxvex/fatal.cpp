#include "fatal.hpp"

#include <cstdio>

#include "run_context.hpp"
#include "shown_text.hpp"

int fatal(run_context& context, const char* format, const char* argument) {
    std::fputc('\n', context.console);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::fprintf(context.console, format, argument, static_cast<long long>(context.error_count));
#pragma GCC diagnostic pop
    std::fputc('\n', context.console);
    std::fflush(context.console);
    return fatal_status;
}

int fatal(run_context& context, oxv::error code) {
    return fatal(context, oxv::message(code), shown(context, context.archive_name).c_str());
}
