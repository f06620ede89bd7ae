// Commands T, E and X for one entry: the support check, the output name, the
// existence test, decoding and the CRC verdict.
#pragma once

struct run_context;

// True when the entry was refused: its reason and "Skipped %s\n" are printed
// and its data stepped over.
bool check_entry_supported(run_context& context);

// True when the entry was decoded and its CRC compared, whatever the verdict.
bool test_entry(run_context& context);
bool extract_entry(run_context& context);
