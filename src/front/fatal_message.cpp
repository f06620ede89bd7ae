/*
 * Holds the fatal message text shared by both versions of fatal, and an allocation that ends the
 * run instead of throwing.
 */
#include <cstdio>
#include <new>

#include "common/run_context.hpp"
#include "front/fatal.hpp"

// Shared by both versions of fatal: the text the user sees.
void print_fatal_message(run_context& context, const char* format, const char* argument) {
    std::fputc('\n', context.console);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format may use the argument, the count, both or neither; fprintf ignores any arguments
    // it does not use.
    std::fprintf(context.console, format, argument, static_cast<long long>(context.error_count));
#pragma GCC diagnostic pop
    std::fputc('\n', context.console);
    std::fflush(context.console);
}

std::unique_ptr<std::uint8_t[]> checked_alloc(run_context& context, std::size_t size) {
    // The nothrow form yields null instead of throwing, so exhaustion goes through fatal.
    std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[size]);
    if (!block) fatal(context, "Out of memory");
    return block;
}
