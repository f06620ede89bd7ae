#include "several_archives.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "named_archives.hpp"
#include "fatal.hpp"
#include "shown_text.hpp"

namespace {

// Keeps of the patterns those that matched nothing in this archive either.
void keep_unmatched_in_both(std::vector<std::string>& unmatched, const std::vector<std::string>& unmatched_here) {
    std::erase_if(unmatched, [&](const std::string& pattern) {
        return std::find(unmatched_here.begin(), unmatched_here.end(), pattern) == unmatched_here.end();
    });
}

// One archive's run: its exit status, the patterns that matched nothing in
// it, and, for a run on a thread of its own, what it printed, to go out in
// turn.
struct archive_run {
    int status = 0;
    std::vector<std::string> unmatched;
    std::string out;
    std::string err;
};

// The run's messages on standard error name the archive, which its lines
// there would not.
archive_run run_one(run_request request, const run_archive& named, console& streams) {
    archive_run run;
    request.unmatched_patterns = &run.unmatched;
    streams.name_archive(shown(streams.err(), named.name));
    run.status = run_on_named_archive(request, named, streams);
    streams.name_archive("");
    return run;
}

#if defined(_WIN32)
// Windows' C library has no memory stream: a temporary file, deleted when
// closed, holds the text instead.
std::FILE* open_text_store() {
    wchar_t directory[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, directory);
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(directory, L"oxv", 0, name) == 0) return nullptr;
    const HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DeleteFileW(name);
        return nullptr;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(file);
        return nullptr;
    }
    std::FILE* const stream = _fdopen(descriptor, "w+b");
    if (stream == nullptr) _close(descriptor);
    return stream;
}

// What a stream's temporary file holds once written.
struct memory_text {
    std::FILE* stream = open_text_store();
    memory_text() = default;
    memory_text(const memory_text&) = delete;
    memory_text& operator=(const memory_text&) = delete;
    ~memory_text() {
        if (stream != nullptr) std::fclose(stream);
    }
    std::string taken() {
        std::string text;
        char buffer[4096];
        std::rewind(stream);
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) text.append(buffer, got);
        std::fclose(std::exchange(stream, nullptr));
        return text;
    }
};
#else
// What a memory stream holds once closed.
struct memory_text {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&text, &size);
    memory_text() = default;
    memory_text(const memory_text&) = delete;
    memory_text& operator=(const memory_text&) = delete;
    ~memory_text() {
        if (stream != nullptr) std::fclose(stream);
        std::free(text);
    }
    std::string taken() {
        std::fclose(std::exchange(stream, nullptr));
        return std::string(text, size);
    }
};
#endif

// The run with its output kept in memory, shown as the real streams show
// text (a name's control bytes as '?' for a terminal).
archive_run run_in_memory(const run_request& request, const run_archive& named, const console& real) {
    memory_text out;
    memory_text err;
    if (out.stream == nullptr || err.stream == nullptr) throw std::bad_alloc();
    console kept({out.stream, real.out().terminal, real.out().utf8},
                 {err.stream, real.err().terminal, real.err().utf8});
    archive_run run = run_one(request, named, kept);
    run.out = out.taken();
    run.err = err.taken();
    return run;
}

// Tests and listings read each archive on its own: several go side by side,
// one per thread of -j (by default one per CPU), whose lines go out in the
// archives' order. Extraction keeps to the order of the command line, which
// decides which archive's file takes a name that two of them hold.
int threads_across_archives(const run_request& request, std::size_t count) {
    if (request.command != 'T' && request.command != 'L') return 1;
    const int threads = request.options.threads != 0 ? request.options.threads
                                                     : int(std::max(1u, std::thread::hardware_concurrency()));
    return int(std::min<std::size_t>(std::size_t(threads), count));
}

