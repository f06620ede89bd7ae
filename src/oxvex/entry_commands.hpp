// Commands T, E and X for one entry: the support check, the output name, the
// existence test, decoding and the CRC verdict, each with its line.
#pragma once

#include "oxv/types.hpp"

struct run_context;

// Each handles the entry just read and sets counted when it was decoded and
// its CRC compared, whatever the verdict. Returns the library error that ends
// the run, or none.
oxv::error test_entry(run_context& context, bool& counted);
oxv::error extract_entry(run_context& context, bool& counted);
