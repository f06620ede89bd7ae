#include "posix/pending_file.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/cli_harness.hpp"

using oxv::detail::pending_file;

namespace {

const std::string taken = ".oxvex-taken";

// Hidden names whose first is taken; the ones after it are free.
std::string taken_then_free(const char*, unsigned attempt) {
    return attempt == 0 ? taken : ".oxvex-free" + std::to_string(attempt);
}

std::string always_taken(const char*, unsigned) { return taken; }

std::set<std::string> names_in(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// A directory holding a file of another's under the first hidden name tried.
struct site_with_a_taken_name {
    scratch_directory scratch;
    int directory;
    site_with_a_taken_name() {
        write_file(scratch.path + "/" + taken, bytes_of_text("theirs"));
        directory = open(scratch.path.c_str(), O_RDONLY | O_DIRECTORY);
    }
    ~site_with_a_taken_name() { close(directory); }
    static std::vector<std::uint8_t> bytes_of_text(const std::string& text) { return {text.begin(), text.end()}; }
    bool taken_file_is_intact() const { return read_file(scratch.path + "/" + taken) == bytes_of_text("theirs"); }
};

// A taken hidden name is never written, replaced or removed: another name is
// tried, and the file is published as if the name had been free. Both ways of
// creating are covered: the hidden one, and the default, which may make an
// unnamed file that is given a hidden name to replace an existing one.
TEST(pending_file, a_taken_hidden_name_is_left_alone_and_another_tried) {
    for (const bool hidden : {true, false}) {
        for (const bool replace : {false, true}) {
            site_with_a_taken_name site;
            ASSERT_GE(site.directory, 0);
            if (replace) write_file(site.scratch.path + "/out", {9});
            pending_file file;
            ASSERT_TRUE(hidden ? file.create_hidden(site.directory, ".oxvex-", taken_then_free)
                               : file.create(site.directory, ".oxvex-", taken_then_free));
            ASSERT_EQ(write(file.descriptor(), "ours", 4), 4);
            EXPECT_TRUE(file.publish("out", replace)) << std::strerror(errno);
            EXPECT_EQ(names_in(site.scratch.path), (std::set<std::string>{taken, "out"}))
                << "hidden " << hidden << ", replace " << replace;
            EXPECT_TRUE(site.taken_file_is_intact());
            EXPECT_EQ(read_file(site.scratch.path + "/out"), site.bytes_of_text("ours"));
        }
    }
}

// When every name tried is taken, creating fails as a taken name does, and
// what is cleaned up afterwards is only what this run made: nothing.
TEST(pending_file, creating_fails_when_every_hidden_name_is_taken) {
    site_with_a_taken_name site;
    ASSERT_GE(site.directory, 0);
    {
        pending_file file;
        EXPECT_FALSE(file.create_hidden(site.directory, ".oxvex-", always_taken));
        EXPECT_EQ(errno, EEXIST);
        EXPECT_EQ(file.descriptor(), -1);
        file.discard();
    }
    EXPECT_EQ(names_in(site.scratch.path), std::set<std::string>{taken});
    EXPECT_TRUE(site.taken_file_is_intact());
}

// The note names the hidden file from its making to its naming or removal, so
// that a signal handler's removal (note.remove()) takes the pending file and
// nothing else; a name removed that way is no longer the file's to remove.
TEST(pending_file, the_note_names_the_hidden_file_only_while_it_is_pending) {
    site_with_a_taken_name site;
    ASSERT_GE(site.directory, 0);
    oxv::hidden_file_note note;
    {
        pending_file file;
        file.note_hidden_name_in(&note);
        ASSERT_TRUE(file.create_hidden(site.directory, ".oxvex-", taken_then_free));
        note.remove();
        EXPECT_EQ(names_in(site.scratch.path), std::set<std::string>{taken});
        write_file(site.scratch.path + "/.oxvex-free1", {1});  // another's, made meanwhile
        file.discard();
        EXPECT_TRUE(std::filesystem::exists(site.scratch.path + "/.oxvex-free1"));
    }
    pending_file file;
    file.note_hidden_name_in(&note);
    ASSERT_TRUE(file.create_hidden(site.directory, ".oxvex-", taken_then_free));
    ASSERT_TRUE(file.publish("out", false));
    note.remove();
    EXPECT_EQ(names_in(site.scratch.path), (std::set<std::string>{taken, ".oxvex-free1", "out"}));
    EXPECT_TRUE(site.taken_file_is_intact());
}

}  // namespace
