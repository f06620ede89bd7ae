// Runs a decoder on one entry's data as the archive reader would: the data
// sits in a real file behind a few other bytes, with the stream at its first
// byte. Every piece the decoder emits is caught whole by a recording sink,
// progress steps are counted, and where the archive stream stands afterwards
// is measured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/code_paths.hpp"
#include "support/reference_decoder.hpp"

#include "decode/decoder_state.hpp"

struct decoded_entry {
    std::vector<std::uint8_t> output;
    std::vector<std::size_t> emit_sizes;  // one per piece emitted
    int spinner_frames = 0;               // progress steps
    bool stopped = false;          // the decoder failed
    std::int64_t bytes_drawn = 0;  // how far the archive stream moved
    std::int32_t compressed_size_after = 0;
    std::uint32_t crc = 0;  // of the output, as the entry output folded it (decoders only)
};

struct entry_data {
    std::vector<std::uint8_t> file_bytes;  // what the file holds from the entry's start on
    std::uint32_t compressed_size = 0;     // as stored: may exceed file_bytes (a truncated archive)
    std::uint32_t original_size = 0;
};

// The data with compressed_size equal to its length, followed in the file by
// a few more bytes, as the next header would be.
entry_data entry_of(const std::vector<std::uint8_t>& data, std::uint32_t original_size);

enum class reference_method { huffman, fast };

// state carries the tables of methods 1-3 from entry to entry. The entry is
// decoded once on every runnable code path, each from the same state, and
// every run must give the same result.
decoded_entry run_decoder(oxv::detail::decoder_state& state, reference_method method, const entry_data& entry);
decoded_entry run_reference(reference_state& state, reference_method method, const entry_data& entry);

// The same output in the same pieces, the same progress steps, the
// same outcome, and (unless the run ended) the same bytes drawn.
void expect_same_entry(const decoded_entry& decoded, const decoded_entry& reference,
                       const std::string& where);
