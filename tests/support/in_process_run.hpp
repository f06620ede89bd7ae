// Runs the walk of L or T inside the test process, on an archive held in
// memory: thousands of damaged archives can be tried in a second.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct in_process_result {
    std::string output;          // everything the run printed on standard output
    std::string errors;          // and on standard error
    bool ended_by_fatal = false;
};

// threads as -j gives it; 0 for a run without -j (a thread per CPU).
in_process_result run_in_process(char command, const std::vector<std::uint8_t>& archive, int threads = 0);

// The last line the run printed, without its newline.
std::string last_line(const std::string& output);
