// Method 4: LZ77 over a 26624-byte window with unary-prefixed length and
// pointer codes.
#pragma once

struct run_context;

// Decodes the entry whose header was read last, from the archive stream at its
// data, into emit_block; the caller has preset crc_register.
void decode_fast_entry(run_context& context);
