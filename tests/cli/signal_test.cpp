// A run ended by a signal leaves nothing of the file it was writing. Where
// the build writes files under hidden names (OXV_PORTABLE_EXTRACTION) the
// program's handler removes the one pending; an unnamed file goes with the
// process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "cli_fixtures.hpp"

namespace {

namespace fs = std::filesystem;

// 64 MiB of zeros coded with method 1: a small archive whose extraction
// writes long enough to be caught at it.
std::vector<std::uint8_t> archive_of_a_large_entry() {
    auto large = stored_entry("LARGE", "");
    large.data.assign(std::size_t(64) << 20, 0);
    large.method = 1;
    return build_archive(archive_of({large}));
}

TEST(signals, a_run_ended_by_a_signal_leaves_nothing_behind) {
    const std::vector<std::uint8_t> archive = archive_of_a_large_entry();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        scratch_directory scratch;
        const std::string work = scratch.path + "/work";
        fs::create_directory(work);
        write_file(scratch.path + "/arc.oxv", archive);
        const pid_t run = start_program(work, oxvex_binary(), {"x", "../arc"});
        ASSERT_TRUE(stop_while_writing_below(run, work)) << "the run ended before it was caught writing";
        kill(run, signal);
        kill(run, SIGCONT);
        int status = 0;
        ASSERT_EQ(waitpid(run, &status, 0), run);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal) << " " << status;
        EXPECT_TRUE(fs::is_empty(work)) << strsignal(signal) << ": " << fs::directory_iterator(work)->path();
    }
}

}  // namespace
