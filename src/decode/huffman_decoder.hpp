// Methods 1, 2 and 3: LZ77 over a 26624-byte window with canonical Huffman
// codes sent anew for every block.
#pragma once

struct run_context;

// Decodes the entry whose header was read last, from the archive stream at its
// data, into emit_block; the caller has preset crc_register.
void decode_huffman_entry(run_context& context);
