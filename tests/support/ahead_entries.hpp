// Entries built to break what a decode ahead of the walk must prove before
// its result is used, for the tests of the program's -j and of the library's
// decodes ahead.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_fixtures.hpp"
#include "support/huffman_stream.hpp"

inline std::vector<std::uint8_t> text_data(std::size_t size, std::uint32_t seed) {
    const std::string words = "several entries at once, and every byte the same; ";
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; data.size() < size; ++i) {
        const std::uint32_t mixed = std::uint32_t(i) * 2654435761u + seed;
        data.push_back(mixed % 7 == 0 ? std::uint8_t(mixed >> 24) : std::uint8_t(words[(i + seed) % words.size()]));
    }
    return data;
}

inline entry_spec coded_entry(const std::string& name, std::uint8_t method, std::size_t size, std::uint32_t seed) {
    entry_spec entry = stored_entry(name, "");
    entry.data = text_data(size, seed);
    entry.method = method;
    return entry;
}

// Bytes drawn from the alphabet alone: entries of two alphabets have
// literal tables that agree nowhere.
inline entry_spec alphabet_entry(const std::string& name, std::uint8_t method, const std::string& alphabet) {
    entry_spec entry = stored_entry(name, "");
    for (std::uint32_t i = 0; i < 70000; ++i) {
        entry.data.push_back(std::uint8_t(alphabet[(i * 2654435761u >> 7) % alphabet.size()]));
    }
    entry.method = method;
    return entry;
}

inline entry_spec raw_entry(const std::string& name, std::uint8_t method, bit_writer& writer, const std::string& data) {
    entry_spec entry = stored_entry(name, data);
    entry.method = method;
    entry.raw_data = finish_bits(writer);
    return entry;
}

// A method 1 entry whose block sends an all-zero literal list: it decodes
// through the literal table of the entry before it, which a decode ahead does
// not have.
inline entry_spec entry_reusing_tables(const std::string& name) {
    bit_writer writer;
    put_bits(writer, 40, 16);
    put_all_code_length_code(writer);
    put_bits(writer, 1, 9);
    put_code(writer, all_code_lengths, 0);  // one zero length, the rest zero too
    put_bits(writer, 0, 10);                // position code: constant 0
    // Its symbols consume nothing: 16 bits of look-ahead, all drawn.
    put_bits(writer, 0x5A5A, 16);
    entry_spec entry = raw_entry(name, 1, writer, "");
    entry.original_size = 40;
    entry.file_crc = 0;  // whatever it decodes to, the CRC line shows it
    return entry;
}

// A method 1 entry whose position code has codes of 9 to 16 bits, hung from
// tree nodes 17 on, which stay in the tables after it.
inline entry_spec entry_with_long_position_codes(const std::string& name) {
    block_code code = flat_code();
    code.position_lengths = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16};
    bit_writer writer;
    put_block_header(writer, 3, code);
    for (const char byte : std::string("abc")) put_literal(writer, code, byte);
    return raw_entry(name, 1, writer, "abc");
}

// A method 1 entry that reads a block header and gives out no tree node.
inline entry_spec constant_entry(const std::string& name) {
    bit_writer writer;
    put_constant_block(writer, 5, 'z');
    return raw_entry(name, 1, writer, "zzzzz");
}

// A method 1 entry whose position list is all zero: the block's code-length
// code stands for the position code, and its symbol 17 for tree node 17,
// which only an entry before it gave out.
inline entry_spec code_length_code_as_position_code(const std::string& name) {
    bit_writer writer;
    put_bits(writer, 2, 16);
    put_all_code_length_code(writer);
    std::vector<std::uint8_t> lengths(510, 0);
    lengths['a'] = lengths[256] = 1;
    put_literal_lengths(writer, lengths);
    put_small_code(writer, 1, {0}, -1);
    put_bits(writer, 0, 1);       // 'a'
    put_bits(writer, 1, 1);       // a match of 3
    put_bits(writer, 0xF000, 16);  // symbol 17's code, then node 17's left child
    entry_spec entry = raw_entry(name, 1, writer, "");
    entry.original_size = 4;
    entry.file_crc = 0;
    return entry;
}

// Method 1 and method 4 entries that begin with matches reaching before
// their first byte, which read zeros.
inline entry_spec huffman_match_before_start(const std::string& name) {
    const block_code code = flat_code();
    bit_writer writer;
    put_block_header(writer, 3, code);
    put_match(writer, code, 5, 12287);
    put_literal(writer, code, 'x');
    put_match(writer, code, 4, 2);
    std::string data(5, '\0');
    data += "x";
    data += std::string(2, '\0');
    data += "x";
    data += std::string(1, '\0');
    return raw_entry(name, 1, writer, data);
}

inline entry_spec fast_match_before_start(const std::string& name) {
    bit_writer writer;
    put_bits(writer, 0b100, 3);  // length value 1: a match of 3
    put_bits(writer, 0, 1);      // pointer prefix 0 ...
    put_bits(writer, 300, 9);    // ... and 300: 301 bytes back
    put_bits(writer, 'y', 9);    // a literal
    return raw_entry(name, 4, writer, std::string(3, '\0') + "y");
}

// A Huffman entry whose code-length count is 20: Bad Huffman code ends the run.
inline entry_spec entry_with_bad_code(const std::string& name) {
    bit_writer writer;
    put_bits(writer, 1, 16);
    put_bits(writer, 20, 5);
    put_bits(writer, 0, 27);
    entry_spec entry = raw_entry(name, 1, writer, "");
    entry.original_size = 10;
    return entry;
}
