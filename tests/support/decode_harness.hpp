// Runs a decoder on one entry's data as the archive walk would: the data
// sits in a real file behind a few other bytes, with the stream at its first
// byte. Every emit_block call is caught whole (the output goes through a
// packet socket, one packet per write), the console is kept, and where the
// archive stream stands afterwards is measured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/reference_decoder.hpp"

struct run_context;

struct decoded_entry {
    std::vector<std::uint8_t> output;
    std::vector<std::size_t> emit_sizes;  // one per emit_block call
    std::string console;                  // spinner frames and any fatal message
    int spinner_frames = 0;
    bool stopped = false;          // the run ended through fatal
    std::int64_t bytes_drawn = 0;  // how far the archive stream moved
    std::int32_t compressed_size_after = 0;
};

struct entry_data {
    std::vector<std::uint8_t> file_bytes;  // what the file holds from the entry's start on
    std::uint32_t compressed_size = 0;     // as stored: may exceed file_bytes (a truncated archive)
    std::uint32_t original_size = 0;
};

using entry_decoder = void (*)(run_context&);

// The data with compressed_size equal to its length, followed in the file by
// a few more bytes, as the next header would be.
entry_data entry_of(const std::vector<std::uint8_t>& data, std::uint32_t original_size);

decoded_entry run_decoder(run_context& context, entry_decoder decode, const entry_data& entry);

enum class reference_method { huffman, fast };
decoded_entry run_reference(reference_state& state, reference_method method, const entry_data& entry);

// The same output in the same emit_block calls, the same spinner frames, the
// same outcome, and (unless the run ended) the same bytes drawn.
void expect_same_entry(const decoded_entry& decoded, const decoded_entry& reference,
                       const std::string& where);