// Runs the archives on up to threads threads, each into memory, and hands
// each run to show in the archives' order as soon as it and those before it
// are done; show's false stops the runs not yet begun.
template <class Show>
void run_side_by_side(const run_request& request, const std::vector<run_archive>& archives, int threads,
                      const console& streams, Show show) {
    const std::size_t count = archives.size();
    std::vector<std::promise<archive_run>> promised(count);
    std::vector<std::future<archive_run>> runs;
    for (std::promise<archive_run>& promise : promised) runs.push_back(promise.get_future());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    const auto work = [&] {
        for (std::size_t i; !stopped && (i = next++) < count;) {
            try {
                promised[i].set_value(run_in_memory(request, archives[i], streams));
            } catch (...) {
                promised[i].set_exception(std::current_exception());
            }
        }
    };
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) workers.emplace_back(work);
    try {
        for (std::size_t i = 0; i < count && !stopped; ++i) stopped = !show(i, runs[i].get());
    } catch (...) {
        stopped = true;  // the workers end with the runs they are at
        throw;
    }
}

// The closing line when archives failed: how many of how many, and which,
// the first few of them when many did.
std::string failed_archives_line(const std::vector<std::string>& failed_names, std::size_t count) {
    constexpr std::size_t most_named = 10;
    std::string line = std::to_string(failed_names.size()) + " of " + std::to_string(count) + " archives failed: ";
    for (std::size_t i = 0; i < failed_names.size() && i < most_named; ++i) {
        line += (i > 0 ? ", " : "") + failed_names[i];
    }
    if (failed_names.size() > most_named) line += " and " + std::to_string(failed_names.size() - most_named) + " more";
    return line;
}

}  // namespace

std::string archive_heading(const console_stream& lines, const std::string& archive_name) {
    return "Archive: " + shown(lines, archive_name);
}

int run_on_several_archives(const run_request& request, const std::vector<run_archive>& archives, console& streams) {
    std::FILE* const out = streams.out().file;
    const bool json = request.options.json;
    const std::size_t count = archives.size();
    // Each archive's part: the separator, then its heading or its document.
    // The verbose listing names its archive itself.
    const auto begin_part = [&](std::size_t i) {
        if (json) {
            std::fputs(i > 0 ? ",\n" : "{\"archives\": [\n", out);
            return;
        }
        const console_stream lines = designed_lines(request.options, streams);
        if (i > 0) std::fputc('\n', lines.file);
        if (request.options.verbose) return;
        std::fprintf(lines.file, "%s\n", archive_heading(lines, archives[i].name).c_str());
    };
    std::vector<std::string> unmatched = request.options.patterns;
    std::vector<std::string> failed;  // as standard error shows their names
    std::size_t done = 0;
    const auto end_part = [&](std::size_t i, const archive_run& run) {
        if (run.status != 0) failed.push_back(shown(streams.err(), archives[i].name));
        keep_unmatched_in_both(unmatched, run.unmatched);
        ++done;
    };
    const int threads = threads_across_archives(request, count);
    if (threads > 1) {
        run_request each = request;
        each.options.threads = 1;  // the threads go to the archives
        run_side_by_side(each, archives, threads, streams, [&](std::size_t i, const archive_run& run) {
            begin_part(i);
            std::fwrite(run.out.data(), 1, run.out.size(), out);
            if (!run.err.empty()) std::fflush(out);  // a merged log keeps whole lines
            std::fwrite(run.err.data(), 1, run.err.size(), streams.err().file);
            end_part(i, run);
            streams.flush_in_time();
            return !streams.out_failed();
        });
    } else {
        for (std::size_t i = 0; i < count && !streams.out_failed(); ++i) {
            begin_part(i);
            end_part(i, run_one(request, archives[i], streams));
        }
    }
    if (json && done > 0) std::fputs("]}\n", out);
    if (streams.out_failed()) return fatal_status;
    if (!failed.empty()) streams.complain(failed_archives_line(failed, count));
    for (const std::string& pattern : unmatched) streams.complain("no entry matches " + pattern);
    return !failed.empty() || !unmatched.empty() ? fatal_status : 0;
}
