// The run's two streams: standard output, where the lines of the designed
// output go, and standard error, for the run's own messages. The console
// knows which of them is a terminal and when a redirected standard output is
// flushed.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

// One stream of the console, whether it is a terminal, and whether it shows
// names as UTF-8: a terminal whose locale's character set is UTF-8, or any
// stream when --names asks for names so read.
struct console_stream {
    std::FILE* file;
    bool terminal;
    bool utf8 = false;
};

class console {
public:
    // The streams as they are; each is a terminal when its descriptor is one,
    // and a terminal shows UTF-8 when the locale's character set is UTF-8.
    console(std::FILE* out, std::FILE* err);
    // Streams that stand for others (a run's output kept in memory to go out
    // later): each shows text as the terminal flag says.
    console(console_stream out, console_stream err) : out_(out), err_(err) {}

    // The process's standard streams, standard output unbuffered on a
    // terminal so that every spinner frame shows at once, and fully buffered
    // when redirected.
    static console standard();

    console_stream out() const { return out_; }
    console_stream err() const { return err_; }

    // Makes the streams that are no terminal show names as UTF-8, read in
    // the mode of --names, as a terminal that shows UTF-8 does: a captured
    // log then holds the names of the files as made, not the stored bytes.
    // A terminal of another character set keeps showing the stored bytes.
    void show_names_as_utf8_when_captured();

    // Flushes a redirected standard output once a tenth of a second has
    // passed since it last was. Called at the end of each entry and at each
    // progress step: a run ended by a signal keeps every line printed up to a
    // tenth of a second before, also in a long entry, and a run of many short
    // entries does not write each line apart.
    void flush_in_time();

    // Whether a write to standard output has failed.
    bool out_failed() const;

    // At the end of the run: whether standard output took everything; when
    // it did not (a full disk, a closed descriptor), the cause goes to
    // standard error.
    bool out_took_everything();

    // A message of the run's own on standard error, for what the designed
    // output has no line for: "oxvex: TEXT", or "oxvex: ARCHIVE: TEXT" while
    // an archive is named.
    void complain(std::string_view text) const;

    // A message about a file, named as standard error shows it: "oxvex:
    // NAME: TEXT", whatever archive is named.
    void complain_about(std::string_view shown_name, std::string_view text) const;

    // Names the archive whose run the messages of complain concern from here
    // on, as standard error shows it, for a run on several archives, whose
    // messages would not say which archive they are about; "" names none.
    void name_archive(std::string shown_name) { archive_name_ = std::move(shown_name); }

private:
    console_stream out_;
    console_stream err_;
    std::string archive_name_;
    std::chrono::steady_clock::time_point last_flush_;
};
