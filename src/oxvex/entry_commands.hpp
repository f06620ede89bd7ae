// Commands L, T, E and X for one entry: the support check, the output name,
// the existence test, decoding and the CRC verdict, each told to the
// reporter as it happens.
#pragma once

#include <functional>

#include "oxv/oxv.hpp"
#include "walk_reporter.hpp"

// What became of one entry.
struct entry_outcome {
    bool counted = false;  // listed, or decoded and its CRC compared, whatever the verdict
    bool failed = false;   // asked for and not handled whole: an error of the run
};

// A command for the entry the archive has just read, whose data are unread.
using entry_command = std::function<entry_outcome(oxv::archive& archive, walk_reporter& reporter)>;

entry_outcome list_entry(oxv::archive& archive, walk_reporter& reporter);
entry_outcome test_entry(oxv::archive& archive, walk_reporter& reporter);
// Writes the entry below the directory: under its bare name, or its stored
// path, named as naming says; keeps_partial when the archive keeps a damaged
// entry's file.
entry_outcome extract_entry(oxv::archive& archive, const oxv::extraction_directory& directory, oxv::name_form form,
                            bool keeps_partial, walk_reporter& reporter, const oxv::output_naming& naming = {});
// Writes the entry's bytes to the descriptor, its line naming it as E or X
// would (-O): no file, so no existence or path checks.
entry_outcome write_entry_to(int descriptor, oxv::archive& archive, oxv::name_form form, walk_reporter& reporter);
