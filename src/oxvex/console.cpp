#include "console.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// How long printed text may wait in a redirected standard output's buffer.
constexpr std::chrono::milliseconds flush_interval(100);

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

}  // namespace

console::console(std::FILE* out, std::FILE* err) : out_{out, is_terminal(out)}, err_{err, is_terminal(err)} {}

console console::standard() {
    const console streams(stdout, stderr);
    if (streams.out_.terminal) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    }
    return streams;
}

void console::flush_in_time() {
    if (out_.terminal) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_flush_ < flush_interval) return;
    std::fflush(out_.file);
    last_flush_ = now;
}

bool console::out_failed() const { return std::ferror(out_.file) != 0; }

bool console::out_took_everything() {
    if (std::fflush(out_.file) == 0 && !out_failed()) return true;
    int cause = errno;
    std::clearerr(out_.file);
    if (std::fflush(out_.file) != 0) cause = errno;  // what is left fails again, with its own cause
    std::fprintf(err_.file, "oxvex: can't write to standard output: %s\n", std::strerror(cause));
    return false;
}

void console::complain(std::string_view text) const {
    std::fprintf(err_.file, "oxvex: %.*s\n", int(text.size()), text.data());
}
