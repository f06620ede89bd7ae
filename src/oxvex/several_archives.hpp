// A command on several archives, "oxvex t a.oxv b.oxv ...": each in turn with
// every option, under a heading line that names it and with a blank line
// between two, then a line on standard error when any failed. A pattern of
// -i is told as matching nothing only when it matched in no archive. Under
// --json one document holds every archive's.
#pragma once

#include <vector>

#include "archive_walk.hpp"
#include "named_archives.hpp"
#include "console.hpp"

// The heading line in front of each archive's lines.
std::string archive_heading(const console_stream& lines, const std::string& archive_name);

// Runs the request on each archive; returns the exit status, 1 when any
// archive failed.
int run_on_several_archives(const run_request& request, const std::vector<run_archive>& archives, console& streams);
