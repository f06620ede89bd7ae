#include "console.hpp"
#include "host_text.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <langinfo.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>

namespace {

// How long printed text may wait in a redirected standard output's buffer.
constexpr std::chrono::milliseconds flush_interval(100);

#if defined(_WIN32)
bool is_terminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

// A console shows the program's UTF-8 once its output code page is UTF-8,
// whatever the system's OEM or ANSI code page.
bool locale_shows_utf8() { return SetConsoleOutputCP(CP_UTF8) != 0; }
#else
bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

// Whether the character set of the environment's locale is UTF-8. The locale
// of character types is taken from the environment only to read its
// character set, and put back: everything else, case folding and the
// formatting of numbers included, stays that of the "C" locale.
bool locale_shows_utf8() {
    const std::string kept = std::setlocale(LC_CTYPE, nullptr);
    if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, kept.c_str());
    return utf8;
}
#endif

console_stream stream_of(std::FILE* file) {
    const bool terminal = is_terminal(file);
    return {file, terminal, terminal && locale_shows_utf8()};
}

}  // namespace

console::console(std::FILE* out, std::FILE* err) : out_(stream_of(out)), err_(stream_of(err)) {}

console console::standard() {
    write_bytes_as_they_are(stdout);
    write_bytes_as_they_are(stderr);
    const console streams(stdout, stderr);
    if (streams.out_.terminal) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
    }
    return streams;
}

void console::show_names_as_utf8_when_captured() {
    for (console_stream* stream : {&out_, &err_}) stream->utf8 = stream->utf8 || !stream->terminal;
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

// Standard output goes first, so that a log of both streams merged keeps
// every line whole and in order.
void console::complain(std::string_view text) const {
    if (!archive_name_.empty()) {
        complain_about(archive_name_, text);
        return;
    }
    std::fflush(out_.file);
    std::fprintf(err_.file, "oxvex: %.*s\n", int(text.size()), text.data());
}

void console::complain_about(std::string_view shown_name, std::string_view text) const {
    std::fflush(out_.file);
    std::fprintf(err_.file, "oxvex: %.*s: %.*s\n", int(shown_name.size()), shown_name.data(), int(text.size()),
                 text.data());
}
