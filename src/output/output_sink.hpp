// The sink of every decoded byte, the copy of stored entries, and the spinner.
#pragma once

#include <cstddef>
#include <cstdint>

struct run_context;

// Folds the bytes into crc_register and, unless output is suppressed, writes
// them to the entry's output file (text entries with bit 7 cleared). A failed
// write ends the run with "Can't write file. Disk full?".
void emit_block(run_context& context, const std::uint8_t* bytes, std::size_t count);

// Moves compressed_size bytes of a stored entry to emit_block in pieces cut at
// multiples of 4096 of the archive offset, with a spinner frame before the
// first read and after every piece.
void copy_stored_entry(run_context& context);

// Writes the next spinner frame "(%c)\b\b\b" to the console.
void spin_progress(run_context& context);
